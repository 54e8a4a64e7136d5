/*
 * Exports chosen lines as report pages: the menu entry gathers a starting layout, designer
 * information and a shared context, then opens a dialog that holds a render callback. For a page,
 * the callback waits for the line to load, takes a dataset snapshot, collects cells, series, DOI
 * path and drilling overlays, and hands them to the report renderer. The callback copies the
 * context, but the range memo and tile service sit behind shared pointers, so pages reuse them.
 * Waiting runs a local event loop in which the window's state can change, so the page code asks
 * again for the line and the cancel afterwards. Failures met before rendering return an empty
 * report with the error text set.
 */
#include "mainwindow/commands/SectionMapCommands.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "core/LineDistance.h"
#include "drilling/DrillingModel.h"
#include "drilling/PlanOverlay.h"
#include "drilling/SectionOverlay.h"
#include "heatmap/SectionCells.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/DoiChannel.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/SectionMapPort.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "maps/tiles/XyzTileServer.h"
#include "maps/MapTiles.h"
#include "maps/tiles/XyzTileService.h"
#include "report/DefaultLayouts.h"
#include "report/SectionMapLayout.h"
#include "report/dialogs/ExportSectionMapsDialog.h"
#include "report/widgets/ReportPlots.h"
#include "report/widgets/SectionMapRenderer.h"
#include "settings/AppSettings.h"
#include "settings/Scope.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsKeys.h"
#include "ui/common/LutColourMath.h"
#include "ui/common/LutPalettes.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"
#include "views/widgets/TerrariumDisplayPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <map>
#include <memory>

namespace mainwindow {

namespace {

// The free functions here have no tr() of their own, so they look texts up under the class's
// translation context. The context string must stay equal to the qualified class name, or these
// messages lose their translations.
QString trCommand(const char* text)
{
    return QCoreApplication::translate("mainwindow::SectionMapCommands", text);
}

// What every line's page shares for one opening of the dialog; the memo lives as long as the
// dialog holds the callback.
struct SectionMapExportContext {
    // Guards the raw context pointer below: a page is refused when this has become null, and the
    // range callback checks it again before it asks the window for a range.
    QPointer<QObject> owner;  // the command module; the window outlives the dialog
    CommandContext* context = nullptr;
    QString projectName;
    ui::LayoutRenderContext renderContext;
    // Keyed by the display data type as an int. Copies of this context share the one map, so a
    // range looked up for one page is there for the next.
    std::shared_ptr<std::map<int, ui::SectionMapDisplayRange>> rangeMemo =
        std::make_shared<std::map<int, ui::SectionMapDisplayRange>>();
    // The line context source captured when the dialog opened; the service is made by the first
    // page that needs tiles and serves the later ones.
    std::optional<ui::XyzTileServer> server;
    QString themeId;
    QString projectCrs;
    std::optional<ui::TerrariumDisplayOptions> terrarium;
    // The DOI channel found when the dialog opened; none draws no DOI on the sections.
    std::optional<DoiChannelSettings> doi;
    // Two levels on purpose: the outer pointer is shared by the copies of this context, while the
    // inner one stays null until a page asks for tiles. Holding the service directly in a
    // unique_ptr would make the context, and so the callback, impossible to copy.
    std::shared_ptr<std::unique_ptr<ui::XyzTileService>> tileService =
        std::make_shared<std::unique_ptr<ui::XyzTileService>>();
};

// Three minutes, handed over anew with each background request rather than spread over the whole
// export.
constexpr int kLineContextTileTimeoutMs = 180000;

// Tiles for a page's line context map, waited for with the export's cancel and a time limit so
// an unreachable server cannot hold the window.
bool prepareLayoutLcmBackground(const SectionMapExportContext& shared, const std::function<bool()>& cancelled,
                                const std::function<void(const QString&)>& status, const QRectF& footprint,
                                const QSize& size, bool allowLowerResolution, QList<ui::MapTile>* tiles,
                                QList<QString>* notes, QString* error)
{
    // A reference to the shared slot, not a local pointer, so the service made here is found by
    // later pages.
    std::unique_ptr<ui::XyzTileService>& service = *shared.tileService;
    // CRS, server and theme are set only at creation. That is enough because the shared context
    // keeps the values captured when the dialog opened; a setting that could differ between pages
    // would have to be applied outside this block.
    if (!service) {
        service = std::make_unique<ui::XyzTileService>();
        service->setObjectName(QStringLiteral("Layout LCM XYZ"));
        service->setProjectCrs(shared.projectCrs);
        service->setServer(*shared.server);
        service->setTheme(shared.themeId);
    }
    QStringList noteList;
    const bool ok = service->prepareLineContextBackground(footprint, size, allowLowerResolution, cancelled, status,
                                                          tiles, &noteList, error, kLineContextTileTimeoutMs);
    // Notes are passed on before the result is looked at, so they reach the caller for a failed
    // request too.
    if (notes)
        notes->append(noteList);
    // Elevation tiles still need shading before they can be drawn, so the outcome of the shading
    // becomes the outcome of the request. A failed fetch skips this step and keeps its own error
    // text.
    if (ok && shared.terrarium)
        return ui::renderTerrariumTiles(*tiles, *shared.terrarium, nullptr, error);
    return ok;
}

// Prefers the reason recorded by the loader and falls back to a general text, so the caller never
// gets a failure with an empty message.
QString lineLoadFailure(SectionMapPort& port, int lineIndex)
{
    const QString recorded = port.lineLoadError(lineIndex);
    return recorded.isEmpty() ? trCommand("Unable to load the line.") : recorded;
}

// Brings the line into memory, waiting for a background load in a local event loop that sees
// the dialog's Cancel every 50 ms.
bool waitForLineLoaded(SectionMapPort& port, int lineIndex, const std::function<bool()>& cancelled, QString* error)
{
    const auto isCancelled = [&cancelled] { return cancelled && cancelled(); };
    // The first call may itself start the background load, so the pending state has to be asked
    // after it. A line already in memory, or one that failed at once, skips the event loop.
    if (!port.ensureLineLoaded(lineIndex) && port.lineLoadPending(lineIndex)) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(50);
        // The loop ends on cancel or when the load is no longer in flight, whether it succeeded or
        // failed. The checks after the loop tell these cases apart.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (isCancelled() || !port.lineLoadPending(lineIndex))
                loop.quit();
        });
        poll.start();
        loop.exec();
    }
    // Cancel is tested before the load result, so a line that finished loading just as the user
    // cancelled still stops the export.
    if (isCancelled()) {
        *error = trCommand("Export cancelled.");
        return false;
    }
    // Asked a second time because the end of a load does not say that it worked. A line that is
    // still absent here counts as failed.
    if (port.ensureLineLoaded(lineIndex))
        return true;
    *error = lineLoadFailure(port, lineIndex);
    return false;
}

