#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

namespace settings {

// Stores the values, in order, in the project settings of `folder` and flushes them; false when
// they could not be saved.
bool storeProjectValues(const QString& folder, const QList<std::pair<QString, QVariant>>& values);

// The "cdi_data/dataType" index and "cdi_data/dataScalar" the project of `folder` reads its
// CDI values with, as the windows read them (project, then application, then default).
std::pair<int, double> loadProjectCdiEncoding(const QString& folder);

}  // namespace settings
