// Auto-pick from the Digitising panel on generated projects: the rule dialog's checks, a node's
// rule and the node menu, "Auto Pick All Lines..." (threshold picks, asking before it replaces
// picks, cancelling), "Set All Nodes to Manual" and auto-fit.
#include "DigitisedNodes.h"
#include "ModalWatcher.h"
#include "SurveyWindowFixture.h"

#include "common/ModalSteps.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/widgets/AutoPickRuleDialog.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowDigitising.h"
#include "mainwindow/widgets/WindowDigitisingAutoPick.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace shelltest {

namespace {

using namespace core::digitising;
using mainwindow::AutoPickRuleDialog;
using mainwindow::WindowDigitising;

// Answers the next rule dialog: picks the mode, types the first value, ticks the box, OK.
void answerRuleDialog(int mode, const QString& value, bool interpolate = false, QString* opened = nullptr)
{
    // The handler runs only once a later click opens the dialog, after this function has returned,
    // so it captures by value. The pointer behind opened is copied too, so the caller's string
    // must outlive the modal. A modal of another type is declined with false.
    testsupport::onModals([=](QWidget* modal) {
        auto* dialog = qobject_cast<AutoPickRuleDialog*>(modal);
        if (!dialog)
            return false;
        // Read before any field is touched, so it holds the state the dialog opened in: the mode's
        // number, a space and the first value's text.
        if (opened)
            *opened = QStringLiteral("%1 %2").arg(dialog->currentMode()).arg(dialog->valueEdit(0)->text());
        // The index is looked up from the mode's data because the two differ between forms: the
        // all-lines form lacks the manual entry. The value is typed after the mode, so the typed
        // text stands whatever a mode change does to the field.
        dialog->modeBox()->setCurrentIndex(dialog->modeBox()->findData(mode));
        dialog->valueEdit(0)->setText(value);
        dialog->interpolateBox()->setChecked(interpolate);
        // Goes through the dialog's own checks, so callers must pass a value the mode accepts; a
        // refused one brings up a warning box instead of closing the dialog.
        dialog->accept();
        return true;
    });
}

// Builds one station's series with the layer index as x and the value as y: {0.1, 0.9} becomes the
// points (0, 0.1) and (1, 0.9).
core::StationSeries doiIndex(const QList<double>& values)
{
    core::StationSeries s;
    s.kind = 2;
    s.name = QStringLiteral("DOI_CDI");
    for (int i = 0; i < values.size(); ++i)
        s.samples.append(QPointF(i, values[i]));
    s.metadata.insert(QStringLiteral("doiMethod"), QStringLiteral("index"));
    return s;
}

}  // namespace

