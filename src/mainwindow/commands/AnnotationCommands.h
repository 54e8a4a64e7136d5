#pragma once

// The annotation tools of the right column: edit and eraser modes, the GeoPackage chooser, the
// point type table, recent properties and the panel's expansion.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QTableWidgetItem;

namespace mainwindow {

class AnnotationCommands : public QObject {
    Q_OBJECT
public:
    explicit AnnotationCommands(CommandContext& context, QObject* parent = nullptr);

    void editToggled(bool checked);
    void eraserToggled(bool checked);
    // Edit mode on or off: the fields follow, and leaving it commits the edits (a refused commit
    // keeps it on).
    void modeChanged();
    void browseGeoPackage();
    void recentPropertiesActivated(int index);
    void panelExpanded(bool expanded);
    void typeCurrentCellChanged(int row);
    // The visibility box redraws; the swatch asks for the points' colour and stores it.
    void typeItemClicked(QTableWidgetItem* item);

    // The annotation file the field names, as annotationGeoPackageFilePath resolves it.
    QString annotationGeoPackagePath() const;

private:
    CommandContext& m_context;
};

// The absolute path of the annotation GeoPackage: the name (default "annotations.gpkg", ".gpkg"
// appended unless it ends so in any letter case) against the project folder, else the folder of
// the active line's file, else the current folder; an absolute name stays as it is.
QString annotationGeoPackageFilePath(const QString& name, const QString& projectFolder, const QString& activeLinePath);

}  // namespace mainwindow
