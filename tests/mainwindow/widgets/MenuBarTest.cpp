/*
 * Checks the window's menus: their entries, shortcuts and start states, the commands behind them,
 * the clipboard menu, and closing with Ctrl+Q. Entries are looked up by their visible text and
 * triggered directly, and the effect is read from a call log, the status bar, the settings or a
 * captured dialog. Commands that open a modal dialog block until it closes, so the answer to the
 * dialog is always set up before the trigger. The program launcher is replaced while the "New..."
 * entry is tested.
 */
#include "ColumnFixture.h"
#include "mainwindow/widgets/WindowShutdown.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolButton>

using columntest::ColumnTest;

namespace {

// Searches depth first: an entry's own text is compared before its submenu is entered, and the
// first match wins. The text must match exactly, including "&" and the dots. Null if there is no
// such entry, so new callers should check it.
QAction* findEntry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction* inner = findEntry(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// Titles in menu bar order with their "&" kept, so the comparison also covers the access keys.
QStringList menuTitles(QMenuBar* bar)
{
    QStringList titles;
    for (QAction* action : bar->actions())
        titles.append(action->text());
    return titles;
}

// Answers the next modal widget and keeps its class name and text.
struct ModalAnswer {
    // Stays empty when no modal widget appears, so comparing it also proves that one was shown.
    QString type;
    // Filled only for a message box; for other dialogs it stays empty.
    QString text;
    // Call this before the trigger, since a modal dialog holds up the triggering code until it is
    // closed. The handler keeps a pointer to this object, so the object must still exist when the
    // dialog appears.
    void arm()
    {
        testsupport::actOnModals({[this](QWidget* modal) {
            type = QString::fromLatin1(modal->metaObject()->className());
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                text = box->text();
            modal->close();
        }});
    }
};

}  // namespace

TEST_F(ColumnTest, SixMenusWithTheirEntriesShortcutsAndStartStates)
{
    MainWindow* window = makeWindow(false);
    QMenuBar* bar = window->menuBar();
    EXPECT_EQ(menuTitles(bar), (QStringList{"&Project", "&View", "P&rocessing", "&Export", "&Tools", "&Help"}));

    // An empty name or shortcut is also a check: the action must then have none. An entry that
    // gains an object name or a key therefore needs its row changed.
    const struct {
        const char* menu;
        const char* text;
        const char* name;
        QKeySequence shortcut;
        bool checkable;
        bool enabled;
        bool visible;
    } entries[] = {
        {"ProjectMenu", "Folder Explorer", "", {}, false, true, true},
        {"ProjectMenu", "New...", "", {}, false, true, true},
        {"ProjectMenu", "Import...", "", {}, false, true, true},
        {"ProjectMenu", "Import SCT Sections to New Project...", "actionImportSctSections", {}, false, true, true},
        {"ProjectMenu", "Packager...", "actionProjectPackager", {}, false, true, true},
        {"ProjectMenu", "Rebuild index...", "", {}, false, true, true},
        {"ProjectMenu", "&Settings...", "", {}, false, true, true},
        {"ProjectMenu", "&Quit", "actionQuit", QKeySequence(Qt::CTRL | Qt::Key_Q), false, true, true},
        {"ViewMenu", "Prior Project", "", QKeySequence(Qt::Key_F6), false, false, true},
        {"ViewMenu", "Next Project", "", QKeySequence(Qt::Key_F7), false, false, true},
        {"ViewMenu", "&Profile", "", QKeySequence(Qt::CTRL | Qt::Key_P), true, true, true},
        {"ViewMenu", "&Section", "", QKeySequence(Qt::CTRL | Qt::Key_S), true, true, true},
        {"ViewMenu", "&Line Plot", "", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), true, true, true},
        {"ViewMenu", "Fit All &Sections", "", QKeySequence(Qt::Key_F2), false, true, true},
        {"ViewMenu", "Fit Current Section", "", QKeySequence(Qt::ALT | Qt::Key_F2), false, true, true},
        {"ViewMenu", "Previous Line", "", QKeySequence(Qt::Key_F3), false, true, true},
        {"ViewMenu", "Next Line", "", QKeySequence(Qt::Key_F4), false, true, true},
        {"ViewMenu", "Auto fit", "", {}, true, true, true},
        {"ViewMenu", "Show &LHS sidebar", "", {}, true, true, true},  // the workspace names it
        {"ProcessingMenu", "Reorder Lines...", "", {}, false, false, true},
        {"ProcessingMenu", "Line Directions...", "actionLineDirections", {}, false, false, true},
        {"ProcessingMenu", "DOI Analysis...", "ConductivityDoiAction", {}, false, false, true},
        {"ExportMenu", "Project Archive...", "actionExportProjectArchive", {}, false, false, true},
        {"ToolsMenu", "External Application...", "ExternalApplicationAction", {}, false, true, true},
        {"ToolsMenu", "Cursor Bridge", "", {}, true, true, true},
        {"ToolsMenu", "Tile diagnostics...", "", {}, false, true, true},
        {"HelpMenu", "Help", "actionOfflineHelp", {}, false, true, true},
        {"HelpMenu", "Online help", "actionOnlineHelp", {}, false, false, false},
        {"HelpMenu", "Contents", "", QKeySequence(Qt::Key_F1), false, true, true},
        {"HelpMenu", "Debug...", "actionDebug", {}, false, true, true},
        {"HelpMenu", "About Tessaron...", "", {}, false, true, true},
    };
    for (const auto& e : entries) {
        auto* menu = window->findChild<QMenu*>(QString::fromLatin1(e.menu));
        // Stops at a missing menu or entry, because the checks below use the pointer.
        ASSERT_TRUE(menu) << e.menu;
        QAction* action = findEntry(menu, QString::fromLatin1(e.text));
        ASSERT_TRUE(action) << e.text;
        EXPECT_EQ(action->objectName(), QString::fromLatin1(e.name)) << e.text;
        EXPECT_EQ(action->shortcut(), e.shortcut) << e.text;
        if (!e.shortcut.isEmpty()) {
            // With the default context the keys would work only while the main window is active,
            // not from floating view windows. Entries without a key are not checked for it.
            EXPECT_EQ(action->shortcutContext(), Qt::ApplicationShortcut) << e.text;
        }
        EXPECT_EQ(action->isCheckable(), e.checkable) << e.text;
        EXPECT_EQ(action->isEnabled(), e.enabled) << e.text;
        EXPECT_EQ(action->isVisible(), e.visible) << e.text;
    }
    QAction* autoFit = findEntry(window->findChild<QMenu*>(QStringLiteral("ViewMenu")), QStringLiteral("Auto fit"));
    EXPECT_FALSE(autoFit->isChecked());

