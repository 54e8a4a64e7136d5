/*
 * Drives the whole drilling window: choosing files, mapping columns, loading in the background,
 * saving and opening JSON, and moving between its tabs. The window edits a draft made from the
 * model's configuration; only a load that validates, succeeds and is still current puts the draft
 * and its holes into the model. The fixture writes small CSV files, opens the window on its own
 * model and replaces file dialogs with prepared answers. A replaceable load function lets tests
 * hold, fail or stub a load, and `loadFinished` reports each outcome as true or false. Tear-down
 * must release held loads before the fixture's members go.
 */
#include "common/DamagedErsHeaders.h"
#include "common/MessageCapture.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "drilling/DrillingFixtures.h"
#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillingPanel.h"
#include "drilling/widgets/DrillingWindow.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/FileDialogsTestHook.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace core::drilling;
using ui::DrillingWindow;

// Two holes with every collar column filled; the expected "rows 2, accepted 2" and the model's two
// holes come from here.
const QByteArray kCollars = "Hole_ID,Easting,Northing,RL,Depth,Azimuth,Dip\n"
                            "DH1,1000,2000,300,100,0,60\n"
                            "DH2,1050,2000,301,80,90,70\n";
const QByteArray kSurveys = "Hole_ID,Depth,Azimuth,Dip\nDH1,0,0,60\nDH1,50,5,62\n";
// Cu_UnitCode carries the units for Cu_GV: the window takes "ppm" from its values when it suggests
// channels. The three rows belong to both holes, so none is left unmatched.
const QByteArray kLogs = "Hole_ID,From,To,Cu_GV,Cu_UnitCode,Lith\n"
                         "DH1,0,10,2.1,ppm,SST\n"
                         "DH1,10,20,3.5,ppm,SHL\n"
                         "DH2,0,5,1.2,ppm,SST\n";

// Answers the next file dialog with the path.
void answerFileDialog(const QString& path, QString* title = nullptr)
{
    // The answer is armed before the click that opens the dialog. `title` is kept as a raw pointer
    // and written when the dialog is asked for, so the caller's string has to live until then; the
    // tests wait for the result before they leave.
    ui::filedialogs::answerNextChooserForTests([path, title](ui::filedialogs::DialogMode, const QString& caption) {
        if (title)
            *title = caption;
        // An empty path answers with no files, as if the dialog had been cancelled.
        return path.isEmpty() ? QStringList() : QStringList{path};
    });
}

// Owns the files, the model and the window. `open` must run before the helpers that search the
// window, because they use the pointer it sets.
class DrillingWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        collars = drilltest::writeFile(dir.filePath(QStringLiteral("collars.csv")), kCollars);
        surveys = drilltest::writeFile(dir.filePath(QStringLiteral("surveys.csv")), kSurveys);
        logs = drilltest::writeFile(dir.filePath(QStringLiteral("logs.csv")), kLogs);
        model.setProjectFolder(dir.path());
        // Application settings outlast a single test, so a geometry stored by an earlier window is
        // removed before the next one opens.
        settings::AppSettings::instance().io().remove(settings::Scope::Application,
                                                     QStringLiteral("Drilling/windowGeometry"));
    }
    void TearDown() override
    {
        testsupport::disarmModalSteps();
        // The load function is shared by all windows, and a held one captures this fixture, so it
        // is reset for the tests that follow.
        DrillingWindow::setLoadFunction({});
        // A held load is let go so its thread ends before the next test.
        release.release(100);
        // This wait has no time limit and would never end with a load still blocked on the
        // semaphore, so the permits have to be released first. After it no worker can touch the
        // fixture's members.
        QThreadPool::globalInstance()->waitForDone();
    }

    // The keys are the program's field names, the values the headers in `kCollars`. The role is
    // left at its default, which is the collar role.
    Source collarSource() const
    {
        Source s;
        s.path = collars;
        s.fields = {{"holeId", "Hole_ID"}, {"east", "Easting"}, {"north", "Northing"}, {"rl", "RL"},
                    {"depth", "Depth"}, {"azimuth", "Azimuth"}, {"dip", "Dip"}};
        return s;
    }
    Source logSource(const QString& path) const
    {
        Source s;
        s.role = SourceRole::Log;
        s.path = path;
        // From and To together make this an interval log. One test replaces them with a single
        // "depth" to get a point log.
        s.fields = {{"holeId", "Hole_ID"}, {"from", "From"}, {"to", "To"}};
        Channel cu = drilltest::channel(QStringLiteral("Cu_GV"));
        cu.units = QStringLiteral("ppm");
        Channel lith = drilltest::channel(QStringLiteral("Lith"), false);
        s.channels = {cu, lith};
        return s;
    }
    Configuration fullConfiguration() const
    {
        Configuration c;
        c.sources = {collarSource(), logSource(logs)};
        return c;
    }

    // Sets the configuration first, so the new window starts from it. A second call destroys the
    // previous window, and widget pointers or references taken from that one must not be used
    // afterwards.
    DrillingWindow& open(const Configuration& configuration = {})
    {
        model.setConfiguration(configuration);
        window = std::make_unique<DrillingWindow>(&model);
        return *window;
    }
    template<typename T>
    T* find(const QString& name) const
    {
        return window->findChild<T*>(name);
    }
    QString statistics() const { return find<QPlainTextEdit>(QStringLiteral("DrillingStatistics"))->toPlainText(); }
    void clickLoad() { find<QPushButton>(QStringLiteral("DrillingLoadButton"))->click(); }
    // Returns the flag that `loadFinished` carries; a load that does not report within 10 seconds
    // also gives false.
    bool loadAndWait()
    {
        // Created before the click, because a draft that fails validation reports during the click
        // itself.
        QSignalSpy finished(window.get(), &DrillingWindow::loadFinished);
        clickLoad();
        // The count is looked at first: wait() only notices a new signal and would sit out its 10
        // seconds after one that has already come.
        return finished.count() > 0 || finished.wait(10000) ? finished.first().first().toBool() : false;
    }
    void clickButton(const QString& text)
    {
        // Buttons of tabs not shown (Drill Planning has its own "Remove selected") are skipped.
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == text && button->isVisibleTo(window.get())) {
                // Visibility is asked relative to the window, so this also works in tests that
                // never show it. The search stops at the first match.
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    void addFile(const QString& role, const QString& path, QString* title = nullptr)
    {
        // Armed first, since the click below may ask for the file straight away.
        answerFileDialog(path, title);
        // The role completes the button's object name: "Collar" gives DrillingAddCollar.
        find<QPushButton>(QStringLiteral("DrillingAdd%1").arg(role))->click();
    }
    QComboBox* mapping(const char* key) const
    {
        return find<QComboBox>(QStringLiteral("DrillingMapping_%1").arg(QLatin1String(key)));
    }
    QTableWidget* channelTable() const { return find<QTableWidget>(QStringLiteral("DrillingChannels")); }
    // Returns -1 for a field without a row. `channelType` passes the result straight on, so it
    // needs a field that is in the table.
    int channelRow(const QString& field) const
    {
        for (int row = 0; row < channelTable()->rowCount(); ++row)
            if (channelTable()->item(row, 0)->text() == field)
                return row;
        return -1;
    }
    QString channelType(const QString& field) const
    {
        return qobject_cast<QComboBox*>(channelTable()->cellWidget(channelRow(field), 2))->currentText();
    }
    // Holds loads until release is released; counts the calls.
    void holdLoads()
    {
        // The real load runs once a permit is available, so a held load still yields true results.
        // Capturing `this` ties the function to the fixture's lifetime, which is why tear-down
        // waits for the workers.
        DrillingWindow::setLoadFunction([this](const Configuration& c) {
            // Blocks the worker, not the user interface, so the test can inspect the window while
            // the load is pending.
            release.acquire();
            return core::drilling::load(c);
        });
    }

    QTemporaryDir dir;
    QString collars, surveys, logs;
    Model model;
    // Declared after the model, so it is destroyed before it.
    std::unique_ptr<DrillingWindow> window;
    // Starts without permits: the first acquire waits until a test, or tear-down, releases one.
    QSemaphore release;
};