// Each row fills a fresh dialog and calls accept() directly, without showing it, then compares the
// warning, the dialog result and the stored rule.
TEST(AutoPickRuleDialogTest, ValuesAreCheckedInBothForms)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The ticked box and the stored flag are separate columns because a rule may drop the tick, as
    // the DEM row does. A NaN primary means that the rule stores no value.
    struct Case {
        const char* name;
        bool valueEntry;
        int mode;
        QString typed;
        bool interpolate;
        QString warning;  // empty: accepted
        double primary;
        bool storedInterpolate;
    };
    const QString numeric = QStringLiteral("Enter a numeric value for the selected rule.");
    const QString threshold = QStringLiteral("Enter a finite, non-negative linear CDI threshold.");
    const QList<Case> cases = {
        {"all lines: fixed depth needs a value", true, AutoPickFixedDepth, QString(), false, numeric, nan, false},
        {"node: fixed depth takes the node's", false, AutoPickFixedDepth, QString(), false, QString(), nan, false},
        {"all lines: fixed RL", true, AutoPickFixedRl, QStringLiteral("210.5"), false, QString(), 210.5, false},
        {"negative threshold", true, AutoPickCdiThreshold, QStringLiteral("-0.1"), false, threshold, nan, false},
        {"empty threshold in the node form", false, AutoPickCdiThreshold, QString(), false, threshold, nan, false},
        {"threshold", false, AutoPickCdiThreshold, QStringLiteral("0.25"), false, QString(), 0.25, false},
        {"conductive top interpolates", true, AutoPickConductiveTop, QStringLiteral("1.2"), true, QString(), 1.2, true},
        {"DEM never interpolates", true, AutoPickDem, QStringLiteral("5"), true, QString(), nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        // The two flags are opposites here: false, true gives the all-lines form, which insists on
        // a value, and true, false gives the node form, which may leave a fixed depth empty.
        AutoPickRuleDialog dialog(node, nullptr, !c.valueEntry, c.valueEntry);
        dialog.modeBox()->setCurrentIndex(dialog.modeBox()->findData(c.mode));
        dialog.valueEdit(0)->setText(c.typed);
        dialog.interpolateBox()->setChecked(c.interpolate);
        QString warning;
        // Armed for accepted rows as well, so an unexpected warning is captured and fails the
        // comparison below instead of blocking the test.
        answerNextBox(QMessageBox::Ok, &warning);
        dialog.accept();
        // An accepted row never uses its armed answer. Without this it would stay armed and could
        // answer a box of the next row.
        testsupport::disarmModalSteps();
        EXPECT_EQ(warning, c.warning.isEmpty() ? QString() : QStringLiteral("Auto pick|") + c.warning);
        // A QDialog's result starts as Rejected, so a refused accept() leaves it there although
        // nobody pressed Cancel.
        EXPECT_EQ(dialog.result(), c.warning.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
        if (!c.warning.isEmpty())
            continue;
        EXPECT_EQ(dialog.rule().mode, c.mode);
        // Plain equality would fail for rows that expect NaN, since NaN never equals itself.
        EXPECT_TRUE(sameValue(dialog.rule().primary, c.primary)) << dialog.rule().primary;
        EXPECT_EQ(dialog.rule().interpolate, c.storedInterpolate);
    }

    // The all-lines form offers no "Manual only" and starts a manual node on fixed depth.
    Node manual;
    AutoPickRuleDialog allLines(manual, nullptr, false, true);
    EXPECT_EQ(allLines.modeBox()->findData(AutoPickNone), -1);
    EXPECT_EQ(allLines.currentMode(), AutoPickFixedDepth);
    // The node menu lists nine modes; without "Manual only" eight remain and each moves up one
    // place, which puts the DOI index threshold at 5 instead of 6.
    EXPECT_EQ(allLines.modeBox()->count(), 8);
    EXPECT_EQ(allLines.modeBox()->itemText(5), QStringLiteral("DOI index threshold (linear)"));
    AutoPickRuleDialog nodeForm(manual, nullptr, true, false);
    EXPECT_EQ(nodeForm.currentMode(), AutoPickNone);
    // Comes after the checks because it changes the mode and value of the dialog they looked at.
    if (!testsupport::screenshotDir().isEmpty()) {
        allLines.modeBox()->setCurrentIndex(allLines.modeBox()->findData(AutoPickConductiveTop));
        allLines.valueEdit(0)->setText(QStringLiteral("1.5"));
        allLines.resize(460, allLines.sizeHint().height());
        allLines.show();
        QTest::qWait(100);
        testsupport::saveScreenshot(&allLines, QStringLiteral("mainwindow-digitising-auto-pick-rule-dialog"));
    }
}

// Tests call openWindow first; until then the pointers are null. The window's neighbours own the
// digitising and pipeline objects, so these members only borrow them and must not outlive the
// window. Edits go through service, while nodesOf reads back what is stored.
class DigitisingAutoPickTest : public SurveyWindowTest {
protected:
    // Returns void because the ASSERT macros can only be used in functions that return nothing.
    void openWindow(int lines, int stations)
    {
        folder = makeSurvey(lines, stations);
        window = openSurveyFolder(folder, QSize(1400, 900));
        // The neighbours are held through their interfaces. The casts reach the concrete classes
        // whose extra methods the tests call, and give null if another implementation is
        // installed.
        digitising = dynamic_cast<WindowDigitising*>(window->neighbours().digitising.get());
        pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
        ASSERT_TRUE(digitising && pipeline);
        service = digitising->editableService();
        const core::ProjectDataset& dataset = window->dataModel()->dataset();
        // The tests index stations directly, so every line must already be in memory.
        ASSERT_TRUE(std::all_of(dataset.lines.cbegin(), dataset.lines.cend(),
                                [](const core::Line& l) { return !l.stations.isEmpty(); }));
        // With edit mode off, the auto-pick and convert buttons only show a message and change no
        // nodes.
        window->controlColumns().right().setDigitisingEditMode(true);
    }

    QString pathAt(int i) const { return window->dataModel()->dataset().linePathAt(i); }
    // Gives a copy, so a list taken before a run can be compared with the state after it. A
    // surface that is not held and one without nodes both come back as an empty list.
    QList<Node> nodesOf(const QString& path, int surface = 1) const
    {
        const std::optional<DigitisedLine> held = digitising->service()->surface(path, surface);
        return held ? held->nodes : QList<Node>{};
    }
    QString status() const { return window->statusBar()->currentMessage(); }
    // The click runs its slot before returning, dialogs included, so answers must be armed
    // beforehand. A disabled button ignores the click.
    void click(const char* name) { window->findChild<QAbstractButton*>(QLatin1String(name))->click(); }

    QString folder;
    MainWindow* window = nullptr;
    WindowDigitising* digitising = nullptr;
    mainwindow::SectionPipeline* pipeline = nullptr;
    DigitisingService* service = nullptr;
};

TEST_F(DigitisingAutoPickTest, ThresholdRunOnOneLineSavesBlankDepthsWhereNothingIsCrossed)
{
    openWindow(1, 10);
    // DOI index arrays: stations 2, 5 and 8 never reach 0.5.
    core::ProjectDataset dataset = window->dataModel()->dataset();
    // This edits a local copy; the window sees nothing of it until replaceDataset below.
    core::Line& line = dataset.lines[0];
    ASSERT_EQ(line.stations.size(), 10);
    for (int i = 0; i < 10; ++i) {
        core::Station& s = line.stations[i];
        ASSERT_GE(s.layers.size(), 3);
        // The first layer is always 0.1, so a normal station reads 0.1, 0.9, 0.9 and crosses 0.5
        // below its first layer, while stations 2, 5 and 8 stay at 0.1 throughout and never cross.
        QList<double> values(s.layers.size(), (i == 2 || i == 5 || i == 8) ? 0.1 : 0.9);
        values[0] = 0.1;
        s.series = {doiIndex(values)};
    }
    window->dataModel()->replaceDataset(dataset);
    store().setActiveLine(pathAt(0));
    service->setSurfaceDescription(1, QStringLiteral("Auto: old rule"));

    // The active line carries DOI index arrays: the dialog opens on the threshold at 0.7.
    QString opened;
    // The threshold of 0.5 replaces the offered 0.7 and lies between the two values used above, so
    // the crossing does not hang on rounding.
    answerRuleDialog(AutoPickCdiThreshold, QStringLiteral("0.5"), false, &opened);
    click("DigitisingApplyAutoPickButton");
    EXPECT_EQ(opened, QStringLiteral("%1 0.7").arg(AutoPickCdiThreshold));
    // Looked up after the click has returned, so it shows that a run over a single line leaves no
    // progress dialog behind.
    EXPECT_EQ(window->findChild<QProgressDialog*>(), nullptr);

    const QList<Node> nodes = nodesOf(pathAt(0));
    // Stations without a crossing still get a node, with a NaN RL and the stop flag set; ten nodes
    // less three stops gives the 7 picked in the status text.
    ASSERT_EQ(nodes.size(), 10);
    int stops = 0;
    for (const Node& n : nodes)
        if (n.autoPickStop) {
            ++stops;
            EXPECT_TRUE(std::isnan(n.rl));
        }
    EXPECT_EQ(stops, 3);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Rebuilt 1 line(s) with DOI index threshold (linear) boundary anchors."
                                                   " Warnings: %1: 7 picked, 3 without a crossing (saved as blank depths).")
                                        .arg(line.name.isEmpty() ? line.id : line.name)))
        << status().toStdString();
    // The old automatic description follows the new rule; a written one would have stayed.
    EXPECT_TRUE(service->findDescriptor(1)->description.startsWith(QLatin1String("Auto:")));
    // The prefix check above would also pass on the old text, so this one proves that the
    // description was rewritten.
    EXPECT_NE(service->findDescriptor(1)->description, QStringLiteral("Auto: old rule"));
}

