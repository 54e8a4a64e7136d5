#pragma once

// One source row's cells as spans of one text, so that a row costs one string and one list of
// offsets however many cells it has, and is handed between threads without copying its cells.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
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
    }

    // Building a row in place: set the text, then add each cell as a span of it.
    void setText(QStringView text)
    {
        m_text.resize(text.size());
        std::copy(text.begin(), text.end(), m_text.begin());
        m_spans.clear();
    }
    void addCell(qsizetype begin, qsizetype end) { m_spans.push_back(Span{begin, end}); }

    qsizetype size() const { return qsizetype(m_spans.size()); }
    qsizetype textSize() const { return m_text.size(); }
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
    QString m_text;
    std::vector<Span> m_spans;
};

}  // namespace qirdata