TEST_F(DrillingWindowTest, TabsCloseAndTheDisplayTabsPanels)
{
    DrillingWindow& w = open();
    auto* tabs = find<QTabWidget>(QStringLiteral("DrillingTabs"));
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i)
        labels << tabs->tabText(i);
    EXPECT_EQ(labels, (QStringList{"Config", "Display", "Query", "Drill Planning"}));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Drilling"));
    EXPECT_EQ(w.windowModality(), Qt::NonModal);
    // In a dialog, Enter in a text field presses an auto-default button. With this off, finishing
    // an entry cannot start a load or remove a source.
    for (QPushButton* button : w.findChildren<QPushButton*>())
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();

    // The four view panels: titled, only the section one open, no Setup buttons.
    const QList<ui::DrillingPanel*> panels = w.findChildren<ui::DrillingPanel*>();
    ASSERT_EQ(panels.size(), 4);
    QStringList titles;
    for (ui::DrillingPanel* panel : panels) {
        titles << panel->toggleButton()->text();
        // Compares two booleans, so it demands both that the section panel is open and that the
        // other three are closed.
        EXPECT_EQ(panel->isExpanded(), panel->toggleButton()->text() == QStringLiteral("Section traces and logs"));
        // A Setup button may exist in the panel as long as it is hidden; only a visible one fails.
        for (QPushButton* button : panel->findChildren<QPushButton*>())
            EXPECT_FALSE(button->text() == QStringLiteral("Setup") && button->isVisibleTo(panel));
    }
    EXPECT_EQ(titles, (QStringList{"Plan Map collars", "Embedded Tilvane collars", "Line Context Map collars",
                                   "Section traces and logs"}));

    // A panel's setup request opens the sources panel and focuses the list without changing tab.
    w.show();
    QApplication::setActiveWindow(&w);
    tabs->setCurrentIndex(1);
    // The collapsible panel is reached from the list it contains, two parents up. The cast gives
    // nullptr if that nesting changes, which the assertion below reports.
    auto* sourcesPanel = qobject_cast<ui::CollapsiblePanel*>(find<QListWidget>(QStringLiteral("DrillingSources"))
                                                                ->parentWidget()
                                                                ->parentWidget());
    ASSERT_NE(sourcesPanel, nullptr);
    // Collapsed by hand, so the panel found open afterwards must have been opened by the request.
    sourcesPanel->setExpanded(false);
    emit panels.at(0)->setupRequested();
    EXPECT_TRUE(sourcesPanel->isExpanded());
    // The Display tab was chosen above, so index 1 shows that the request did not switch tabs.
    EXPECT_EQ(tabs->currentIndex(), 1);

    // Close hides the same window, edits intact.
    w.findChild<QLineEdit*>(QStringLiteral("DrillingTerrainPath"))->setText(QStringLiteral("/kept"));
    clickButton(QStringLiteral("Close"));
    EXPECT_FALSE(w.isVisible());
    w.show();
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("DrillingTerrainPath"))->text(), QStringLiteral("/kept"));
}

