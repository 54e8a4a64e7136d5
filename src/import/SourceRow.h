#pragma once

// One source row's cells as spans of one UTF-8 text, so that a row costs one byte string and
// one list of offsets however many cells it has, and is handed between threads without copying
// its cells. Numbers are read from a cell's bytes; text cells are decoded when asked for.
// A fixed-width source's number cells keep their field's bytes as they are in the record and
// say how the field reads them (CellNumbers.h); they are read only when asked for.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace qirdata {

class SourceRow {
public:
    SourceRow() = default;
    explicit SourceRow(const QStringList& cells) { assign(cells); }

    // The cells of `cells`, reusing this row's storage.
    void assign(const QStringList& cells)
    {
        clear();
        for (const QString& cell : cells)
            appendCell(cell);
    }

    void clear()
    {
        m_text.resize(0);
        m_spans.clear();
        m_kinds.clear();
    }

    // Building a row in place: set the text, then add each cell as a span of it...
    void setText(QByteArrayView utf8)
    {
        m_text.resize(utf8.size());
        if (!utf8.isEmpty())
            std::copy(utf8.begin(), utf8.end(), m_text.begin());
        m_spans.clear();
        m_kinds.clear();
    }
    void addCell(qsizetype begin, qsizetype end) { m_spans.push_back(Span{begin, end}); }

    // How a cell's bytes read as a number: as text, or as a fixed-width field of that type.
    enum class CellKind : std::uint8_t { Text, FixedInteger, FixedReal, FixedLogical };
    void addCell(qsizetype begin, qsizetype end, CellKind kind)
    {
        if (kind != CellKind::Text && m_kinds.size() < m_spans.size())
            m_kinds.resize(m_spans.size(), CellKind::Text);
        m_spans.push_back(Span{begin, end});
        if (kind != CellKind::Text || !m_kinds.empty())
            m_kinds.push_back(kind);
    }
    // Cells [first, first + count) of `from` with their spans and kinds as they are there: for
    // rows whose text has one fixed layout, so that a record's cells are copied, not built.
    void appendCells(const SourceRow& from, qsizetype first, qsizetype count)
    {
        if (count <= 0)
            return;
        if (m_kinds.size() < m_spans.size())
            m_kinds.resize(m_spans.size(), CellKind::Text);
        const auto begin = from.m_spans.begin() + first;
        m_spans.insert(m_spans.end(), begin, begin + count);
        if (std::size_t(first + count) <= from.m_kinds.size()) {
            const auto kinds = from.m_kinds.begin() + first;
            m_kinds.insert(m_kinds.end(), kinds, kinds + count);
        } else {
            for (qsizetype i = first; i < first + count; ++i)
                m_kinds.push_back(from.kindAt(i));
        }
    }
    // Room for `cells` cells of `bytes` bytes of text, so that a row built in place does not
    // grow step by step.
    void reserve(qsizetype cells, qsizetype bytes)
    {
        m_spans.reserve(std::size_t(cells));
        m_kinds.reserve(std::size_t(cells));
        m_text.reserve(bytes);
    }
    // Whether any cell is a fixed-width field (else every cell is text).
    bool hasFixedCells() const { return !m_kinds.empty(); }
    [[gnu::always_inline]] CellKind kindAt(qsizetype i) const
    {
        return i >= 0 && std::size_t(i) < m_kinds.size() ? m_kinds[std::size_t(i)] : CellKind::Text;
    }
    // A text cell of UTF-8 bytes, appended to the text.
    void appendCell(QByteArrayView utf8)
    {
        const qsizetype begin = m_text.size();
        m_text.append(utf8);
        addCell(begin, m_text.size(), CellKind::Text);
    }
    // ... or add each cell with its text.
    void appendCell(QStringView cell)
    {
        const qsizetype begin = m_text.size();
        bool ascii = true;
        for (const QChar c : cell) {
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            m_text.resize(begin + cell.size());
            char* out = m_text.data() + begin;
            for (qsizetype i = 0; i < cell.size(); ++i)
                out[i] = char(cell[i].unicode());
        } else {
            m_text.append(cell.toUtf8());
        }
        m_spans.push_back(Span{begin, m_text.size()});
    }

    qsizetype size() const { return qsizetype(m_spans.size()); }
    qsizetype textSize() const { return m_text.size(); }
    // The memory the row holds: its text and, per cell, its span and kind. For rows of short
    // cells the spans outweigh the text several times.
    qsizetype storageBytes() const
    {
        return m_text.capacity() + qsizetype(m_spans.capacity() * sizeof(Span) + m_kinds.capacity() * sizeof(CellKind));
    }
    // A cell's UTF-8 bytes; empty for a cell beyond the row (or a negative index).
    [[gnu::always_inline]] QByteArrayView at(qsizetype i) const
    {
        if (i < 0 || i >= size())
            return {};
        const Span& span = m_spans[std::size_t(i)];
        return QByteArrayView(m_text.constData() + span.begin, span.end - span.begin);
    }
    QByteArrayView operator[](qsizetype i) const { return at(i); }
    QString value(qsizetype i) const { return QString::fromUtf8(at(i)); }

    QStringList toList() const
    {
        QStringList cells;
        cells.reserve(size());
        for (qsizetype i = 0; i < size(); ++i)
            cells.append(value(i));
        return cells;
    }

private:
    struct Span {
        qsizetype begin;
        qsizetype end;
    };
    QByteArray m_text;
    std::vector<Span> m_spans;
    std::vector<CellKind> m_kinds;  // empty while every cell is text
};

}  // namespace qirdata
