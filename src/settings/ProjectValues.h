#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

namespace settings {

// Stores the values, in order, in the project settings of `folder` and flushes them; false when
// they could not be saved.
bool storeProjectValues(const QString& folder, const QList<std::pair<QString, QVariant>>& values);

}  // namespace settings
