/*
 * Makes default column labels and resolves a typed column name to an index, converting between
 * zero-based indexes and the one-based numbers users see.
 */
#include "core/ColumnLabels.h"

namespace core {

QString defaultColumnLabel(int index)
{
    return QStringLiteral("Column %1").arg(index + 1);
}

QStringList synthesizeColumnLabels(int count)
{
    QStringList labels;
    if (count <= 0)
        return labels;
    labels.reserve(count);
    for (int i = 0; i < count; ++i)
        labels.append(defaultColumnLabel(i));
    return labels;
}

int findColumnByName(const QString& name, const QStringList& labels)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return -1;
    const QString lower = trimmed.toLower();
    if (lower.startsWith(QLatin1String("column"))) {
        bool ok = false;
        // The number is not checked against the labels: "Column 9" gives 8 even with three labels.
        // "Column 0" falls through to the label search.
        const int number = lower.mid(6).trimmed().toInt(&ok);
        if (ok && number > 0)
            return number - 1;
    }
    for (int i = 0; i < labels.size(); ++i) {
        if (labels.at(i).trimmed().compare(trimmed, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

}  // namespace core
