#pragma once

// The line context tools: the map's display switches and its tile controls. Each stores its
// project key and hands the switch to the map; the tile choice is kept here between loads.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>
#include <QString>
#include <QVariant>

namespace mainwindow {

class LineContextCommands : public QObject {
    Q_OBJECT
public:
    explicit LineContextCommands(CommandContext& context, QObject* parent = nullptr);

    // Display switches.
    void flightPathToggled(bool checked);
    void gridToggled(bool checked);
    void viewedRangesToggled(bool checked);
    void annotationsToggled(bool checked);
    void annotationLabelsToggled(bool checked);
    void multipleLinesToggled(bool checked);

    // Tiles.
    void tilesUpdateRequested();
    void configureTileServers();
    void xyzToggled(bool checked);
    void whiteBackgroundToggled(bool checked);
    void xyzOpacityChanged(int value);
    void xyzServerChanged(int index);
    void xyzThemeChanged(int index);
    void refreshTiles();

    // The project's tile choice, read again on a project load.
    void restoreTileChoice();
    QString xyzServerId() const { return m_xyzServerId; }
    QString xyzThemeId() const { return m_xyzThemeId; }
    void storeXyzThemeId(const QString& id);
    double xyzOpacity() const { return m_xyzOpacity; }

    // The stored switches and the section grid switch, pushed into the controls without running
    // their handlers, and given to the map.
    void applyControlStates(bool sectionGridOverlay);

private:
    void storeProjectValue(const QString& key, const QVariant& value);
    QVariant projectValue(const QString& key, const QVariant& fallback) const;

    CommandContext& m_context;
    QString m_xyzServerId;
    QString m_xyzThemeId;
    double m_xyzOpacity = 0.0;
};

}  // namespace mainwindow