TEST_F(DigitisingAutoPickTest, AllLinesAsksBeforeReplacingPicksAndCanBeCancelled)
{
    // Ten lines leave room to cancel part-way and still have untouched lines to compare.
    openWindow(10, 20);
    const QString first = pathAt(0);
    // One line already holds a pick; the question counts every line the run rewrites.
    Node pick;
    pick.station = window->dataModel()->dataset().lines.at(0).stations.at(3).station;
    pick.rl = 100.0;
    pick.original = true;
    ASSERT_TRUE(service->replaceNodes(first, 1, {pick}, false));
    // The first run picks every line at a fixed depth.
    QString firstAsked;
    // Both answers are armed before the click: the rule dialog comes first, then the question
    // about replacing picks.
    answerRuleDialog(AutoPickFixedDepth, QStringLiteral("30"));
    answerNextBox(QMessageBox::Yes, &firstAsked);
    click("DigitisingApplyAutoPickButton");
    EXPECT_EQ(firstAsked, QStringLiteral("Auto pick|Replace the picks of surface 1 on 10 line(s)?"));
    EXPECT_TRUE(status().startsWith(QStringLiteral("Rebuilt 10 line(s) with Fixed depth boundary anchors.")))
        << status().toStdString();
    EXPECT_FALSE(status().contains(QStringLiteral("unable to load")));
    const QList<Node> before = nodesOf(first);
    ASSERT_GE(before.size(), 2);
    EXPECT_TRUE(before.first().original && before.last().original);
    const core::Station& s0 = window->dataModel()->dataset().lines.at(0).stations.first();
    // A fixed depth of 30 puts the node 30 below the station's own RL, so ground at 250 would give
    // 220.
    EXPECT_NEAR(before.first().rl, s0.rl - 30.0, 1e-6);

    // A second run asks first; No changes nothing.
    QString asked;
    // A different depth from the first run, so a rewrite despite the No would show up as 45
    // instead of 30.
    answerRuleDialog(AutoPickFixedDepth, QStringLiteral("45"));
    answerNextBox(QMessageBox::No, &asked);
    click("DigitisingApplyAutoPickButton");
    EXPECT_EQ(asked, QStringLiteral("Auto pick|Replace the picks of surface 1 on 10 line(s)?"));
    EXPECT_EQ(nodesOf(first).size(), before.size());
    EXPECT_NEAR(nodesOf(first).first().rl, s0.rl - 30.0, 1e-6);

    // Yes, then Cancel once three lines are done: those three keep their new picks.
    answerRuleDialog(AutoPickFixedDepth, QStringLiteral("45"));
    answerNextBox(QMessageBox::Yes);
    // The click does not return until the run ends, so the cancel has to come from a timer that
    // fires while the run processes events.
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [this] {
        if (auto* progress = window->findChild<QProgressDialog*>())
            if (progress->value() == 3)
                progress->cancel();
    });
    // An interval of zero fires whenever the event loop has nothing else to do, which lets the
    // poll see the progress at 3 before it moves on.
    poll->start(0);
    click("DigitisingApplyAutoPickButton");
    poll->stop();
    EXPECT_TRUE(status().startsWith(
        QStringLiteral("Auto-pick cancelled after 3 of 10 line(s). Rebuilt 3 line(s) with Fixed depth boundary anchors.")))
        << status().toStdString();
    EXPECT_NEAR(nodesOf(first).first().rl, s0.rl - 45.0, 1e-6);
    EXPECT_NEAR(nodesOf(pathAt(5)).first().rl, window->dataModel()->dataset().lines.at(5).stations.first().rl - 30.0, 1e-6);

    // Each replaced line keeps its own undo step.
    store().setActiveLine(first);
    digitising->clearDigitisingSelections();
    // Tells undo which line and surface to act on, with the selections cleared first.
    digitising->rememberEditedSurface(first, 1);
    window->neighbours().digitising->undoDigitisingEdit();
    // One undo goes back one run, from 45 to 30, and not to the single pick at RL 100 set at the
    // start.
    EXPECT_NEAR(nodesOf(first).first().rl, s0.rl - 30.0, 1e-6);
}