// A section overlay placed in station values moved to metres along the line, as the page's
// series are.
bool convertOverlayToLineDistance(const core::Line& line, core::drilling::DrillingOverlay* overlay, QString* error)
{
    // The converter takes lists of points, so the overlay is flattened into a fixed order: one
    // list per trace, then the collars, then one list of anchors. With 3 traces, lists 0 to 2 are
    // the traces, list 3 the collars and list 4 the anchors. The write-back below relies on this
    // order.
    QList<QList<QPointF>> lists;
    for (const core::drilling::OverlayLine& trace : overlay->lines)
        lists.append(trace.points);
    lists.append(overlay->collars);
    QList<QPointF> anchors;
    for (const core::drilling::OverlayLabel& label : overlay->labels)
        anchors.append(QPointF(label.x, label.y));
    // Crossings follow the labels in the same list. With 2 labels and 1 crossing, the labels are
    // anchors 0 and 1 and the crossing is anchor 2.
    for (const core::drilling::OverlayCrossing& crossing : overlay->crossings)
        anchors.append(crossing.position);
    lists.append(anchors);
    QList<heatmap::HeatmapCell> noCells;
    // Nothing has been written to the overlay yet, so a failed conversion leaves it in station
    // values.
    if (!core::convertToLineDistance(line, &noCells, &lists, error))
        return false;
    for (qsizetype i = 0; i < overlay->lines.size(); ++i)
        overlay->lines[i].points = lists.at(i);
    overlay->collars = lists.at(overlay->lines.size());
    const QList<QPointF>& moved = lists.last();
    // One counter runs through both loops, so labels and crossings must be read back in the order
    // they were appended. A label takes only its new x and keeps its y, while a crossing takes the
    // whole point.
    qsizetype k = 0;
    for (core::drilling::OverlayLabel& label : overlay->labels)
        label.x = moved.at(k++).x();
    for (core::drilling::OverlayCrossing& crossing : overlay->crossings)
        crossing.position = moved.at(k++);
    return true;
}