// These controls sit in a page that scrolls with the wheel. The configuration has a source, so the
// source editor is enabled; a disabled control would ignore the wheel anyway and show nothing.
TEST_F(DrillingWindowTest, TheWheelChangesNoSpinOrComboBoxEvenFocused)
{
    DrillingWindow& w = open(fullConfiguration());
    w.show();
    auto* header = find<QSpinBox>(QStringLiteral("DrillingHeaderRow"));
    auto* policy = find<QComboBox>(QStringLiteral("DrillingElevationPolicy"));
    header->setFocus();
    for (QWidget* target : std::initializer_list<QWidget*>{header, policy}) {
        // An angle of -120 is one notch downwards. By default Qt would step the spin box down from
        // 1 and move the combo box from its first entry to the next.
        QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    EXPECT_EQ(header->value(), 1);
    EXPECT_EQ(policy->currentIndex(), 0);
}

TEST_F(DrillingWindowTest, ACorruptStoredGeometryWarnsOnceAndTheNextHideStoresAValidOne)
{
    auto& io = settings::AppSettings::instance().io();
    // Bytes that restoreGeometry cannot read, stored before the window is opened so that showing
    // it meets them.
    io.setValue(settings::Scope::Application, QStringLiteral("Drilling/windowGeometry"), QByteArray("not geometry"));
    DrillingWindow& w = open();
    // Capturing starts before the first show, the moment at which the stored geometry is read.
    testsupport::MessageCapture capture;
    w.show();
    w.hide();
    // The second show must not warn again; by then the hide in between has stored the window's own
    // geometry.
    w.show();
    EXPECT_EQ(capture.count(QStringLiteral("Could not restore drilling window geometry.")), 1);
    w.hide();
    const QByteArray stored = io.value(settings::Scope::Application, QStringLiteral("Drilling/windowGeometry")).toByteArray();
    QWidget probe;
    // A plain widget serves as the judge: restoreGeometry returns false for bytes that
    // saveGeometry did not produce.
    EXPECT_TRUE(probe.restoreGeometry(stored));
}

TEST_F(DrillingWindowTest, AddedFilesTakeTheirDelimiterAndSuggestedMappings)
{
    // The upper-case extension is deliberate input: the Tab delimiter has to be chosen whatever
    // the letter case.
    const QString tsv = drilltest::writeFile(dir.filePath(QStringLiteral("holes.TSV")),
                                             "Hole_ID\tEasting\tNorthing\tRL\n"
                                             "DH1\t1000\t2000\t300\n");
    DrillingWindow& w = open();
    w.show();
    EXPECT_FALSE(find<QWidget>(QStringLiteral("DrillingSourceEditor"))->isEnabled());
    EXPECT_EQ(find<QLabel>(QStringLiteral("DrillingPreviewStatus"))->text(),
              QStringLiteral("Add a collar, survey or logging file to begin."));

    QString title;
    addFile(QStringLiteral("Collar"), tsv, &title);
    // The file is taken in through the event loop, so the test waits for the list entry before it
    // reads the editor.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QListWidget>(QStringLiteral("DrillingSources"))->count() == 1; }));
    EXPECT_EQ(title, QStringLiteral("Add Collar sources"));
    EXPECT_EQ(find<QListWidget>(QStringLiteral("DrillingSources"))->item(0)->text(), QStringLiteral("Collar: holes.TSV"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("DrillingDelimiter"))->currentText(), QStringLiteral("Tab"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("DrillingLogNullValue"))->text(), QStringLiteral("-999.25"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("DrillingDefaultDip"))->text(), QStringLiteral("90"));
    EXPECT_EQ(mapping("holeId")->currentText(), QStringLiteral("Hole_ID"));
    EXPECT_EQ(mapping("east")->currentText(), QStringLiteral("Easting"));
    EXPECT_EQ(mapping("north")->currentText(), QStringLiteral("Northing"));
    EXPECT_EQ(mapping("rl")->currentText(), QStringLiteral("RL"));
    // The file has no depth column, so there is nothing to suggest and the field stays unmapped.
    EXPECT_EQ(mapping("depth")->currentText(), QStringLiteral("(not mapped)"));
    EXPECT_EQ(find<QTableWidget>(QStringLiteral("DrillingPreview"))->rowCount(), 1);
    // Channels belong to logs, so the table is hidden while a collar source is selected.
    EXPECT_FALSE(channelTable()->isVisibleTo(&w));

    // A .csv takes a comma; the log's channels are typed from the preview, Cu_GV takes its units.
    addFile(QStringLiteral("Survey"), surveys);
    // Each added file is waited for before the next dialog answer is armed, so two answers are
    // never pending together.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QListWidget>(QStringLiteral("DrillingSources"))->count() == 2; }));
    addFile(QStringLiteral("Log"), logs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QListWidget>(QStringLiteral("DrillingSources"))->count() == 3; }));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("DrillingDelimiter"))->currentText(), QStringLiteral("Comma (,)"));
    EXPECT_TRUE(channelTable()->isVisibleTo(&w));
    EXPECT_EQ(mapping("from")->currentText(), QStringLiteral("From"));
    EXPECT_EQ(mapping("to")->currentText(), QStringLiteral("To"));
    ASSERT_GE(channelRow(QStringLiteral("Cu_GV")), 0);
    // The units come from the cells of Cu_UnitCode, the column paired with Cu_GV, and not from the
    // header text.
    EXPECT_EQ(channelTable()->item(channelRow(QStringLiteral("Cu_GV")), 3)->text(), QStringLiteral("ppm"));
    EXPECT_EQ(channelType(QStringLiteral("Cu_GV")), QStringLiteral("Numeric"));
    EXPECT_EQ(channelType(QStringLiteral("Lith")), QStringLiteral("Text / code"));
    // Suggested channels start unchecked. The user has to choose what to load, and a log with none
    // checked is refused by the validation.
    EXPECT_EQ(channelTable()->item(channelRow(QStringLiteral("Cu_GV")), 0)->checkState(), Qt::Unchecked);
    channelTable()->item(channelRow(QStringLiteral("Cu_GV")), 0)->setCheckState(Qt::Checked);
    w.resize(1080, 1500);
    testsupport::saveScreenshot(&w, QStringLiteral("drilling-window-config"));

    // Removing every source leaves the editor disabled with its first words.
    clickButton(QStringLiteral("Remove selected"));
    // Another source is selected after each removal, so the same button can be pressed again until
    // the list is empty.
    clickButton(QStringLiteral("Remove selected"));
    clickButton(QStringLiteral("Remove selected"));
    EXPECT_EQ(find<QListWidget>(QStringLiteral("DrillingSources"))->count(), 0);
    EXPECT_FALSE(find<QWidget>(QStringLiteral("DrillingSourceEditor"))->isEnabled());
    EXPECT_EQ(find<QLabel>(QStringLiteral("DrillingPreviewStatus"))->text(),
              QStringLiteral("Add a collar, survey or logging file to begin."));
}