    QStringList corner;
    // The order of the names is part of the check, and it follows the order of the child widgets.
    for (QToolButton* button : bar->cornerWidget(Qt::TopRightCorner)->findChildren<QToolButton*>())
        corner.append(button->objectName());
    EXPECT_EQ(corner, (QStringList{"TessaronMenuBarLeftPanels", "TessaronMenuBarRightPanels",
                                   "TessaronMenuBarClipboard", "TessaronMenuBarTheme"}));
}

TEST_F(ColumnTest, MenuEntriesReachTheirCommands)
{
    std::vector<QString> launched;
    // Records the arguments in place of starting a second program, and reports success so that the
    // command carries on as after a real start.
    mainwindow::WindowShutdown::setLauncher([&launched](const QString&, const QStringList& arguments) {
        launched.push_back(arguments.join(u' '));
        return true;
    });
    MainWindow* window = makeWindow(false);
    auto* project = window->findChild<QMenu*>(QStringLiteral("ProjectMenu"));
    findEntry(project, QStringLiteral("New..."))->trigger();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], QStringLiteral("--new"));
    // The replacement refers to the local `launched`, so it is taken out as soon as it has been
    // checked.
    mainwindow::WindowShutdown::setLauncher({});

    // Without a project archive the import explains itself and opens no dialog.
    ModalAnswer import;
    import.arm();
    findEntry(project, QStringLiteral("Import..."))->trigger();
    EXPECT_EQ(import.type, QStringLiteral("QMessageBox"));
    EXPECT_EQ(import.text, QStringLiteral("Open a saved project archive before importing data into the current project."));

    ModalAnswer debug;
    // Set up again for this dialog: each answer serves one modal widget.
    debug.arm();
    window->findChild<QAction*>(QStringLiteral("actionDebug"))->trigger();
    // The class name with its namespace shows that the right dialog opened, without needing its
    // header.
    EXPECT_EQ(debug.type, QStringLiteral("ui::DebugDialog"));

    // The log is emptied before each trigger, and the whole list is compared, so a second or a
    // wrong call fails too.
    fakes.log->calls.clear();
    findEntry(window->findChild<QMenu*>(QStringLiteral("ViewMenu")), QStringLiteral("Fit All &Sections"))->trigger();
    EXPECT_EQ(fakes.log->calls, QStringList{QStringLiteral("fitVisibleSections")});
    fakes.log->calls.clear();
    findEntry(window->findChild<QMenu*>(QStringLiteral("ViewMenu")), QStringLiteral("Fit Current Section"))->trigger();
    EXPECT_EQ(fakes.log->calls, QStringList{QStringLiteral("fitCurrentSection")});

    // The corner button and the menu entry are one switch.
    QAction* left = findEntry(window->findChild<QMenu*>(QStringLiteral("ViewMenu")), QStringLiteral("Show &LHS sidebar"));
    // `before` means "sidebar shown". If it was true, one click must leave the entry unchecked and
    // the panel collapsed, so leftPanelCollapsed() equals `before` after the click. Triggering the
    // entry then returns it to the start.
    const bool before = left->isChecked();
    window->findChild<QToolButton*>(QStringLiteral("TessaronMenuBarLeftPanels"))->click();
    EXPECT_EQ(left->isChecked(), !before);
    EXPECT_EQ(window->shellPanels().leftPanelCollapsed(), before);
    left->trigger();
    EXPECT_EQ(left->isChecked(), before);
}

