#pragma once

// One source row's cells as views into one text, so that a row handed between threads costs
// one string and one list of offsets, however many cells it has.

#include <QString>
#include <QStringList>
#include <QStringView>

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
        m_ends.resize(std::size_t(cells.size()));
        QChar* out = m_text.data();
        qsizetype end = 0;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const QString& cell = cells[i];
            std::copy(cell.cbegin(), cell.cend(), out + end);
            end += cell.size();
            m_ends[std::size_t(i)] = end;
        }
    }

    qsizetype size() const { return qsizetype(m_ends.size()); }
    // An empty view for a cell beyond the row (or a negative index).
    QStringView at(qsizetype i) const
    {
        if (i < 0 || i >= size())
            return {};
        const qsizetype begin = i == 0 ? 0 : m_ends[std::size_t(i - 1)];
        return QStringView(m_text).sliced(begin, m_ends[std::size_t(i)] - begin);
    }
    QStringView operator[](qsizetype i) const { return at(i); }
    QString value(qsizetype i) const { return at(i).toString(); }

private:
    QString m_text;
    std::vector<qsizetype> m_ends;
};

}  // namespace qirdata