TEST_F(DigitisingAutoPickTest, NodeRuleMenuStopsAndManualConversion)
{
    openWindow(2, 40);
    // No line is rendered at first, which shows as a negative index; the section's node menu needs
    // a drawn line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline->plots().first().renderedLine >= 0; }, 20000));
    heatmap::CdiRasterWidget* raster = pipeline->plots().first().raster;
    // The test follows whichever line the first plot drew, because the menu request further down
    // comes from that plot's raster.
    const int index = pipeline->plots().first().renderedLine;
    const QString path = pathAt(index);
    const core::Line line = window->dataModel()->dataset().lines.at(index);
    // Places a node at station index i, the given distance below that station's ground, so tests
    // can think in depths rather than RLs.
    const auto at = [&line](int i, double below, bool original = true) {
        return digitisedNode(line.stations.at(i).station, line.stations.at(i).rl - below, original);
    };
    ASSERT_TRUE(service->replaceNodes(path, 1, {at(5, 20), at(12, 22, false), at(20, 25), at(30, 25)}, false));
    const double station = line.stations.at(20).station;
    // The generated stations lie closer than the default snap.
    window->controlColumns().right().rightColumn()->digitisingSnap->setValue(0.1);

    // The rule button waits for a selected node; the node's rule is then edited in the dialog.
    EXPECT_FALSE(window->findChild<QAbstractButton*>(QStringLiteral("DigitisingAutoPickRuleButton"))->isEnabled());
    digitising->selectDigitisingNode(path, 1, station);
    answerRuleDialog(AutoPickConductiveTop, QStringLiteral("1.2"), true);
    click("DigitisingAutoPickRuleButton");
    EXPECT_EQ(status(), QStringLiteral("Auto-pick rule updated."));
    Node found;
    // The node is a copy, so it has to be fetched from the service again after each edit to see
    // the new rule.
    ASSERT_TRUE(mainwindow::findOriginalNodeNear(service->surface(path, 1), station, NAN, 0.01, 1e9, &found));
    EXPECT_EQ(found.autoPickRule.mode, AutoPickConductiveTop);
    EXPECT_EQ(found.autoPickRule.primary, 1.2);
    EXPECT_TRUE(found.autoPickRule.interpolate);

    // The node menu, opened from the section: the node's mode is checked; "Fixed RL" takes its RL.
    QStringList entries;
    // Started before the menu is requested, because the request below returns only once the menu
    // has closed. By then the timer has filled entries, which are compared straight afterwards.
    QTimer::singleShot(50, window, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // A separator is noted as "-" and a checked mode gets a trailing "*", so one list
        // comparison covers order, wording and the check mark.
        for (QAction* a : menu->actions())
            entries.append(a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isChecked() ? QStringLiteral("*") : QString()));
        if (!testsupport::screenshotDir().isEmpty())
            testsupport::saveScreenshot(menu, QStringLiteral("mainwindow-digitising-node-menu"));
        // Index 2 is "Fixed RL", after "Manual only" and "Fixed depth". Triggering an action from
        // code does not close the menu, hence the explicit close.
        menu->actions().at(2)->trigger();
        menu->close();
    });
    emit raster->digitizeNodeContextMenuRequested(station, raster->mapToGlobal(QPoint(100, 100)), Qt::NoModifier);
    EXPECT_EQ(entries, (QStringList{"Manual only", "Fixed depth", "Fixed RL", "DEM surface", "Resistive basement top",
                                    "Conductive top*", "DOI index threshold (linear)", "Local minimum", "Local maximum",
                                    "-", "Stop propagation after here", "Custom rule…"}));
    ASSERT_TRUE(mainwindow::findOriginalNodeNear(service->surface(path, 1), station, NAN, 0.01, 1e9, &found));
    EXPECT_EQ(found.autoPickRule.mode, AutoPickFixedRl);
    EXPECT_EQ(found.autoPickRule.primary, found.rl);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Applied Fixed RL at station"))) << status().toStdString();

    // The same mode again stores nothing; fixed depth measures from the ground.
    digitising->autoPick().applyQuickAutoPickMode(path, 1, station, AutoPickFixedRl);
    EXPECT_EQ(status(), QStringLiteral("Fixed RL already assigned at station %1.").arg(station, 0, 'f', 2));
    digitising->autoPick().applyQuickAutoPickMode(path, 1, station, AutoPickFixedDepth);
    ASSERT_TRUE(mainwindow::findOriginalNodeNear(service->surface(path, 1), station, NAN, 0.01, 1e9, &found));
    // The stored depth is the ground RL less the node's RL: a node still 25 below its station
    // gives 25.
    EXPECT_NEAR(found.autoPickRule.primary, line.stations.at(20).rl - found.rl, 1e-6);
    // The closest manual node was placed at station index 30, so nothing lies within the small
    // snap at index 38 and the command only reports that.
    digitising->autoPick().applyQuickAutoPickMode(path, 1, line.stations.at(38).station, AutoPickDem);
    EXPECT_EQ(status(), QStringLiteral("No node found near station %1.").arg(line.stations.at(38).station, 0, 'f', 2));

    // Stops toggle.
    digitising->autoPick().toggleAutoPickStop(path, 1, found, false);
    EXPECT_EQ(status(), QStringLiteral("Propagation will stop after station %1.").arg(station, 0, 'f', 2));
    ASSERT_TRUE(mainwindow::findOriginalNodeNear(service->surface(path, 1), station, NAN, 0.01, 1e9, &found));
    EXPECT_TRUE(found.autoPickStop);

    // Every interpolated node of the active surface becomes manual.
    ASSERT_TRUE(service->replaceNodes(path, 1, {at(5, 20), at(12, 22, false), at(14, 23, false), at(20, 25)}, false));
    const QList<Node> mixed = nodesOf(path);
    // Counted from what the service holds rather than taken as the two nodes passed in, so the
    // expected message matches the stored surface.
    const auto interpolated = std::count_if(mixed.cbegin(), mixed.cend(), [](const Node& n) { return !n.original; });
    ASSERT_GT(interpolated, 0);
    click("DigitisingConvertAllToManualButton");
    EXPECT_EQ(status(), QStringLiteral("Converted %1 interpolated node(s) across 1 line(s).").arg(interpolated));
    const QList<Node> manual = nodesOf(path);
    EXPECT_EQ(std::count_if(manual.cbegin(), manual.cend(), [](const Node& n) { return !n.original; }), 0);
    QString info;
    answerNextBox(QMessageBox::Ok, &info);
    // Nothing interpolated is left after the first click, so the second one reports through a
    // message box instead of the status bar.
    click("DigitisingConvertAllToManualButton");
    EXPECT_EQ(info, QStringLiteral("Digitising|No interpolated nodes were found for the active surface."));

    // Auto-fit shows the whole section in every slot.
    raster->setViewRect(QRectF(line.stations.at(10).station, 0, 50, 20), true, 0);
    click("DigitisingFitButton");
    const QRectF fitted = raster->viewRect();
    EXPECT_GT(fitted.width(), 50.0);
}