TEST_F(DrillingWindowTest, MappingSuggestionsPreferEarlierCandidatesThenEarlierHeaders)
{
    using ui::drillingconfig::suggestMappingHeader;
    // Each target has an ordered list of accepted names. For "holeId" the headers "Hole" and "ID"
    // give "ID" although "Hole" stands first, because the candidate's rank decides before the
    // header's position. "Inclination" is not a candidate for "dip", so the result is empty.
    struct Case {
        const char* target;
        QStringList headers;
        const char* expected;
    } cases[] = {
        {"holeId", {"Hole_ID", "Easting"}, "Hole_ID"},
        {"holeId", {"Hole", "ID"}, "ID"},
        {"east", {"X", "Easting"}, "Easting"},
        {"north", {"Y", "NORTHING"}, "NORTHING"},
        {"rl", {"Z", "Nat RL"}, "Nat RL"},
        {"depth", {"EOH", "Max_Depth"}, "Max_Depth"},
        {"from", {"Depth", "Depth_From"}, "Depth_From"},
        {"to", {"depth to"}, "depth to"},
        {"dip", {"Inclination"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(suggestMappingHeader(QLatin1String(c.target), c.headers), QLatin1String(c.expected)) << c.target;
    // Outer spaces and letter case are ignored in the search, and the header's own spelling is
    // returned, since that is what a mapping has to store.
    EXPECT_EQ(ui::drillingconfig::findHeader(QStringLiteral(" depth "), {"Hole", "DEPTH"}), QStringLiteral("DEPTH"));
    // 7 is not a known role; it yields an empty list instead of a failure.
    EXPECT_TRUE(ui::drillingconfig::requiredMappingsForRole(7).isEmpty());
    double value = 0.0;
    // A comma is not accepted as the decimal separator, and "inf" parses as a number but is not
    // finite. Spaces around a number and exponents are fine, so " 1e3 " gives 1000.
    EXPECT_FALSE(ui::drillingconfig::parseFiniteNumber(QStringLiteral("1,5"), &value));
    EXPECT_FALSE(ui::drillingconfig::parseFiniteNumber(QStringLiteral("inf"), &value));
    EXPECT_TRUE(ui::drillingconfig::parseFiniteNumber(QStringLiteral(" 1e3 "), &value));
    EXPECT_EQ(value, 1000.0);
}

TEST_F(DrillingWindowTest, StoredMappingsAreShownAsStoredWithoutSuggestions)
{
    // One stored mapping switches suggestions off; "Depth" takes the header's spelling; a column
    // the file lacks shows as missing.
    Source collar;
    collar.path = drilltest::writeFile(dir.filePath(QStringLiteral("c.csv")), "Hole_ID,Easting,Northing,depth\nA,1,2,3\n");
    // "Depth" differs from the header "depth" only in case, so it matches. "Elev" matches nothing
    // and must stay visible, not be dropped.
    collar.fields = {{"depth", "Depth"}, {"rl", "Elev"}};
    Configuration c;
    c.sources = {collar};
    open(c);
    // Hole_ID is in the file and would be suggested for a new source, but this source already has
    // stored mappings.
    EXPECT_EQ(mapping("holeId")->currentText(), QStringLiteral("(not mapped)"));
    EXPECT_EQ(mapping("depth")->currentText(), QStringLiteral("depth"));
    EXPECT_EQ(mapping("rl")->currentText(), QStringLiteral("Missing: Elev"));
    // Fills in the remaining required mappings by hand, so the load can only complain about the
    // missing Elev column.
    mapping("holeId")->setCurrentIndex(mapping("holeId")->findText(QStringLiteral("Hole_ID")));
    mapping("east")->setCurrentIndex(mapping("east")->findText(QStringLiteral("Easting")));
    mapping("north")->setCurrentIndex(mapping("north")->findText(QStringLiteral("Northing")));
    EXPECT_FALSE(loadAndWait());
    EXPECT_EQ(statistics(),
              QStringLiteral("Error: %1: Mapped field 'Elev' is not present in the header.").arg(collar.path));
}

TEST_F(DrillingWindowTest, ChangeFileKeepsTheMappingsAndShowsWhatTheNewFileLacks)
{
    open(fullConfiguration());
    // Differs from the original file in one header: X in place of Easting.
    const QString other = drilltest::writeFile(dir.filePath(QStringLiteral("other.csv")),
                                               "Hole_ID,X,Northing,RL,Depth,Azimuth,Dip\nDH1,1,2,3,4,5,6\n");
    QString title;
    answerFileDialog(other, &title);
    find<QPushButton>(QStringLiteral("DrillingRelinkSource"))->click();
    // The full path is in the list entry's tooltip, so that is where the replacement shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QListWidget>(QStringLiteral("DrillingSources"))->item(0)->toolTip() == other; }));
    EXPECT_EQ(title, QStringLiteral("Replace drilling source (keep mapping)"));
    // The old mapping is kept and marked. Nothing new is suggested in its place, so the user sees
    // what the new file lacks.
    EXPECT_EQ(mapping("east")->currentText(), QStringLiteral("Missing: Easting"));
    EXPECT_EQ(mapping("north")->currentText(), QStringLiteral("Northing"));
    EXPECT_FALSE(loadAndWait());
    EXPECT_EQ(statistics(), QStringLiteral("Error: %1: Mapped field 'Easting' is not present in the header.").arg(other));
}

TEST_F(DrillingWindowTest, APointLogStoresItsColumnUnderDepth)
{
    Configuration c = fullConfiguration();
    // A stored "depth" without a "to" describes samples at points instead of intervals.
    c.sources[1].fields = {{"holeId", "Hole_ID"}, {"depth", "From"}};
    open(c);
    find<QListWidget>(QStringLiteral("DrillingSources"))->setCurrentRow(1);
    // The log editor has no separate depth control, so the stored "depth" column is shown under
    // "from" and "to" stays unmapped.
    EXPECT_EQ(mapping("from")->currentText(), QStringLiteral("From"));
    EXPECT_EQ(mapping("to")->currentText(), QStringLiteral("(not mapped)"));
    EXPECT_TRUE(loadAndWait()) << statistics().toStdString();
    const QMap<QString, QString> stored = model.configuration().sources.at(1).fields;
    // The load must turn it back: with "to" unmapped, the column is stored as "depth" and no
    // "from" key appears.
    EXPECT_EQ(stored, (QMap<QString, QString>{{"holeId", "Hole_ID"}, {"depth", "From"}}));
}

// The header row counts physical lines from 1, blank ones included. With two blank lines in front,
// the header is row 3; row 2 of the second file is blank and refused rather than skipped. "ID" and
// "id" clash because case is ignored.
TEST_F(DrillingWindowTest, PreviewHeaderRowsAndTheirFailures)
{
    struct Case {
        QByteArray text;
        int headerRow;
        QString status;  // empty: the preview reads
    } cases[] = {
        {"\n\nHole_ID,Easting\nA,1\n", 3, {}},
        {"Hole_ID,Easting\n\nA,1\n", 2, "The selected physical header row is blank."},
        {"ID,id\nA,1\n", 1, "Headers must be non-empty and unique (ignoring case)."},
        {"Hole_ID,Easting\n", 5, "Header row is beyond the end of the file."},
    };
    // Gives each case its own file name, so no case reads a file written for another.
    int n = 0;
    for (const Case& c : cases) {
        Source source;
        source.path = drilltest::writeFile(dir.filePath(QStringLiteral("p%1.csv").arg(n++)), c.text);
        source.headerRow = c.headerRow;
        Configuration configuration;
        configuration.sources = {source};
        // The preview of the first source is read while the window is being built, so the status
        // can be checked at once.
        open(configuration);
        const QString status = find<QLabel>(QStringLiteral("DrillingPreviewStatus"))->text();
        if (c.status.isEmpty()) {
            EXPECT_TRUE(status.startsWith(QStringLiteral("Bounded preview"))) << status.toStdString();
            EXPECT_EQ(mapping("holeId")->currentText(), QStringLiteral("Hole_ID"));
        } else {
            EXPECT_EQ(status, QStringLiteral("%1: %2").arg(source.path, c.status));
        }
    }
}

// One cell that is not a number makes a column text: Mixed holds 1.5, an empty cell and "n/a".
// Empty cells decide nothing, so Blank, which has no values at all, stays numeric.
TEST_F(DrillingWindowTest, ChannelTypesComeFromThePreviewCells)
{
    const QString path = drilltest::writeFile(dir.filePath(QStringLiteral("types.csv")),
                                              "Hole_ID,From,To,Mixed,Blank\nA,0,1,1.5,\nA,1,2,,\nA,2,3,n/a,\n");
    Configuration c;
    c.sources = {collarSource(), logSource(path)};
    // Stored channels would bring their own types; without them the window has to derive the types
    // from the preview.
    c.sources[1].channels.clear();
    open(c);
    find<QListWidget>(QStringLiteral("DrillingSources"))->setCurrentRow(1);
    EXPECT_EQ(channelType(QStringLiteral("Mixed")), QStringLiteral("Text / code"));
    EXPECT_EQ(channelType(QStringLiteral("Blank")), QStringLiteral("Numeric"));
}

TEST_F(DrillingWindowTest, ANumberThatDoesNotConvertKeepsTheSourceAndTakesTheFocus)
{
    DrillingWindow& w = open(fullConfiguration());
    w.show();
    // Keyboard focus is only given in an active window, so without this the hasFocus check at the
    // end could not succeed.
    QApplication::setActiveWindow(&w);
    auto* dip = find<QLineEdit>(QStringLiteral("DrillingDefaultDip"));
    // An empty text is not a number, so the editor cannot be stored in its source.
    dip->setText(QString());
    find<QListWidget>(QStringLiteral("DrillingSources"))->setCurrentRow(1);
    // The selection returns to the source with the bad number. Moving on would show another
    // source's values over an entry that was never saved.
    EXPECT_EQ(find<QListWidget>(QStringLiteral("DrillingSources"))->currentRow(), 0);
    EXPECT_EQ(statistics(), QStringLiteral("Error: Default dip must be a finite number (use '.' as decimal separator)."));
    EXPECT_TRUE(dip->hasFocus());
}

TEST_F(DrillingWindowTest, ValidationMessagesInOrder)
{
    // Each case alters one thing in a configuration that is otherwise valid, so the message can be
    // traced to that change. In the log cases "%2" stands for the log file's path.
    struct Case {
        const char* name;
        std::function<void(Configuration&)> change;
        QString error;  // "%1" is the first source's path; empty: valid
    };
    const QString dipError = QStringLiteral("%1: Dip must be -90 to 90 degrees from horizontal, or 0 to 180 degrees from vertical.");
    const QString formatError =
        QStringLiteral("%1: Invalid format, null sentinel or orientation default (azimuth must be 0 to 360 degrees).");
    const Case cases[] = {
        {"dip 120 from horizontal", [](Configuration& c) { c.sources[0].defaultDip = 120; }, dipError},
        {"dip 120 from vertical",
         [](Configuration& c) {
             // 120 is outside -90 to 90 but inside 0 to 180, so the same number is accepted once
             // the dip is measured from vertical.
             c.sources[0].defaultDip = 120;
             c.sources[0].dipConvention = DipConvention::FromVertical;
         },
         {}},
        {"dip -90", [](Configuration& c) { c.sources[0].defaultDip = -90; }, {}},
        {"dip 180 from vertical",
         [](Configuration& c) {
             c.sources[0].defaultDip = 180;
             c.sources[0].dipConvention = DipConvention::FromVertical;
         },
         {}},
        {"azimuth 360", [](Configuration& c) { c.sources[0].defaultAzimuth = 360; }, {}},
        {"azimuth 360.5", [](Configuration& c) { c.sources[0].defaultAzimuth = 360.5; }, formatError},
        {"survey only",
         [this](Configuration& c) {
             Source survey;
             survey.role = SourceRole::Survey;
             survey.path = surveys;
             survey.fields = {{"holeId", "Hole_ID"}, {"depth", "Depth"}, {"azimuth", "Azimuth"}, {"dip", "Dip"}};
             // Replaces all sources. Survey rows on their own have no collar to be joined to.
             c.sources = {survey};
         },
         QStringLiteral("Add a collar source: survey and log rows are joined by hole ID.")},
        {"no sources", [](Configuration& c) { c.sources.clear(); }, {}},
        {"no channel checked",
         [](Configuration& c) {
             for (Channel& channel : c.sources[1].channels)
                 channel.enabled = false;
         },
         QStringLiteral("%2: Select at least one log channel using the field checkboxes.")},
        {"disabled width 0",
         [](Configuration& c) {
             // The channel is disabled, yet its width is still checked: a stored bad value is
             // refused even when it would not be loaded.
             c.sources[1].channels[1].enabled = false;
             c.sources[1].channels[1].width = 0;
         },
         QStringLiteral("%2: Channel 'Lith' has an invalid range or non-positive width.")},
        {"text leftCurve", [](Configuration& c) { c.sources[1].channels[1].style = ChannelStyle::LeftCurve; },
         QStringLiteral("%2: Text channel 'Lith' supports colour bars only; disable log10 and manual numeric range.")},
        {"manual range reversed",
         [](Configuration& c) {
             // The minimum of 5 lies above the maximum of 1. The limits matter because the manual
             // range is switched on.
             c.sources[1].channels[0].manualRange = true;
             c.sources[1].channels[0].minimum = 5;
             c.sources[1].channels[0].maximum = 1;
         },
         QStringLiteral("%2: Channel 'Cu_GV': manual minimum must be less than maximum.")},
        {"missing required mapping", [](Configuration& c) { c.sources[0].fields.remove(QStringLiteral("east")); },
         QStringLiteral("%1: Required mapping 'east' is not selected.")},
        {"terrain policy without a file", [](Configuration& c) { c.elevationPolicy = ElevationPolicy::Terrain; },
         QStringLiteral("Choose an existing terrain raster for the selected elevation policy.")},
    };
    for (const Case& c : cases) {
        Configuration configuration = fullConfiguration();
        c.change(configuration);
        open(configuration);
        // A stub that succeeds with no holes, so a valid draft is judged by the validation alone
        // and not by the contents of the files.
        DrillingWindow::setLoadFunction([](const Configuration&) { return LoadResult(); });
        QSignalSpy finished(window.get(), &DrillingWindow::loadFinished);
        clickLoad();
        if (c.error.isEmpty()) {
            // A valid draft starts a background load, so its answer needs the event loop. A
            // refused draft answers during the click and is checked without waiting.
            EXPECT_TRUE(finished.wait(5000)) << c.name;
            EXPECT_TRUE(finished.first().first().toBool()) << c.name << statistics().toStdString();
        } else {
            ASSERT_EQ(finished.count(), 1) << c.name;  // no task: the answer comes at once
            EXPECT_FALSE(finished.first().first().toBool());
            // replace() changes the string it is called on, so the expected text is built from a
            // copy and the constant case stays intact.
            EXPECT_EQ(statistics(), QStringLiteral("Error: ") + QString(c.error).replace(QStringLiteral("%1"), collars)
                                                                     .replace(QStringLiteral("%2"), logs))
                << c.name;
        }
    }
}

TEST_F(DrillingWindowTest, ALoadRunsInTheBackgroundAndReportsEachSource)
{
    DrillingWindow& w = open(fullConfiguration());
    w.show();
    // The load is held so that the busy state below lasts until the test has read it.
    holdLoads();
    QSignalSpy finished(&w, &DrillingWindow::loadFinished);
    clickLoad();
    auto* load = find<QPushButton>(QStringLiteral("DrillingLoadButton"));
    EXPECT_EQ(load->text(), QStringLiteral("Loading..."));
    EXPECT_EQ(statistics(), QStringLiteral("Loading drilling sources in the background..."));
    // Everything that would alter the draft or start a second job is locked while the load runs.
    for (const char* name : {"DrillingLoadButton", "DrillingOpenJson", "DrillingSaveJson", "DrillingElevationPolicy",
                             "DrillingTerrainPath", "DrillingTerrainBrowse", "DrillingSources"})
        EXPECT_FALSE(find<QWidget>(QLatin1String(name))->isEnabled()) << name;
    // This button only emits a request and does not touch the draft itself, so it stays usable
    // during a load.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("DrillingProjectDem"))->isEnabled());
    QSignalSpy dem(&w, &DrillingWindow::projectDemRequested);
    find<QPushButton>(QStringLiteral("DrillingProjectDem"))->click();
    EXPECT_EQ(dem.count(), 1);

    // A second Load while one runs does nothing.
    w.startLoad();
    // One permit lets exactly one load through.
    release.release();
    ASSERT_TRUE(finished.wait(10000));
    QTest::qWait(50);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(model.holes().size(), 2);
    EXPECT_EQ(load->text(), QStringLiteral("Load"));
    const QStringList lines = statistics().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), model.loadResult().summary());
    // The two collar rows. After the summary, the report has one line for each source in the order
    // of the configuration, so the log file with its three rows follows.
    EXPECT_EQ(lines.at(1), QStringLiteral("%1: rows 2, accepted 2, rejected 0, unmatched 0, nulls 0").arg(collars));
    EXPECT_TRUE(lines.at(2).startsWith(logs + QStringLiteral(": rows 3, accepted 3"))) << lines.at(2).toStdString();
    w.resize(1080, 1500);
    testsupport::saveScreenshot(&w, QStringLiteral("drilling-window-loaded"));
}

TEST_F(DrillingWindowTest, AFailedOrThrowingLoadKeepsThePreviousHoles)
{
    DrillingWindow& w = open(fullConfiguration());
    // A real load first: the test needs holes that a failed load could lose.
    ASSERT_TRUE(loadAndWait());
    ASSERT_EQ(model.holes().size(), 2);
    // The revision would move if the model were written at all, even with equal contents, so it is
    // a stricter check than the number of holes.
    const qint64 revision = model.revision();

    // A load can fail by returning an error text or by throwing. Both have to end in the same
    // message and hand the button back; an exception must not escape from the worker.
    struct Case {
        DrillingWindow::LoadFunction function;
        QString reason;
    } cases[] = {
        {[](const Configuration&) {
             LoadResult r;
             r.error = QStringLiteral("disk gone");
             return r;
         },
         QStringLiteral("disk gone")},
        {[](const Configuration&) -> LoadResult { throw std::runtime_error("reader exploded"); },
         QStringLiteral("reader exploded")},
    };
    for (const Case& c : cases) {
        DrillingWindow::setLoadFunction(c.function);
        EXPECT_FALSE(loadAndWait());
        // Only the beginning is compared, because further diagnostics may follow the reason.
        EXPECT_TRUE(statistics().startsWith(
            QStringLiteral("Error: Load failed; previous drilling data retained.\n") + c.reason))
            << statistics().toStdString();
        EXPECT_EQ(find<QPushButton>(QStringLiteral("DrillingLoadButton"))->text(), QStringLiteral("Load"));
        EXPECT_EQ(model.holes().size(), 2);
        EXPECT_EQ(model.revision(), revision);
    }
    w.resize(1080, 1500);
    testsupport::saveScreenshot(&w, QStringLiteral("drilling-window-load-error"));
}

// A terrain the load refuses is said once in the window: as the failure, not again among the
// counts and the diagnostics.
TEST_F(DrillingWindowTest, ATerrainRefusalIsSaidOnce)
{
    QString terrain;
    for (const testsupport::ErsCase& c : testsupport::damagedErsCases())
        if (QLatin1String(c.name) == QLatin1String("data file a cell short"))
            terrain = testsupport::writeErsCase(dir.filePath(QStringLiteral("terrain")), QStringLiteral("dem"), c);
    // The case is looked up by its name. If that name is no longer in the list, the path stays
    // empty and the test stops here instead of loading without a terrain.
    ASSERT_FALSE(terrain.isEmpty());
    Configuration configuration = fullConfiguration();
    configuration.elevationPolicy = ElevationPolicy::Terrain;
    configuration.terrainPath = terrain;
    open(configuration);
    EXPECT_FALSE(loadAndWait());
    const QString text = statistics();
    const QString refusal = terrain + QStringLiteral(": terrain refused: ");
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error: Load failed; previous drilling data retained.\n") + refusal))
        << text.toStdString();
    // The refusal is part of the load's error and could also turn up in its diagnostics; it must
    // appear once.
    EXPECT_EQ(text.count(refusal), 1) << text.toStdString();
    // The colon matters: the headline reads "Load failed;", so this looks for a second,
    // differently worded report of the same failure.
    EXPECT_FALSE(text.contains(QStringLiteral("Load failed: "))) << text.toStdString();
    // The counts are still shown after a refusal: 2 collar rows and 3 log rows make the 5.
    EXPECT_TRUE(text.contains(QStringLiteral("holes; 5 rows:"))) << text.toStdString();
    auto* shown = find<QPlainTextEdit>(QStringLiteral("DrillingStatistics"));
    shown->resize(900, 160);
    testsupport::saveScreenshot(shown, QStringLiteral("drilling-window-terrain-refused"));
}

TEST_F(DrillingWindowTest, AProjectSwitchDuringALoadDropsItsResultSilently)
{
    DrillingWindow& w = open(fullConfiguration());
    holdLoads();
    QSignalSpy finished(&w, &DrillingWindow::loadFinished);
    clickLoad();
    QTemporaryDir other;
    // Switching the project while the load is held gives the load up at once, so the button reads
    // "Load" again before the worker has ended.
    model.setProjectFolder(other.path());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("DrillingLoadButton"))->text(), QStringLiteral("Load"));
    // Read before the worker is released. If the text is the same at the end, the late result
    // added nothing to it.
    const QString afterSwitch = statistics();
    release.release();
    ASSERT_TRUE(finished.wait(10000));
    // The signal still comes, with false, so whoever waits for the end of the load is not left
    // hanging.
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(model.holes().isEmpty());
    EXPECT_EQ(statistics(), afterSwitch);

    // A display change while a load runs makes its result stale.
    open(fullConfiguration());
    holdLoads();
    // The spy is put on the new window. `w` referred to the one that `open` has just replaced and
    // is no longer valid.
    QSignalSpy stale(window.get(), &DrillingWindow::loadFinished);
    clickLoad();
    Configuration changed = model.configuration();
    // A mere display setting, which does not affect the files read. It still counts as a change,
    // because applying the finished load would overwrite it with the older configuration.
    changed.showMap = !changed.showMap;
    model.setConfiguration(changed);
    release.release();
    ASSERT_TRUE(stale.wait(10000));
    EXPECT_FALSE(stale.first().first().toBool());
    // Unlike after a project switch, the user is told here, since the window still shows the same
    // project and a new Load is needed.
    EXPECT_EQ(statistics(), QStringLiteral("Load result ignored because the project or configuration changed. Previous "
                                           "drilling data was retained; click Load again."));
}

