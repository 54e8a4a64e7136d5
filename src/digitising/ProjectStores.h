#pragma once

#include <QString>
#include <QStringList>

namespace core::digitising {

// The stores a user makes inside a project folder, which travel wherever the project's data goes
// (a portable ZIP, an exported archive): the annotation GeoPackage ("annotations.gpkg") and the
// drill design GeoPackage (the name drilling.json gives, else "drill-design.gpkg"). The absolute
// paths of those that are regular files (no link) inside the folder.
QStringList projectStoreFiles(const QString& projectFolder);

}  // namespace core::digitising