TEST_F(DigitisingAutoPickTest, CommandsNeedEditMode)
{
    openWindow(1, 10);
    // Undoes the edit mode that openWindow switched on.
    window->controlColumns().right().setDigitisingEditMode(false);
    struct Case {
        const char* button;
        QString text;
    };
    for (const Case& c : {Case{"DigitisingApplyAutoPickButton", QStringLiteral("Auto pick|Enable digitising edit mode to edit auto-pick rules.")},
                          Case{"DigitisingConvertAllToManualButton", QStringLiteral("Digitising|Enable digitising edit mode to convert nodes.")}}) {
        // Fresh for each case, so the first button's message cannot satisfy the check for the
        // second.
        QString text;
        answerNextBox(QMessageBox::Ok, &text);
        // No rule dialog answer is armed, since the refusal has to come before that dialog would
        // open.
        click(c.button);
        EXPECT_EQ(text, c.text);
    }
    EXPECT_TRUE(nodesOf(pathAt(0)).isEmpty());
}

}  // namespace shelltest

namespace shelltest {

TEST_F(DigitisingAutoPickTest, AllLinesLoadsALineNotInMemoryFromTheArchive)
{
    openWindow(3, 20);
    // The middle line as an archive project holds it before it is read: known, without stations.
    core::ProjectDataset dataset = window->dataModel()->dataset();
    // A full copy taken before the stations are cleared; it is the reference for what the load
    // must bring back.
    const core::Line held = dataset.lines.at(1);
    dataset.lines[1].stations.clear();
    window->dataModel()->replaceDataset(dataset);
    ASSERT_TRUE(waitForIdle(window));
    // Checked again once the window is idle, so that a background load has not already restored
    // the line and the run itself must read it.
    ASSERT_TRUE(window->dataModel()->dataset().lines.at(1).stations.isEmpty());
    const QString path = pathAt(1);
    EXPECT_FALSE(QFileInfo(path).isFile());  // an archive line names no CDI file

    // Only the rule dialog is answered: no line holds picks yet, so there is nothing to ask about
    // replacing.
    answerRuleDialog(AutoPickFixedDepth, QStringLiteral("30"));
    click("DigitisingApplyAutoPickButton");
    EXPECT_TRUE(status().startsWith(QStringLiteral("Rebuilt 3 line(s) with Fixed depth boundary anchors.")))
        << status().toStdString();
    EXPECT_FALSE(status().contains(QStringLiteral("unable to load")));
    const core::Line& loaded = window->dataModel()->dataset().lines.at(1);
    ASSERT_EQ(loaded.stations.size(), held.stations.size());
    const QList<Node> nodes = nodesOf(path);
    ASSERT_GE(nodes.size(), 2);
    EXPECT_NEAR(nodes.first().station, held.stations.first().station, 1e-6);
    // Measured against the copy kept from before, so the line must have come back with its real
    // ground RL before it was picked.
    EXPECT_NEAR(nodes.first().rl, held.stations.first().rl - 30.0, 1e-6);
}

}  // namespace shelltest