TEST_F(DrillingWindowTest, ADestroyedModelDisablesTheWindowAndIgnoresItsLoad)
{
    // A separate model instead of the fixture's, because it has to be destroyed while the window
    // and its load are alive.
    auto owned = std::make_unique<Model>();
    owned->setProjectFolder(dir.path());
    owned->setConfiguration(fullConfiguration());
    DrillingWindow w(owned.get());
    holdLoads();
    QSignalSpy finished(&w, &DrillingWindow::loadFinished);
    w.startLoad();
    // The worker is still blocked at this point, so its result arrives when there is no model left
    // to take it.
    owned.reset();
    EXPECT_FALSE(w.isEnabled());
    EXPECT_EQ(w.findChild<QPushButton*>(QStringLiteral("DrillingLoadButton"))->text(), QStringLiteral("Load"));
    release.release();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.first().first().toBool());
}

TEST_F(DrillingWindowTest, SaveJsonWritesTheDraftAndKeepsDisplayStylesOfTheSameFileOnly)
{
    // Two log files with a channel of one field; the Display tab restyles only the first.
    const QString logs2 = drilltest::writeFile(dir.filePath(QStringLiteral("logs2.csv")),
                                               "Hole_ID,From,To,Cu_GV,Cu_UnitCode,Lith\nDH2,50,60,1.0,ppm,SST\n");
    Configuration c = fullConfiguration();
    // Both log files contain a Cu_GV column, so a style matched by field name alone would spread
    // from one to the other.
    c.sources.append(logSource(logs2));
    DrillingWindow& w = open(c);
    ASSERT_TRUE(loadAndWait()) << statistics().toStdString();
    // Changed through the model after the load, as the Display tab does; the window's draft on the
    // Config tab has no control for these values.
    Configuration styled = model.configuration();
    styled.sources[1].channels[0].style = ChannelStyle::LeftCurve;
    styled.sources[1].channels[0].width = 20;
    model.setConfiguration(styled);
    const Configuration before = model.configuration();

    const QString target = dir.filePath(QStringLiteral("saved.json"));
    QString title;
    answerFileDialog(target, &title);
    clickButton(QStringLiteral("Save JSON..."));
    // Saving goes through the dialog and the event loop, so the file may not exist when the click
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(target); }, 5000));
    EXPECT_EQ(title, QStringLiteral("Save drilling JSON"));
    EXPECT_EQ(statistics(), QStringLiteral("Saved %1. Source data files were not modified. Draft mappings become active "
                                           "only after a successful Load.")
                                .arg(target));
    // Saving is no load: the draft goes to the file and the model keeps its active configuration.
    EXPECT_EQ(model.configuration(), before);
    // Read back with a model of its own, so the check covers what was written and not what is in
    // memory.
    Model reread;
    ASSERT_TRUE(reread.loadConfigurationJson(target));
    EXPECT_EQ(reread.configuration().sources.at(1).channels.at(0).style, ChannelStyle::LeftCurve);
    EXPECT_EQ(reread.configuration().sources.at(1).channels.at(0).width, 20.0);
    // The second file keeps the default style, so styles are matched by the source's path and not
    // only by the field.
    EXPECT_EQ(reread.configuration().sources.at(2).channels.at(0).style, ChannelStyle::Colour);

    // An invalid draft opens no dialog.
    find<QLineEdit>(QStringLiteral("DrillingDefaultAzimuth"))->setText(QStringLiteral("x"));
    bool dialogShown = false;
    // Would notice a dialog and close it, so a failure shows as a failed check and does not block
    // the test. Tear-down disarms the handler.
    testsupport::onModals([&](QWidget* modal) {
        dialogShown = true;
        modal->close();
        return true;
    });
    clickButton(QStringLiteral("Save JSON..."));
    // Gives a dialog opened through the event loop time to appear before its absence is checked.
    QTest::qWait(50);
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(statistics(), QStringLiteral("Error: Default azimuth must be a finite number (use '.' as decimal separator)."));
    (void)w;
}

