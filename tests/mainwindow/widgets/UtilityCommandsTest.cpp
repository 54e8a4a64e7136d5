/*
 * Calls the window's utility and project dialog commands directly and checks the theme menu, the
 * help window, online help and the line summary export. The fixture swaps the restart launcher for
 * a recorder and clears it and the URL opener after each test, since both are static and outlive
 * the window. Modal dialogs open inside the command call, so a test arms its answers first, calls
 * the command, and reads what the answers recorded once it returns.
 */
#include "ColumnFixture.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/commands/ProjectDialogCommands.h"

#include "common/ModalSteps.h"
#include "core/DataModel.h"
#include "mainwindow/commands/UtilityCommands.h"
#include "ui/common/widgets/HelpWindow.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>

using columntest::ColumnTest;

namespace {

struct Launch {
    QString program;
    QStringList arguments;
};

// Answers the next message box and keeps its title and text.
struct BoxAnswer {
    QString title;
    QString text;
    // The handler writes into this object, which must therefore outlive the dialog. Title and text
    // stay empty if the modal that came up was not a message box.
    void arm()
    {
        testsupport::actOnModals({[this](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                title = box->windowTitle();
                text = box->text();
            }
            // Whatever the modal is, it is closed, as the command under test does not return while
            // it stands open.
            modal->close();
        }});
    }
};

class UtilityCommandsTest : public ColumnTest {
protected:
    void SetUp() override
    {
        ColumnTest::SetUp();
        // The launch result is read at the time of the call, so a test can set launchSucceeds
        // after SetUp().
        mainwindow::WindowShutdown::setLauncher([this](const QString& program, const QStringList& arguments) {
            launches.append({program, arguments});
            return launchSucceeds;
        });
    }
    void TearDown() override
    {
        mainwindow::WindowShutdown::setLauncher({});
        mainwindow::UtilityCommands::setUrlOpener({});
        // Removing a file that does not exist merely returns false, so no check is needed.
        QFile::remove(runnerPath());
        ColumnTest::TearDown();
    }
    // The path lies beside the running test program, independent of the working directory.
    static QString runnerPath() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fenwright")); }

    QList<Launch> launches;
    bool launchSucceeds = true;
};

TEST_F(UtilityCommandsTest, ThemeMenuChecksTheStoredChoiceAndStoresTheChosenOne)
{
    MainWindow* window = makeWindow(false);
    auto* menu = child<QMenu>(window, "TessaronThemeMenu");
    ASSERT_TRUE(menu);
    auto* button = child<QToolButton>(window, "TessaronMenuBarTheme");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->menu(), menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Fusion (System colours)"));

    // The index is the entry that must be checked. " Fusion_System " has to match entry 1 in spite
    // of its blanks, capitals and underscore; -1 equals no index, so "blue" must leave all four
    // entries unchecked.
    const struct {
        const char* stored;
        int checked;
    } cases[] = {{" Fusion_System ", 1}, {"blue", -1}, {"", 0}, {"DARK", 3}};
    for (const auto& c : cases) {
        store().io().setValue(settings::Scope::Application, QStringLiteral("appearance/tessaron/themeMode"),
                              QString::fromLatin1(c.stored));
        // The setting was written straight to the store, so the menu is brought into line by hand
        // before it is looked at.
        window->commandModules().utilityCommands().syncThemeMenu();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(actions[i]->isChecked(), i == c.checked) << c.stored << " entry " << i;
    }
    const char* values[] = {"system", "fusion-system", "light", "dark"};
    for (int i = 0; i < 4; ++i) {
        // Storing "LIGHT" before choosing the entry for "light" makes the stored text differ from
        // the expected one, so the comparison passes only if the trigger wrote it.
        store().io().setValue(settings::Scope::Application, QStringLiteral("appearance/tessaron/themeMode"),
                              QString::fromLatin1(values[i]).toUpper());
        actions[i]->trigger();
        EXPECT_EQ(store().io().value(settings::Scope::Application, QStringLiteral("appearance/tessaron/themeMode")).toString(),
                  QString::fromLatin1(values[i]));
    }
    // The loop ends on the dark theme; this puts the system theme back before the test ends.
    window->commandModules().utilityCommands().setThemeMode(QStringLiteral("system"));
}

