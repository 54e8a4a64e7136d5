/*
 * Puts pictures of the program on the clipboard: widget snapshots and legends as pixmaps, colour
 * bars as SVG. Menu entries look up their widget or data in the command context when triggered, so
 * a view may come or go after the menu is built. Snapshots and legends end in putPixmap, colour
 * bars in copyColourbarSvg, and these two report the outcome in the status bar or a warning box.
 * The light theme choice lives in the application settings and is read again for each copy; the
 * menu's switch only mirrors it.
 */
#include "mainwindow/commands/ClipboardCommands.h"

#include "ui/common/widgets/ClipboardSvg.h"

#include "ui/common/widgets/LightThemeGrab.h"
#include "core/DataModel.h"
#include "export/LegendSvg.h"
#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/panels/LegendPicture.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"
#include "settings/DisplayDataType.h"
#include "settings/SettingsKeys.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPen>

#include <cmath>

namespace mainwindow {

namespace {

// In milliseconds, so a message stays for three seconds.
constexpr int kStatusTimeout = 3000;

settings::SettingsIO& io()
{
    return settings::AppSettings::instance().io();
}

// Off until the user has stored a choice.
bool lightThemeOnCopy()
{
    return io().value(settings::Scope::Application, QString(settings::keys::LightThemeOnCopy), false).toBool();
}

}  // namespace

ClipboardCommands::ClipboardCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

QMenu* ClipboardCommands::buildClipboardMenu(QWidget* parent)
{
    auto* menu = new QMenu(tr("Clipboard"), parent);
    menu->setObjectName(QStringLiteral("TessaronClipboardMenu"));
    // Entries are registered with Needs::Nothing, so the handlers themselves must cope with an
    // absent project, view or line.
    const auto add = [this](QMenu* into, const QString& text, std::function<void()> run) {
        m_registry.add(into, text, {}, Needs::Nothing, std::move(run));
    };
    add(menu, tr("Main window (current view)"), [this] {
        copyWidgetSnapshot(m_context.dialogParent(), tr("Copied main window to clipboard"),
                           tr("Unable to copy main window"), true);
    });
    // The section panel holds the slots in the fixed shell and inside the workspace dock alike.
    add(menu, tr("Section"), [this] {
        copyWidgetSnapshot(m_context.sectionPanel(), tr("Copied section view to clipboard"),
                           tr("Unable to copy section view"), false);
    });
    add(menu, tr("Section aux legend"), [this] { copySectionAuxiliaryLegend(); });
    add(menu, tr("Map"), [this] {
        copyWidgetSnapshot(m_context.mapViewWidget(), tr("Copied map view to clipboard"), tr("Unable to copy map view"),
                           false);
    });
    add(menu, tr("Profile"), [this] {
        copyWidgetSnapshot(m_context.profileView(), tr("Copied profile view to clipboard"),
                           tr("Unable to copy profile view"), false);
    });
    add(menu, tr("Profile legend"), [this] { copyProfileLegend(); });
    add(menu, tr("Decay"), [this] {
        // The decay plot is found by object name inside the profile window, so renaming that
        // widget breaks this entry. Without a profile window or a match the pointer is null, and
        // copyWidgetSnapshot shows the failure text.
        QWidget* profile = m_context.profileView();
        QWidget* decay = profile ? profile->findChild<QWidget*>(QStringLiteral("ProfileDecayPlot")) : nullptr;
        copyWidgetSnapshot(decay, tr("Copied decay view to clipboard"), tr("Unable to copy decay view"), false);
    });
    QMenu* section = menu->addMenu(tr("Section colourbar"));
    add(section, tr("Horizontal"), [this] { copySectionColourbar(true); });
    add(section, tr("Vertical"), [this] { copySectionColourbar(false); });
    QMenu* map = menu->addMenu(tr("Map colourbar"));
    add(map, tr("Horizontal"), [this] { copyMapColourbar(true); });
    add(map, tr("Vertical"), [this] { copyMapColourbar(false); });
    menu->addSeparator();
    // The command itself does nothing; storing the choice hangs on the toggled signal connected
    // below.
    m_lightThemeOnCopy = m_registry.add(menu, tr("Light theme on copy"), {}, Needs::Nothing, [] {});
    m_lightThemeOnCopy->setCheckable(true);
    // Set before the connection is made, so showing the stored value does not write it back.
    m_lightThemeOnCopy->setChecked(lightThemeOnCopy());
    connect(m_lightThemeOnCopy, &QAction::toggled, this, [](bool checked) {
        io().setValue(settings::Scope::Application, QString(settings::keys::LightThemeOnCopy), checked);
    });
    // The setting is read again at each opening, so a change made outside this menu shows up too.
    connect(menu, &QMenu::aboutToShow, this, &ClipboardCommands::syncLightThemeOnCopyAction);
    return menu;
}

void ClipboardCommands::syncLightThemeOnCopyAction()
{
    // The QPointer is null before the menu is built and again once the action is destroyed.
    if (!m_lightThemeOnCopy)
        return;
    // With signals blocked, setChecked cannot emit toggled, whose handler would write the setting
    // just read. The previous blocking state is put back afterwards instead of simply unblocking.
    const bool blocked = m_lightThemeOnCopy->blockSignals(true);
    m_lightThemeOnCopy->setChecked(lightThemeOnCopy());
    m_lightThemeOnCopy->blockSignals(blocked);
}

void ClipboardCommands::copyWidgetSnapshot(QWidget* widget, const QString& success, const QString& failure, bool cropMenuBar)
{
    if (!widget) {
        m_context.showStatus(failure, kStatusTimeout);
        return;
    }
    QPixmap pixmap;
    // Null when the running application is not a QApplication; the widget is then grabbed in its
    // present theme.
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (lightThemeOnCopy() && application) {
        pixmap = grabWithLightTheme(application, [widget] { return mainwindow::grabWidgetPixmap(widget); });
        // Runs after the grab has returned and covers the whole window, not just the widget that
        // was copied.
        ui::refreshThemedIcons(m_context.dialogParent());
    } else {
        pixmap = mainwindow::grabWidgetPixmap(widget);
    }
    auto* window = qobject_cast<QMainWindow*>(m_context.dialogParent());
    // menuWidget() is asked first because QMainWindow::menuBar() creates an empty bar when there
    // is none.
    if (cropMenuBar && window && widget == window && window->menuWidget() && window->menuBar()->isVisible()) {
        // The widget's height is in logical pixels and the pixmap's in device pixels: a bar 22
        // high at a ratio of 1.5 takes 33 pixmap rows. The crop is made only if at least one row
        // is left below the bar.
        const int barHeight = qRound(window->menuBar()->height() * pixmap.devicePixelRatio());
        if (barHeight > 0 && barHeight < pixmap.height())
            pixmap = pixmap.copy(0, barHeight, pixmap.width(), pixmap.height() - barHeight);
    }
    putPixmap(pixmap, success, failure);
}

void ClipboardCommands::copyLegendPixmap(const QList<ui::ProfileLegendEntry>& entries, const QString& title,
                                         const QString& success, const QString& failure)
{
    // An empty list is not stopped here; the failure text appears only when the renderer returns a
    // null pixmap. The theme goes in as a flag, as no widget is grabbed.
    putPixmap(renderLegendPixmap(entries, title, lightThemeOnCopy()), success, failure);
}

void ClipboardCommands::putPixmap(const QPixmap& pixmap, const QString& success, const QString& failure)
{
    // Returning here leaves the clipboard's earlier content untouched.
    if (pixmap.isNull()) {
        m_context.showStatus(failure, kStatusTimeout);
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setPixmap(pixmap, QClipboard::Clipboard);
        m_context.showStatus(success, kStatusTimeout);
    }
}

void ClipboardCommands::copyProfileLegend()
{
    QList<ui::ProfileLegendEntry> entries;
    if (const ProfileView* profile = m_context.profileView()) {
        for (const ui::ProfileLegendEntry& entry : profile->legendEntries()) {
            // Curves with a blank label are left out; the others keep their label untrimmed.
            if (!entry.label.trimmed().isEmpty())
                entries.append(entry);
        }
    }
    copyLegendPixmap(entries, tr("Profile legend"), tr("Copied profile legend to clipboard"),
                     tr("No visible profile lines to include in legend"));
}

void ClipboardCommands::copySectionAuxiliaryLegend()
{
    QList<ui::ProfileLegendEntry> entries;
    for (const AuxiliaryRecord& record : m_context.auxiliaryRecords()) {
        const QString name = record.field.trimmed();
        if (!record.visible || name.isEmpty())
            continue;
        // A record without a valid colour gets a light grey pen. Style and width are the same for
        // each entry, so only the colour tells the channels apart.
        QPen pen(record.colour.isValid() ? record.colour : QColor(200, 200, 200));
        pen.setStyle(Qt::SolidLine);
        pen.setWidthF(2.2);
        entries.append({name, pen, Qt::NoBrush});
    }
    copyLegendPixmap(entries, tr("Section auxiliary legend"), tr("Copied section auxiliary legend to clipboard"),
                     tr("No visible section auxiliary lines to copy"));
}

void ClipboardCommands::copyColourbarSvg(const QList<QRgb>& colours, double minimum, double maximum, const QString& dataType,
                                  int orientation, const QList<double>& ticks, const QString& success,
                                  const QString& failure)
{
    // Rejects an empty palette and NaN or infinite limits before any SVG is built. Equal or
    // reversed limits pass this check and are left to buildLegendSvg.
    if (colours.isEmpty() || !std::isfinite(minimum) || !std::isfinite(maximum)) {
        m_context.showStatus(failure, kStatusTimeout);
        return;
    }
    QString error;
    const QString svg =
        exporting::buildLegendSvg(colours, minimum, maximum, dataType, orientation, ticks, &error, QString(),
                                  QStringLiteral("[Units]"));
    // An empty string is the sign of failure; the error text may be blank, hence the fallback
    // reason.
    if (svg.isEmpty()) {
        const QString reason = error.trimmed().isEmpty() ? tr("unknown error") : error.trimmed();
        m_context.warn(tr("Clipboard"), tr("Failed to generate colourbar SVG: %1").arg(reason));
        return;
    }
    if (!ui::putSvgOnClipboard(svg.toUtf8())) {
        m_context.warn(tr("Clipboard"), tr("Failed to copy colourbar SVG to clipboard."));
        return;
    }
    m_context.showStatus(success, kStatusTimeout);
}

void ClipboardCommands::copySectionColourbar(bool horizontal)
{
    const core::DataModel* model = m_context.dataModel();
    if (!model || model->lineCount() == 0) {
        m_context.showStatus(tr("No project data is available for its colourbar"), kStatusTimeout);
        return;
    }
    // The bar describes the first displayed section only, even when several are shown.
    const std::optional<int> line = m_context.sections().firstDisplayedSectionLine();
    if (!line) {
        m_context.showStatus(tr("No displayed CDI section is available for its colourbar"), kStatusTimeout);
        return;
    }
    QList<QRgb> colours;
    double minimum = 0.0;
    double maximum = 0.0;
    QString error;
    if (!m_context.sections().sectionColourMapping(*line, &colours, &minimum, &maximum, &error)) {
        m_context.warn(tr("Clipboard"), error);
        return;
    }
    const QString dataType = settings::section::displayDataTypeName(
        settings::AppSettings::instance().sectionGroup().displayDataType);
    // Orientation is 1 for horizontal and 0 for vertical. No tick positions are handed over,
    // unlike for the map, which supplies its own.
    copyColourbarSvg(colours, minimum, maximum, dataType, horizontal ? 1 : 0, {},
                     tr("Copied section colourbar to clipboard"), tr("Unable to copy section colourbar"));
}

void ClipboardCommands::copyMapColourbar(bool horizontal)
{
    PlanMapView* map = m_context.planMapView();
    if (!map) {
        m_context.showStatus(tr("Map view is not available"), kStatusTimeout);
        return;
    }
    QList<QRgb> colours;
    double minimum = 0.0;
    double maximum = 0.0;
    QList<double> ticks;
    QString dataType;
    // Colours, limits, ticks and data type come from the map window in one call, so the bar
    // matches the map's state at that moment.
    if (!map->colourbarState(&colours, &minimum, &maximum, &ticks, &dataType)) {
        m_context.showStatus(tr("Unable to copy map colourbar"), kStatusTimeout);
        return;
    }
    copyColourbarSvg(colours, minimum, maximum, dataType, horizontal ? 1 : 0, ticks,
                     horizontal ? tr("Copied map colourbar (horizontal) to clipboard")
                                : tr("Copied map colourbar (vertical) to clipboard"),
                     tr("Unable to copy map colourbar"));
}

}  // namespace mainwindow