TEST_F(DrillingWindowTest, OpenJsonOfAnotherVersionKeepsTheDraftAndAGoodOneReplacesIt)
{
    open(fullConfiguration());
    // The version is the only content, so the refusal cannot have another cause.
    const QString bad = drilltest::writeFile(dir.filePath(QStringLiteral("v2.json")), R"({"version": 2})");
    answerFileDialog(bad);
    clickButton(QStringLiteral("Open JSON..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statistics().startsWith(QStringLiteral("Error")); }, 5000));
    EXPECT_EQ(statistics(), QStringLiteral("Error: Cannot open %1:\nUnsupported or missing drilling JSON version "
                                           "(expected 1).")
                                .arg(bad));
    // Both sources of the draft are still there: a file that cannot be read replaces nothing.
    EXPECT_EQ(find<QListWidget>(QStringLiteral("DrillingSources"))->count(), 2);

    // A second model writes the valid file, so its format comes from the program itself.
    Model writer;
    Configuration one;
    one.sources = {collarSource()};
    writer.setConfiguration(one);
    const QString good = dir.filePath(QStringLiteral("one.json"));
    ASSERT_TRUE(writer.saveConfigurationJson(good));
    answerFileDialog(good);
    clickButton(QStringLiteral("Open JSON..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statistics().startsWith(QStringLiteral("Opened")); }, 5000));
    EXPECT_EQ(statistics(),
              QStringLiteral("Opened %1. Review mappings and click Load to import source data.").arg(good));
    // The draft now has the one collar source of the file. Opening only replaces the draft; the
    // data is read by the next Load.
    EXPECT_EQ(find<QListWidget>(QStringLiteral("DrillingSources"))->count(), 1);
}

TEST_F(DrillingWindowTest, InspectHoleShowsTheQueryTab)
{
    DrillingWindow& w = open(fullConfiguration());
    w.show();
    // Loaded with the Config tab in front, so the Display and Query pages are off screen when the
    // model changes.
    ASSERT_TRUE(loadAndWait());
    // The pages off screen during the load catch up when they are shown or asked.
    auto* tabs = find<QTabWidget>(QStringLiteral("DrillingTabs"));
    QTableWidget* displayTable = nullptr;
    // Searched below the Display page only, because the Query page embeds a table with the same
    // object name.
    for (QTableWidget* table : tabs->widget(1)->findChildren<QTableWidget*>(QStringLiteral("DrillingLogDisplay")))
        displayTable = table;
    ASSERT_NE(displayTable, nullptr);
    tabs->setCurrentIndex(1);
    // One row for each enabled channel, Cu_GV and Lith. The page catches up as its tab becomes
    // current.
    EXPECT_EQ(displayTable->rowCount(), 2);
    tabs->setCurrentIndex(0);
    // Called from the Config tab, so this has to bring the Query page up to date, select the hole
    // and switch the tab.
    w.inspectHole(QStringLiteral("DH2"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(find<QListWidget>(QStringLiteral("DrillingQueryHoles"))->currentItem()->text(), QStringLiteral("DH2"));
    EXPECT_EQ(find<QTabWidget>(QStringLiteral("DrillingTabs"))->tabText(
                  find<QTabWidget>(QStringLiteral("DrillingTabs"))->currentIndex()),
              QStringLiteral("Query"));
    testsupport::saveScreenshot(&w, QStringLiteral("drilling-window-query"));
    find<QTabWidget>(QStringLiteral("DrillingTabs"))->setCurrentIndex(1);
    testsupport::saveScreenshot(&w, QStringLiteral("drilling-window-display"));
}

}  // namespace
