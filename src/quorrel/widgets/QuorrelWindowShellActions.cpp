/*
 * Handles the window's copy and theme menus, table copying, and the reload of the current file.
 * The menus keep their state in settings and read it again each time they open, so the check marks
 * follow the stored values. Theme changes go through setThemeMode, which stores the mode before
 * applying it. Reloads end in openPath, and a changed no-data value triggers one through
 * reloadFile.
 */
#include "quorrel/widgets/QuorrelWindow.h"

#include "ui/common/widgets/ApplicationTheme.h"
#include "ui/common/widgets/LightThemeGrab.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "ui/common/widgets/CheckableMenuAction.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

namespace quorrel {

namespace {

// Written by setThemeMode and read by syncThemeMenu through the default QSettings, not through
// applicationSettings().
const QString kThemeKey = QStringLiteral("appearance/quorrel/themeMode");

settings::SettingsIO& applicationSettings() { return settings::AppSettings::instance().io(); }

bool lightThemeOnCopy()
{
    return applicationSettings().value(settings::Scope::Application, QString(settings::keys::LightThemeOnCopy), false).toBool();
}

}  // namespace

void QuorrelWindow::setupCornerMenus(QToolButton* clipboard, QToolButton* theme)
{
    auto* copyMenu = new QMenu(clipboard);
    connect(copyMenu->addAction(QStringLiteral("Main window (current view)")), &QAction::triggered, this, [this] {
        copyViewToClipboard(this, QStringLiteral("Copied main window to clipboard"),
                            QStringLiteral("Unable to copy main window"));
    });
    copyMenu->addSeparator();
    connect(copyMenu->addAction(QStringLiteral("Table selection")), &QAction::triggered, this,
            [this] { copySelectionToClipboard(); });
    copyMenu->addSeparator();
    QAction* light = copyMenu->addAction(QStringLiteral("Light theme on copy"));
    light->setCheckable(true);
    // Set before toggled is connected, so building the menu does not write the setting.
    light->setChecked(lightThemeOnCopy());
    connect(light, &QAction::toggled, this, [](bool checked) {
        applicationSettings().setValue(settings::Scope::Application, QString(settings::keys::LightThemeOnCopy), checked);
    });
    // Read again on every opening, so a change made elsewhere shows; the read writes nothing back.
    connect(copyMenu, &QMenu::aboutToShow, light, [light] {
        const bool blocked = light->blockSignals(true);
        light->setChecked(lightThemeOnCopy());
        light->blockSignals(blocked);
    });
    clipboard->setMenu(copyMenu);
    clipboard->setEnabled(true);

    auto* themeMenu = new QMenu(theme);
    auto* group = new QActionGroup(themeMenu);
    group->setExclusive(true);
    // The order matters: syncThemeMenu checks the action whose position equals the number from
    // themeMenuEntryForText, so a new or moved entry must match that numbering.
    for (const auto& [text, mode] : {std::pair{"System", "system"}, std::pair{"Fusion (System colours)", "fusion-system"},
                                     std::pair{"Light", "light"}, std::pair{"Dark", "dark"}}) {
        QAction* action = ui::addCheckableMenuAction(themeMenu, group, QLatin1String(text), QLatin1String(mode));
        m_themeActions.append(action);
        // Connected to triggered and not toggled, because syncThemeMenu calls setChecked on these
        // actions. That emits toggled, which would store and apply a theme just by opening the
        // menu.
        connect(action, &QAction::triggered, this, [this, id = QString::fromLatin1(mode)] { setThemeMode(id); });
    }
    connect(themeMenu, &QMenu::aboutToShow, this, &QuorrelWindow::syncThemeMenu);
    theme->setMenu(themeMenu);
    theme->setEnabled(true);
}

void QuorrelWindow::setThemeMode(const QString& mode)
{
    QSettings().setValue(kThemeKey, mode);
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyApplicationTheme(application, parseApplicationThemeMode(mode));
    // Comes after the theme is applied, so the icons are redrawn for the new colours.
    ui::refreshThemedIcons(this);
}

void QuorrelWindow::syncThemeMenu()
{
    const int entry = themeMenuEntryForText(QSettings().value(kThemeKey, QStringLiteral("system")).toString());
    // Not exclusive while setting, so an unknown mode can leave every entry unchecked.
    QActionGroup* group = m_themeActions.isEmpty() ? nullptr : m_themeActions.first()->actionGroup();
    const bool exclusive = group && group->isExclusive();
    if (group)
        group->setExclusive(false);
    // An entry number outside the list, such as a negative one, matches no position and clears all
    // the check marks.
    for (int i = 0; i < m_themeActions.size(); ++i)
        m_themeActions.at(i)->setChecked(i == entry);
    if (group)
        group->setExclusive(exclusive);
}

void QuorrelWindow::copyViewToClipboard(QWidget* widget, const QString& success, const QString& failure)
{
    if (!widget) {
        showStatus(failure, 3000);
        return;
    }
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    QPixmap pixmap;
    if (lightThemeOnCopy() && application) {
        pixmap = grabWithLightTheme(application, [widget] { return widget->grab(); });
        // The light grab works through the application's theme, so the themed icons are refreshed
        // afterwards; the plain grab below does not touch the theme.
        ui::refreshThemedIcons(this);
    } else {
        pixmap = widget->grab();
    }
    // A failed grab returns before the clipboard is touched, so its earlier content survives.
    if (pixmap.isNull()) {
        showStatus(failure, 3000);
        return;
    }
    QGuiApplication::clipboard()->setPixmap(pixmap, QClipboard::Clipboard);
    showStatus(success, 3000);
}

void QuorrelWindow::copyTableSelectionFromShortcut()
{
    if (!m_table || !m_table->selectionModel())
        return;
    QWidget* focus = QApplication::focusWidget();
    // Focus often sits on a child of the table, such as its viewport or a cell editor, so
    // ancestors count too. With the data tab in front, the copy also works when the focus is
    // elsewhere.
    const bool tableFocused = focus && (focus == m_table || m_table->isAncestorOf(focus));
    if (tableFocused || (m_tabs && m_tabs->currentWidget() == m_dataTab))
        copySelectionToClipboard();
}

void QuorrelWindow::reloadCurrentFile()
{
    // An unfinished file takes precedence over m_currentFile, so a reload tries that one again and
    // does not go back to the loaded file.
    if (!m_unfinishedFile.isEmpty()) {
        openPath(m_unfinishedFile, m_headerOnlyCheck && m_headerOnlyCheck->isChecked());
        return;
    }
    reloadFile(false);
}

void QuorrelWindow::reloadFile(bool showTable)
{
    if (m_currentFile.isEmpty()) {
        showStatus(QStringLiteral("No file selected."));
        return;
    }
    const bool started = openPath(m_currentFile, m_headerOnlyCheck && m_headerOnlyCheck->isChecked());
    // Set after openPath returns and only when the load has started, so a refused load also clears
    // a request left from before.
    m_showTableAfterLoad = started && showTable;
}

void QuorrelWindow::commitNoDataValue()
{
    const QString text = m_noDataEdit ? m_noDataEdit->text().trimmed() : QString();
    QSettings().setValue(QStringLiteral("quorrel/noDataValue"), text);
    // The setting is saved even with no file loaded. The reload runs only when the trimmed text
    // differs from m_noDataText, so leaving the field unchanged, or adding a space after "-9999",
    // does not read the file again.
    if (!m_currentFile.isEmpty() && text != m_noDataText)
        reloadFile(false);
}

}  // namespace quorrel
