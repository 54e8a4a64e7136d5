#pragma once

#include <QString>
#include <QStringList>

namespace core::digitising {

// The stores a user makes inside a project folder, which travel wherever the project's data goes
// (a portable ZIP, an exported archive): the annotation GeoPackage ("annotations.gpkg") and the
// drill design GeoPackage (the name drilling.json gives, else "drill-design.gpkg"). The absolute
// paths of those that are regular files (no link) inside the folder.
QStringList projectStoreFiles(const QString& projectFolder);

// A store this program holds open through a connection of its own (its SQLite side files are then
// its own, not another program's). Marked while an instance lives; the same path may be marked
// more than once. Thread-safe.
class HeldStore {
public:
    explicit HeldStore(const QString& path);
    ~HeldStore();
    HeldStore(const HeldStore&) = delete;
    HeldStore& operator=(const HeldStore&) = delete;

private:
    QString m_path;
};
bool isStoreHeldByThisProgram(const QString& path);

// A consistent copy of the SQLite store at `source` (a GeoPackage), written new at `target`,
// through SQLite's online backup: what the last commit left, whether or not it is still in the
// write-ahead log. The source is opened by SQLite alone, never as a plain file, so that a
// connection this program holds keeps its locks. False with the reason.
bool backupStore(const QString& source, const QString& target, QString* error);

}  // namespace core::digitising