// True when a flight path item asks for the whole project, which makes the page depend on lines
// other than its own. An item without the option counts as off.
bool showsAllLines(const ui::SectionMapLayout& layout)
{
    for (const ui::SectionMapLayoutItem& item : layout.items) {
        if (item.type == QLatin1String("flightpath") && item.options.value(QStringLiteral("showAllLines")).toBool())
            return true;
    }
    return false;
}

// Builds one page from start to finish: load, snapshot, collect, convert, render. The error
// pointer is written without a null check, so callers must pass a valid one.
ui::SectionMapReport renderSectionMapForLine(const SectionMapExportContext& shared, int lineIndex,
                                             const ui::SectionMapLayout& layout,
                                             const std::function<bool()>& cancelled,
                                             const std::function<void(const QString&)>& status, QString* error)
{
    if (!shared.owner || !shared.context) {
        *error = trCommand("Unable to load the line.");
        return {};
    }
    CommandContext& context = *shared.context;
    SectionMapPort& port = context.sectionMaps();
    if (!waitForLineLoaded(port, lineIndex, cancelled, error))
        return {};
    // The flight path map needs the other lines in memory before the snapshot is taken. One line
    // that cannot be loaded fails the page instead of leaving a gap in the map.
    if (showsAllLines(layout)) {
        const int count = context.dataModel() ? context.dataModel()->lineCount() : 0;
        for (int i = 0; i < count; ++i) {
            if (!waitForLineLoaded(port, i, cancelled, error))
                return {};
        }
    }
    if (cancelled && cancelled()) {
        *error = trCommand("Export cancelled.");
        return {};
    }
    // Waiting for the other lines ran the event loop, so the page's own line is asked for once
    // more before its data is read.
    if (!port.ensureLineLoaded(lineIndex)) {
        *error = lineLoadFailure(port, lineIndex);
        return {};
    }
    // A later line load may replace the dataset: the page reads its own snapshot.
    const std::shared_ptr<const core::ProjectDataset> dataset =
        context.dataModel() ? context.dataModel()->sharedDataset() : nullptr;
    // The index came from the list made when the dialog opened, so it is checked against the
    // snapshot actually used. The line reference taken next stays valid because this shared
    // pointer holds the dataset until the function returns.
    if (!dataset || lineIndex < 0 || lineIndex >= dataset->lines.size()) {
        *error = trCommand("Unable to load the line.");
        return {};
    }
    const core::Line& line = dataset->lines.at(lineIndex);
    QList<ui::ProfileSeries> series = port.profileSeries(lineIndex);
    // Cells cached for the line are used first, and they are built from the line only when the
    // cache gives none.
    QList<heatmap::HeatmapCell> cells = heatmap::cachedSectionCells(line);
    if (cells.isEmpty())
        cells = heatmap::buildSectionCells(line).cells;
    const QList<QPointF> doiPath = shared.doi ? lineDoiElevations(line, *shared.doi) : QList<QPointF>();

    // Scaled pages put the series along the line in metres here; the cells stay in station
    // values because the renderer converts them itself, once.
    QList<heatmap::HeatmapCell> noCells;
    // A horizontal scale of zero or less leaves the series in station values. The empty cell list
    // only fills the converter's parameter, so the real cells are not converted here.
    if (layout.horizontalScale > 0.0 && !series.isEmpty() && !ui::convertToLineDistance(line, &noCells, &series, error))
        return {};

    // A copy for this page, since overlays and the tile provider are added to it. Writing into the
    // shared context would carry one line's section overlay over to the next page.
    ui::LayoutRenderContext renderContext = shared.renderContext;
    if (const core::drilling::Model* drilling = port.drillingModel()) {
        const core::drilling::Configuration& configuration = drilling->configuration();
        // The three display switches are independent. The two plan overlays are built from the
        // holes and the configuration alone, whereas the section overlay also depends on the line
        // and can fail the page.
        if (configuration.showContext)
            renderContext.lineContextDrillingOverlay = core::drilling::buildPlanOverlay(drilling->holes(), configuration);
        if (configuration.showMap)
            renderContext.flightPathDrillingOverlay = core::drilling::buildPlanOverlay(drilling->holes(), configuration);
        if (configuration.showSection) {
            QString overlayError;
            core::drilling::DrillingOverlay overlay =
                core::drilling::buildSectionOverlay(drilling->holes(), configuration, line, &overlayError);
            if (!overlayError.isEmpty()) {
                *error = overlayError;
                return {};
            }
            // The overlay follows the same scale test as the series, so holes and profiles share
            // one horizontal unit on the page.
            if (layout.horizontalScale > 0.0 && !convertOverlayToLineDistance(line, &overlay, error))
                return {};
            renderContext.sectionDrillingOverlay = overlay;
        }
    }
    if (shared.server) {
        renderContext.tileAttribution = shared.server->attribution;
        renderContext.tileAttributionUrl = shared.server->attributionLink;
        // The shared context is captured by reference, so this provider must not be used after
        // that context is gone. Cancel and status are copied, which lets a tile request be stopped
        // and report progress like the rest of the page.
        renderContext.tileProvider = [&shared, cancelled, status](const QRectF& footprint, const QSize& size,
                                                                  bool lower, QList<ui::MapTile>* tiles,
                                                                  QList<QString>* notes, QString* message) {
            return prepareLayoutLcmBackground(shared, cancelled, status, footprint, size, lower, tiles, notes, message);
        };
    }
    const std::shared_ptr<std::map<int, ui::SectionMapDisplayRange>> memo = shared.rangeMemo;
    QPointer<QObject> owner = shared.owner;
    CommandContext* contextPointer = shared.context;
    // Answers from the memo first and asks the window only once per data type.
    const ui::SectionMapDisplayRangeCallback displayRange = [memo, owner, contextPointer](
                                                                settings::section::DisplayDataType type) {
        const auto found = memo->find(int(type));
        if (found != memo->end())
            return found->second;
        ui::SectionMapDisplayRange range;
        if (owner && contextPointer) {
            if (const auto known = contextPointer->sectionMaps().globalDataRange(int(type))) {
                range.minimum = known->first;
                range.maximum = known->second;
            }
        }
        // An unknown range is stored as well, in its default state, so later pages do not repeat a
        // lookup that found nothing. It also means that a range which becomes known while the
        // dialog is open is not picked up.
        memo->emplace(int(type), range);
        return range;
    };
    return ui::renderSectionMapReport(layout, context.lineDisplayName(lineIndex), shared.projectName, cells, series,
                                      error, dataset.get(), lineIndex, doiPath, displayRange, renderContext,
                                      cancelled, status);
}

