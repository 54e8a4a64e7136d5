#pragma once

// Export > "Layout...": one report page per chosen line (section, profiles, legends, maps) laid
// out by a page layout, through the "Export Layout" dialog.

#include "mainwindow/commands/CommandContext.h"

#include <QJsonObject>
#include "maps/tiles/XyzTileServer.h"
#include "views/TerrariumRendering.h"

#include <QObject>

#include <optional>

class QMenu;

namespace mainwindow {

class CommandRegistry;

class SectionMapCommands : public QObject {
    Q_OBJECT
public:
    SectionMapCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    void addEntry(QMenu* menu);
    void handleExportSectionMaps();

    // The starting layout and the designer information for the open project, as the dialog
    // receives them.
    QJsonObject buildLayout();
    // The project's label, else its folder's name.
    QString projectTitle() const;
    QJsonObject buildDesignerInfo(const QJsonObject& layout);

private:
    // Where the pages' line context background comes from: the window's tools, else the stored
    // settings; the error says why it cannot be used (empty when it can).
    struct LineContextSource {
        std::optional<ui::XyzTileServer> server;
        QString themeId;
        QString error;
        // Elevation tiles are shaded as the window shows them, when its display is on.
        std::optional<ui::TerrariumDisplayOptions> terrarium;
    };
    LineContextSource lineContextSource();

    CommandContext& m_context;
    CommandRegistry& m_registry;
};

}  // namespace mainwindow