TEST_F(UtilityCommandsTest, HelpWithoutTheManualWarnsAndKeepsNoWindow)
{
    MainWindow* window = makeWindow(false);
    BoxAnswer box;
    box.arm();
    window->commandModules().utilityCommands().showHelpWindow();
    EXPECT_EQ(box.title, QStringLiteral("Help"));
    EXPECT_FALSE(box.text.isEmpty());
    // An object handed to deleteLater() lives on until its event is handled. Delivering those
    // events now lets the search below see whether the window was really given up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<ui::HelpWindow*>(QStringLiteral("TessaronHelpWindow")), nullptr);

    // An open help window is shown again, never a second one.
    auto* open = new ui::HelpWindow(window);
    // The test made this window itself, as a child of the main window; both calls must find and
    // show it.
    window->commandModules().utilityCommands().showHelpWindow();
    window->commandModules().utilityCommands().showHelpWindow();
    EXPECT_EQ(window->findChildren<ui::HelpWindow*>().size(), 1);
    EXPECT_TRUE(open->isVisible());
    open->close();
}

TEST_F(UtilityCommandsTest, OnlineHelpOpensTheSecurePage)
{
    MainWindow* window = makeWindow(false);
    QList<QUrl> opened;
    mainwindow::UtilityCommands::setUrlOpener([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    window->commandModules().utilityCommands().openOnlineHelp();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(opened[0], mainwindow::UtilityCommands::onlineHelpUrl());

    // An opener that returns false stands for a system that could not open the page, which must
    // lead to a box naming the address.
    mainwindow::UtilityCommands::setUrlOpener([](const QUrl&) { return false; });
    BoxAnswer box;
    box.arm();
    window->commandModules().utilityCommands().openOnlineHelp();
    EXPECT_EQ(box.title, QStringLiteral("Online help"));
    EXPECT_EQ(box.text, QStringLiteral("Cannot open online help:\n%1").arg(mainwindow::UtilityCommands::onlineHelpUrl().toString()));
}

// Answers the save dialog with a path.
// The dialog reads its folder in the background and may put its initial name back into the
// name field at any event; the full path is typed and the dialog closed in one step.
void typeAndAccept(QFileDialog* dialog, const QString& path)
{
    // ASSERT_TRUE leaves only the function it stands in, and needs that function to return void.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setText(path);
    // done() goes past the checks in QFileDialog's accept(), among them the question about
    // replacing a file, so no second box comes up for a path that exists.
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
}

void answerSaveDialog(const QString& path)
{
    // The path is captured by value because the handler runs after this function has returned.
    testsupport::actOnModals({[path](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            typeAndAccept(dialog, path);
        } else {
            modal->close();
        }
    }});
}

QTableWidget* lineDetailsTable(MainWindow* window)
{
    // The table is a child of the window, which owns it; the object name is what the export can
    // find it by.
    auto* table = new QTableWidget(2, 2, window);
    table->setObjectName(QStringLiteral("LineDetailsTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Line No"), QStringLiteral("Min spacing (m)")});
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("1001")));
    table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("12.5")));
    // The comma in the value forces quoting in the CSV. The second cell of this row gets no item
    // at all, which must come out as an empty field.
    table->setItem(1, 0, new QTableWidgetItem(QStringLiteral("10,02")));
    table->hide();
    return table;
}

TEST_F(UtilityCommandsTest, LineSummaryIsWrittenWholeOrNotAtAll)
{
    MainWindow* window = makeWindow(false);
    lineDetailsTable(window);
    const QString path = QDir(projectFolder()).filePath(QStringLiteral("summary.csv"));
    // An earlier file stands at the path, so the export has to replace its contents, not add to
    // them.
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("old summary");
    earlier.close();
    answerSaveDialog(path);
    window->commandModules().projectDialogCommands().exportLineSummaryCsv();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Blanks in the headers become underscores, "10,02" is quoted, the cell without an item leaves
    // nothing after its comma, and no line end follows the last row.
    EXPECT_EQ(written.readAll(), QByteArray("Line_No,Min_spacing_(m)\n1001,12.5\n\"10,02\","));

    // A folder stands where the file must go: the save fails and says so, leaving the folder.
    const QString blocked = QDir(projectFolder()).filePath(QStringLiteral("blocked.csv"));
    // The inner folder gives the blocked path some content, whose survival is checked at the end.
    QDir().mkpath(QDir(blocked).filePath(QStringLiteral("inner")));
    QString title;
    QString text;
    // Two answers for two modals in turn: the save dialog first, then the box that reports the
    // failure.
    testsupport::actOnModals({[blocked](QWidget* modal) {
                                  if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                                      typeAndAccept(dialog, blocked);
                                  }
                              },
                              [&title, &text](QWidget* modal) {
                                  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                                      title = box->windowTitle();
                                      text = box->text();
                                  }
                                  modal->close();
                              }});
    window->commandModules().projectDialogCommands().exportLineSummaryCsv();
    EXPECT_EQ(title, QStringLiteral("Export Line Summary CSV"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Could not write file:\n"))) << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("blocked.csv"))) << qPrintable(text);
    EXPECT_TRUE(QFileInfo(QDir(blocked).filePath(QStringLiteral("inner"))).isDir());
}

}  // namespace