QJsonArray toArray(const QStringList& list)
{
    QJsonArray array;
    for (const QString& text : list)
        array.append(text);
    return array;
}

}  // namespace

SectionMapCommands::SectionMapCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void SectionMapCommands::addEntry(QMenu* menu)
{
    // Registered without a requirement because the handler itself answers a missing or empty
    // project with a message.
    QAction* action = m_registry.add(menu, tr("Layout..."), {}, Needs::Nothing, [this] { handleExportSectionMaps(); });
    action->setObjectName(QStringLiteral("actionExportSectionMaps"));
}

QString SectionMapCommands::projectTitle() const
{
    // The label the user gave the project names it on the page; the folder only stands in.
    const core::DataModel* model = m_context.dataModel();
    if (model && model->manifest()) {
        const QString label = QString::fromStdString(model->manifest()->projectLabel).trimmed();
        if (!label.isEmpty())
            return label;
    }
    // Cleaning the path drops a trailing slash, which would otherwise give an empty name:
    // "/data/survey/" becomes "/data/survey" and yields "survey".
    return QFileInfo(QDir::cleanPath(m_context.projectFolder())).fileName();
}

// Starts from the default layout for the current profile rows, then writes in the project's title
// and CRS and the window's section colour settings. JSON objects are read out as copies, so each
// changed object has to be inserted back into its parent.
QJsonObject SectionMapCommands::buildLayout()
{
    SectionMapPort& port = m_context.sectionMaps();
    QJsonObject layout = ui::generateDefaultSectionMapLayout(port.profileRows(), port.profileLegendShown());
    QJsonObject reportData = layout.value(QStringLiteral("reportData")).toObject();
    reportData.insert(QStringLiteral("project"), projectTitle());
    reportData.insert(QStringLiteral("coordinateSystem"), m_context.projectCoordinateReference());
    layout.insert(QStringLiteral("reportData"), reportData);

    const LeftColumn* controls = m_context.controlColumn();
    QJsonArray items = layout.value(QStringLiteral("items")).toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        if (item.value(QStringLiteral("type")) != QLatin1String("section"))
            continue;
        QJsonObject options = item.value(QStringLiteral("options")).toObject();
        // Each control is tested by itself, so a missing one leaves the generated default for its
        // option in place.
        if (controls && controls->dataMin)
            options.insert(QStringLiteral("dataMin"), controls->dataMin->value());
        if (controls && controls->dataMax)
            options.insert(QStringLiteral("dataMax"), controls->dataMax->value());
        if (controls && controls->invert)
            options.insert(QStringLiteral("invertLut"), controls->invert->isChecked());
        item.insert(QStringLiteral("options"), options);
        items[i] = item;
    }
    layout.insert(QStringLiteral("items"), items);
    return layout;
}