TEST_F(ColumnTest, ClipboardMenuEntriesAndTheLightThemeSwitch)
{
    MainWindow* window = makeWindow(false);
    auto* menu = window->findChild<QToolButton*>(QStringLiteral("TessaronMenuBarClipboard"))->menu();
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->text());
    EXPECT_EQ(texts, (QStringList{"Main window (current view)", "Section", "Section aux legend", "Map", "Profile",
                                  "Profile legend", "Decay", "Section colourbar", "Map colourbar", "",
                                  "Light theme on copy"}));
    // The first four entries have nothing to copy in this window and must say so; the last two
    // succeed.
    const struct {
        const char* entry;
        const char* status;
    } copies[] = {
        {"Decay", "Unable to copy decay view"},
        {"Profile", "Unable to copy profile view"},
        {"Section aux legend", "No visible section auxiliary lines to copy"},
        {"Profile legend", "No visible profile lines to include in legend"},
        {"Main window (current view)", "Copied main window to clipboard"},
        {"Section", "Copied section view to clipboard"},
    };
    for (const auto& c : copies) {
        // Without this, a message left by the entry before could pass for the answer of one that
        // did nothing.
        window->statusBar()->clearMessage();
        findEntry(menu, QString::fromLatin1(c.entry))->trigger();
        EXPECT_EQ(window->statusBar()->currentMessage(), QString::fromLatin1(c.status)) << c.entry;
    }

    QAction* light = findEntry(menu, QStringLiteral("Light theme on copy"));
    EXPECT_FALSE(light->isChecked());
    light->trigger();
    EXPECT_TRUE(store().io().value(settings::Scope::Application, QStringLiteral("appearance/lightThemeOnCopy")).toBool());
    // Changed elsewhere: the menu shows it the next time it opens.
    store().io().setValue(settings::Scope::Application, QStringLiteral("appearance/lightThemeOnCopy"), false);
    EXPECT_TRUE(light->isChecked());
    // Emitting the signal runs what opening the menu would run, without a popup on the screen.
    emit menu->aboutToShow();
    EXPECT_FALSE(light->isChecked());
    // Updating the check mark must not write the old value back to the store.
    EXPECT_FALSE(store().io().value(settings::Scope::Application, QStringLiteral("appearance/lightThemeOnCopy")).toBool());
}

TEST_F(ColumnTest, PicturesOfTheMenus)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only when TESSARON_SCREENSHOT_DIR is set";
    MainWindow* window = makeWindow(true, QSize(1280, 720));
    testsupport::saveScreenshot(window->menuBar(), QStringLiteral("menubar-1280"));
    const char* menus[] = {"ProjectMenu", "ViewMenu", "ProcessingMenu", "ExportMenu", "ToolsMenu", "HelpMenu",
                           "TessaronClipboardMenu", "TessaronThemeMenu"};
    for (const char* name : menus) {
        auto* menu = window->findChild<QMenu*>(QString::fromLatin1(name));
        ASSERT_TRUE(menu) << name;
        // popup() returns at once, unlike exec(), so the test can go on to take the picture.
        menu->popup(window->mapToGlobal(QPoint(40, 30)));
        // Gives the menu time to be painted.
        QTest::qWait(60);
        testsupport::saveScreenshot(menu, QStringLiteral("menu-%1").arg(QString::fromLatin1(name)));
        menu->close();
    }
}

// Ctrl+Q closes the window through its usual close, from any widget of the window.
TEST_F(ColumnTest, CtrlQQuitsThroughTheWindowsClose)
{
    MainWindow* window = makeWindow(false);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A shortcut is matched against the active window, so the key press below needs this.
    window->activateWindow();
    QTest::qWait(50);
    bool refused = false;
    // Unsaved calculated fields are what makes the close ask.
    window->project().setCalculatedFieldsInMemory(true);
    // Escape refuses the question. The handler has to be in place before the key press, which does
    // not return until the dialog is gone.
    testsupport::actOnModals({[&refused](QWidget* modal) {
        refused = qobject_cast<QMessageBox*>(modal) != nullptr;
        QTest::keyClick(modal, Qt::Key_Escape);
    }});
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(refused) << "the close asked first";
    EXPECT_TRUE(window->isVisible()) << "a refused close keeps the window";
    // With no fields in memory the second close has nothing to ask, and no answer is set up for a
    // dialog.
    window->project().setCalculatedFieldsInMemory(false);
    // The dialog took the activation, so the window needs it back before the shortcut can work
    // again.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Set only around the second key press and removed right after it, so it does not carry over
    // to other tests in the same process.
    qputenv("TESSARON_FAST_SHUTDOWN", "0");
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    qunsetenv("TESSARON_FAST_SHUTDOWN");
    // The window may hide a little after the key press, hence a wait with a limit of 2 s and not a
    // single look.
    EXPECT_TRUE(QTest::qWaitFor([window] { return !window->isVisible(); }, 2000));
}
