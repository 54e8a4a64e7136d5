#pragma once

#include <QString>
#include <QStringList>

namespace core {

// "Column 1" for index 0.
QString defaultColumnLabel(int index);
QStringList synthesizeColumnLabels(int count);
// "Column N" picks index N-1 directly; otherwise the first label equal ignoring case and
// surrounding blanks; -1 when blank or not found.
int findColumnByName(const QString& name, const QStringList& labels);

}  // namespace core