SectionMapCommands::LineContextSource SectionMapCommands::lineContextSource()
{
    // The line context background: the window's tools, else the stored settings.
    const LeftColumn* controls = m_context.controlColumn();
    settings::SettingsIO& io = m_context.settings().io();
    const auto stored = [&io](QLatin1StringView key) {
        return io.value(settings::Scope::Project, QString(key), QString()).toString().trimmed();
    };
    // The checkbox decides whenever it exists, even when it is off. The stored value counts only
    // without the control, and a value never stored means disabled.
    const bool enabled = controls && controls->xyzEnabled
                             ? controls->xyzEnabled->isChecked()
                             : io.value(settings::Scope::Project, QString(settings::keys::LineContextXyzEnabled), false)
                                   .toBool();
    // Unlike the switch above, an empty selection in an existing list also falls back to the
    // stored id.
    QString serverId = controls && controls->xyzServer ? controls->xyzServer->currentData().toString().trimmed() : QString();
    if (serverId.isEmpty())
        serverId = stored(settings::keys::LineContextXyzServerId);
    QString themeId = controls && controls->xyzTheme ? controls->xyzTheme->currentData().toString().trimmed() : QString();
    if (themeId.isEmpty())
        themeId = stored(settings::keys::LineContextXyzThemeId);
    LineContextSource source;
    std::optional<ui::XyzTileServer>& server = source.server;
    if (enabled) {
        // A server is looked up only while tiles are enabled. An id that matches no entry leaves
        // the server unset, which is reported below as unavailable.
        for (const ui::XyzTileServer& candidate : ui::loadXyzTileServers()) {
            if (candidate.id == serverId)
                server = candidate;
        }
    }
    // The checks run from the most basic cause to the most specific, and the first that applies
    // gives the message: disabled, no server, invalid server, unusable CRS.
    QString& lcmError = source.error;
    const QString crs = m_context.projectCoordinateReference();
    if (!enabled) {
        lcmError = tr("Line context XYZ tiles are disabled. Enable LCM XYZ tiles and reopen Export Layout, or set the "
                      "Line context background to None.");
    } else if (!server) {
        lcmError = tr("Line context XYZ tile server is unavailable. Select an LCM XYZ tile server and reopen Export "
                      "Layout, or set the Line context background to None.");
    } else {
        lcmError = ui::validateXyzTileServer(*server);
        if (lcmError.isEmpty()) {
            // A throwaway service that only tells whether this server and CRS work together; the
            // pages make their own later. The server can therefore be set while the error is not
            // empty, so callers must look at both.
            ui::XyzTileService probe;
            probe.setServer(*server);
            probe.setProjectCrs(crs);
            if (!probe.isReady())
                lcmError = tr("Line context needs a valid projected project CRS.");
        }
    }
    source.themeId = themeId;
    // Shading has no stored fallback: without the window's panel, or with its display off, the
    // option stays unset and the tiles are used as fetched.
    if (server && server->encoding == ui::XyzTileServer::terrarium && controls && controls->terrarium
        && controls->terrarium->isDisplayEnabled())
        source.terrarium = controls->terrarium->displayOptions();
    return source;
}

