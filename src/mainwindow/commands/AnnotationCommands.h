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

    // The annotation file in the field, resolved in the loaded project's folder.
    QString geoPackagePath() const;

private:
    CommandContext& m_context;
};

}  // namespace mainwindow
