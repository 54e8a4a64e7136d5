#pragma once

// One source row's cells as spans of one text, so that a row costs one string and one list of
// offsets however many cells it has, and is handed between threads without copying its cells.
// A cell may also hold a number a decoder already read (fixed-width sources): readers of the
// cell take that value instead of reading its text, which such a cell may not have.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qirdata {

class SourceRow {
public:
    SourceRow() = default;
    explicit SourceRow(const QStringList& cells) { assign(cells); }

    // The cells of `cells`, reusing this row's storage.
    void assign(const QStringList& cells)
    {
        qsizetype total = 0;
        for (const QString& cell : cells)
            total += cell.size();
        m_text.resize(total);
        m_spans.clear();
        QChar* out = m_text.data();
        qsizetype end = 0;
        for (const QString& cell : cells) {
            std::copy(cell.cbegin(), cell.cend(), out + end);
            m_spans.push_back(Span{end, end + cell.size()});
            end += cell.size();
        }
        m_numbers.clear();
    }

    // Building a row in place: set the text, then add each cell as a span of it.
    void setText(QStringView text)
    {
        m_text.resize(text.size());
        std::copy(text.begin(), text.end(), m_text.begin());
        m_spans.clear();
        m_numbers.clear();
    }
    void addCell(qsizetype begin, qsizetype end) { m_spans.push_back(Span{begin, end}); }

    // Building a row cell by cell, reusing its storage: clear, then add each cell in order.
    void clear()
    {
        m_text.resize(0);
        m_spans.clear();
        m_numbers.clear();
    }
    // A text cell of ASCII characters (or UTF-8 ones, decoded).
    void addTextCell(std::string_view text)
    {
        const qsizetype begin = m_text.size();
        bool ascii = true;
        for (const char c : text)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
            m_text.resize(begin + qsizetype(text.size()));
            char16_t* out = reinterpret_cast<char16_t*>(m_text.data()) + begin;
            for (const char c : text)
                *out++ = static_cast<unsigned char>(c);
        } else {
            m_text.append(QString::fromUtf8(text.data(), qsizetype(text.size())));
        }
        m_spans.push_back(Span{begin, m_text.size()});
    }
    void addTextCell(QStringView text)
    {
        const qsizetype begin = m_text.size();
        m_text.append(text);
        m_spans.push_back(Span{begin, m_text.size()});
    }
    // A cell holding a decoded number (NaN: no value), with the text `text` for the readers
    // that take the cell as text.
    void addNumberCell(double value, QStringView text = {})
    {
        const qsizetype index = size();
        addTextCell(text);
        if (m_numbers.size() <= std::size_t(index))
            m_numbers.resize(std::size_t(index) + 1, Number{0.0, false});
        m_numbers[std::size_t(index)] = Number{value, true};
    }
    // The decoded number of a cell; null for a text cell.
    const double* numberAt(qsizetype i) const
    {
        if (i < 0 || std::size_t(i) >= m_numbers.size() || !m_numbers[std::size_t(i)].set)
            return nullptr;
        return &m_numbers[std::size_t(i)].value;
    }

    qsizetype size() const { return qsizetype(m_spans.size()); }
    qsizetype textSize() const { return m_text.size(); }
    // The memory the row's cells hold, in UTF-16 characters: its text and its numbers.
    qsizetype weight() const
    {
        return m_text.size() + qsizetype(m_numbers.size() * sizeof(Number) / sizeof(char16_t));
    }
    // An empty view for a cell beyond the row (or a negative index).
    QStringView at(qsizetype i) const
    {
        if (i < 0 || i >= size())
            return {};
        const Span& span = m_spans[std::size_t(i)];
        return QStringView(m_text).sliced(span.begin, span.end - span.begin);
    }
    QStringView operator[](qsizetype i) const { return at(i); }
    QString value(qsizetype i) const { return at(i).toString(); }

    QStringList toList() const
    {
        QStringList cells;
        cells.reserve(size());
        for (qsizetype i = 0; i < size(); ++i)
            cells.append(at(i).toString());
        return cells;
    }

private:
    struct Span {
        qsizetype begin;
        qsizetype end;
    };
    struct Number {
        double value;
        bool set;
    };
    QString m_text;
    std::vector<Span> m_spans;
    std::vector<Number> m_numbers;  // up to the last number cell; empty for a text-only row
};

}  // namespace qirdata