// Collects what the layout designer offers as choices: profile components, auxiliary channels,
// colour tables, DOI availability and the state of the line context source. The layout passed in
// supplies the section defaults.
QJsonObject SectionMapCommands::buildDesignerInfo(const QJsonObject& layout)
{
    SectionMapPort& port = m_context.sectionMaps();
    const std::shared_ptr<const core::ProjectDataset> dataset =
        m_context.dataModel() ? m_context.dataModel()->sharedDataset() : nullptr;
    QJsonObject info;

    QStringList components = port.profileComponentNames();
    if (components.isEmpty() && dataset) {
        // Without component names from the profile window, they are taken from the active line's
        // series. The index is -1 when the dataset is empty or no line has the active path, and
        // the list then stays empty.
        const int current = dataset->lines.isEmpty() ? -1 : [&] {
            for (int i = 0; i < dataset->lines.size(); ++i) {
                if (dataset->linePathAt(i) == m_context.activeLinePath())
                    return i;
            }
            return -1;
        }();
        if (current >= 0) {
            for (const ui::ProfileSeries& series : port.profileSeries(current)) {
                const QString name = series.componentLabel.trimmed();
                if (!name.isEmpty() && !components.contains(name))
                    components.append(name);
            }
        }
    }
    info.insert(QStringLiteral("components"), toArray(components));

    // Auxiliary channels with the colours and null values of their records.
    const QList<AuxiliaryRecord> records = port.reloadAuxiliaryRecords();
    // Names from the plan map and from the records are pooled, so a channel with a record is put
    // forward even if the plan map does not offer it.
    QStringList known = port.auxiliaryChannelNames();
    for (const AuxiliaryRecord& record : records) {
        if (!record.field.trimmed().isEmpty())
            known.append(record.field.trimmed());
    }
    const QList<core::Line> noLines;
    const QStringList channels = ui::availableAuxiliaryChannelNames(
        known, dataset ? dataset->lines : noLines,
        m_context.dataModel() && m_context.dataModel()->hasManifest() ? &*m_context.dataModel()->manifest() : nullptr);
    QJsonArray auxiliary;
    for (const QString& name : channels) {
        QJsonObject channel{{QStringLiteral("field"), name}, {QStringLiteral("rightAxis"), false}};
        const AuxiliaryRecord* record = nullptr;
        // The first record whose trimmed field equals the name wins. A channel without a record
        // keeps a null pointer here and gets the fallback colour and null value below.
        for (const AuxiliaryRecord& candidate : records) {
            if (candidate.field.trimmed() == name) {
                record = &candidate;
                break;
            }
        }
        channel.insert(QStringLiteral("colour"),
                       record && record->colour.isValid() ? record->colour.name() : QStringLiteral("#004477"));
        channel.insert(QStringLiteral("nullEnabled"), record ? record->nullEnabled : false);
        // A null value that is NaN or infinite cannot be written as a JSON number, so it gets the
        // same fallback as a missing record.
        channel.insert(QStringLiteral("nullValue"),
                       record && std::isfinite(record->nullValue) ? record->nullValue : -99999.0);
        auxiliary.append(channel);
    }
    info.insert(QStringLiteral("auxiliaryChannels"), auxiliary);

    QJsonObject sectionDefaults;
    // With several section items in the layout, the options of the last one become the defaults.
    for (const QJsonValue& value : layout.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        if (item.value(QStringLiteral("type")) == QLatin1String("section"))
            sectionDefaults = item.value(QStringLiteral("options")).toObject();
    }
    info.insert(QStringLiteral("sectionDefaults"), sectionDefaults);

    // The layout's own table goes in first, and removing duplicates keeps the first occurrence, so
    // it stays at the head of the list even when the folder holds it too. An empty path is kept
    // and shown as Default.
    QStringList lutPaths{sectionDefaults.value(QStringLiteral("colourLutPath")).toString()};
    const QDir lutFolder(lutDirectory());
    for (const QFileInfo& file : lutFolder.entryInfoList({QStringLiteral("*.csv")}, QDir::Files, QDir::NoSort))
        lutPaths.append(toStoredLutPath(file.absoluteFilePath()));
    lutPaths.removeDuplicates();
    QJsonArray luts;
    for (const QString& path : lutPaths) {
        const LutColourTable table = loadLut(path, false);
        QJsonArray colours;
        // Samples each table at 32 evenly spaced positions with both ends included: j = 0 gives
        // 0.0 and j = 31 gives 1.0. Dividing by 32 would miss the last colour.
        for (int j = 0; j < 32; ++j)
            colours.append(lutColourAt(table, j / 31.0).name());
        luts.append(QJsonObject{{QStringLiteral("path"), path},
                                {QStringLiteral("name"), path.isEmpty() ? tr("Default") : QFileInfo(path).completeBaseName()},
                                {QStringLiteral("colours"), colours}});
    }
    info.insert(QStringLiteral("luts"), luts);
    info.insert(QStringLiteral("doiAvailable"), findDoiChannelSettings(records).has_value());

    const LineContextSource source = lineContextSource();
    const QString lcmError = source.error;
    const std::optional<ui::XyzTileServer>& server = source.server;
    const QString& themeId = source.themeId;
    const QString crs = m_context.projectCoordinateReference();
    info.insert(QStringLiteral("lcmSourceError"), lcmError);
    info.insert(QStringLiteral("lcmSourceDescription"),
                server ? tr("%1; theme: %2; CRS: %3. Reopen exporter to capture changes.")
                             .arg(server->name, themeId.isEmpty() ? tr("No theme") : themeId, crs)
                       : tr("No enabled LCM XYZ source. Line context background None remains available."));
    return info;
}

void SectionMapCommands::handleExportSectionMaps()
{
    const std::shared_ptr<const core::ProjectDataset> dataset =
        m_context.dataModel() ? m_context.dataModel()->sharedDataset() : nullptr;
    if (!dataset || dataset->lines.isEmpty()) {
        QMessageBox::information(m_context.dialogParent(), tr("Export Section Maps"),
                                 tr("Load a project before exporting section maps."));
        return;
    }
    // The dataset index, written as text, is the entry's id, and the preselection has to use the
    // same form. At most one line is preselected, and none when the active path matches no line.
    QList<ui::LineSelectionEntry> entries;
    QStringList preselected;
    const QString activeLine = m_context.activeLinePath();
    for (int i = 0; i < dataset->lines.size(); ++i) {
        const core::Line& line = dataset->lines.at(i);
        entries.append({i, QString::number(i), m_context.lineDisplayName(i), line.azimuthDegrees});
        if (preselected.isEmpty() && !activeLine.isEmpty() && dataset->linePathAt(i) == activeLine)
            preselected.append(QString::number(i));
    }
    const QJsonObject layout = buildLayout();
    const QJsonObject info = buildDesignerInfo(layout);

    SectionMapExportContext shared;
    shared.owner = this;
    shared.context = &m_context;
    shared.projectName = projectTitle();
    shared.renderContext = ui::initLayoutRenderContext();
    if (info.value(QStringLiteral("doiAvailable")).toBool())
        shared.doi = findDoiChannelSettings(m_context.sectionMaps().reloadAuxiliaryRecords());
    // The source is passed on only when it has no error. Otherwise the server stays unset and the
    // pages get no tile provider, while the export itself still opens.
    const LineContextSource source = lineContextSource();
    if (source.error.isEmpty() && source.server) {
        shared.server = source.server;
        shared.themeId = source.themeId;
        shared.terrarium = source.terrarium;
        shared.projectCrs = m_context.projectCoordinateReference();
    }
    // Captures the context by value, so the callback does not depend on this function's local
    // variable, while the memo and tile service remain common to its copies.
    auto render = [shared](int lineIndex, const ui::SectionMapLayout& pageLayout,
                           const std::function<bool()>& cancelled, const std::function<void(const QString&)>& status,
                           QString* error) {
        return renderSectionMapForLine(shared, lineIndex, pageLayout, cancelled, status, error);
    };
    ui::ExportSectionMapsDialog dialog(entries, preselected, m_context.projectFolder(), render,
                                       m_context.dialogParent(), layout, info);
    m_context.runDialog(dialog);
}

}  // namespace mainwindow
