// Processing -> Clipping: the polygon clip dialog's plan preview and the run through the window.
#include "../ClipFixtures.h"

#include "HeldClipRun.h"
#include "ProcessingMenu.h"

#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"

#include "grid/PolygonClipRun.h"
#include "grid/widgets/PolygonClipDialog.h"
#include "grid/widgets/TilvaneWindow.h"
#include "settings/AppSettings.h"
#include "settings/SettingsIO.h"
#include "ui/common/widgets/GridSelectionWidget.h"
#include "common/MessageBoxButtons.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// The label has to be given as in the menu, with the mnemonic sign and the single ellipsis
// character U+2026 in place of three dots.
QAction* clippingAction(TilvaneWindow& w)
{
    return testsupport::processingAction(w, QStringLiteral("&Clipping\u2026"));
}

// The ring starts and ends at the same corner, as WKT asks for closed rings. For (2, 2, 4) the
// result is POLYGON((2 2,6 2,6 6,2 6,2 2)).
QString squareWkt(double x0, double y0, double size)
{
    return QStringLiteral("POLYGON((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))").arg(x0).arg(y0).arg(x0 + size).arg(y0 + size);
}

// Searches all levels below the parent by object name and type. It gives null if either does not
// fit, and the callers use the result directly, so renaming a widget in the dialog means changing
// the name here too.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Reads the run's summary box when it comes up, then closes it with OK.
void onSummary(std::function<void(QMessageBox*)> read)
{
    // Keeps its own copy of read, but what read refers to has to live until the summary has been
    // shown. The tests meet this by passing references to locals of the test body.
    testsupport::onModals([read](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Other boxes, such as the overwrite question, are left alone, and false keeps the handler
        // waiting for the right one.
        if (!box || box->objectName() != QStringLiteral("PolygonClippingSummary"))
            return false;
        // The texts are taken before the click, since the box may be gone once it is closed.
        read(box);
        testsupport::clickButton(box, QMessageBox::Ok);
        return true;
    });
}

}  // namespace

// Grids and polygons live in separate subfolders, because the dialog is pointed at a polygon
// folder as a whole and a test should decide exactly what is found there.
class PolygonClippingTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        // The base class goes first, so its settings are in place before anything else. The
        // drivers are registered here because the tests write real rasters and polygon files.
        ProjectSettingsTest::SetUp();
        GDALAllRegister();
        QDir(dir.path()).mkdir(QStringLiteral("grids"));
        QDir(dir.path()).mkdir(QStringLiteral("polygons"));
    }
    void TearDown() override
    {
        // Before the base class, as a handler left over from a failed test still refers to locals
        // that no longer exist.
        testsupport::disarmModalSteps();
        ProjectSettingsTest::TearDown();
    }
    // Really writes the file, with the default fixture, so grids made here differ in name only.
    QString grid(const QString& name)
    {
        const QString path = dir.filePath(QStringLiteral("grids/") + name);
        clipfixtures::writeGrid(path, clipfixtures::GridFixture{});
        return path;
    }
    // The default square covers 2..6 in both directions and meets the grid, so the pair gives an
    // output. A test that wants a skipped pair moves the square far away.
    QString polygon(const QString& name, double x0 = 2, double y0 = 2, double size = 4)
    {
        const QString path = dir.filePath(QStringLiteral("polygons/") + name);
        clipfixtures::writeGpkg(path, {{"areas", {squareWkt(x0, y0, size)}}});
        return path;
    }
    // Grid a.tif and polygon files area1 ... areaN.
    QString gridAndAreas(int count)
    {
        // All areas have the same square. The number of output pairs therefore equals count, and
        // the names area1, area2 and so on are what tells the outputs apart.
        const QString a = grid(QStringLiteral("a.tif"));
        for (int i = 1; i <= count; ++i)
            polygon(QStringLiteral("area%1.gpkg").arg(i));
        return a;
    }
    void setUpDialog(ui::PolygonClipDialog& dialog, const QString& grid)
    {
        // The first value is the prefix under which the dialog keeps its options; the stored
        // polygon path, for example, is then found under tilvane/polygonClip/polygonPath.
        dialog.setOptions({QStringLiteral("tilvane/polygonClip"), {grid}, dir.filePath(QStringLiteral("grids"))});
    }
    // Offers and selects the one grid, points at the polygons folder and builds the plan.
    void choose(ui::PolygonClipDialog* dialog, const QString& grid)
    {
        // The first list is what is offered and the second what is ticked. Building the plan by a
        // direct call means that it is ready when this method returns.
        dialog->findChild<ui::GridSelectionWidget*>()->setAvailableGrids({grid}, {grid});
        child<QLineEdit>(dialog, "polygonClipPolygonEdit")->setText(dir.filePath(QStringLiteral("polygons")));
        dialog->buildClipPlan();
    }
    QTemporaryDir dir;
};

// Walks one dialog through its states: nothing chosen, a valid plan, a plan that would overwrite,
// a pattern that fails, and the final confirmation. The order matters, as later steps use the
// output file and the field texts left by earlier ones.
TEST_F(PolygonClippingTest, PlanPreviewStatusAndRememberedOptions)
{
    const QString a = gridAndAreas(5);
    ui::PolygonClipDialog dialog;
    setUpDialog(dialog, a);
    auto* status = child<QLabel>(&dialog, "polygonClipStatusLabel");
    auto* process = child<QPushButton>(&dialog, "polygonClipProcessButton");
    auto* polygons = child<QLineEdit>(&dialog, "polygonClipPolygonEdit");
    // Nothing selected and no polygons: the discovery message comes first, in red.
    EXPECT_FALSE(process->isEnabled());
    EXPECT_TRUE(status->styleSheet().contains(QStringLiteral("#e05050")));
    EXPECT_FALSE(status->text().contains(QStringLiteral("No polygon files selected.")));
    EXPECT_FALSE(status->text().isEmpty());

    dialog.findChild<ui::GridSelectionWidget*>()->setAvailableGrids({a}, {a});
    polygons->setText(dir.filePath(QStringLiteral("polygons")));
    dialog.buildClipPlan();
    // One grid times five polygon files gives five pairs. The text ends with the output location,
    // so only its beginning is compared.
    EXPECT_TRUE(status->text().startsWith(
        QStringLiteral("1 grid(s), 5 polygon file(s) -> 5 output pair(s) -> ")))
        << status->text().toStdString();
    EXPECT_TRUE(process->isEnabled());
    auto* tree = child<QTreeWidget>(&dialog, "polygonClipPreviewTree");
    // The output pairs hang below their source grid, so five pairs still make one top-level entry
    // for the grid. ASSERT, because the entries are used by index.
    ASSERT_EQ(tree->topLevelItemCount(), 3);  // the source and the two run files
    EXPECT_EQ(tree->topLevelItem(0)->text(1), QStringLiteral("Source grid"));
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 5);
    EXPECT_EQ(tree->topLevelItem(1)->text(1), QStringLiteral("run parameters (timestamp set on Process)"));

    // An existing output is marked and counted; a pattern that does not match marks the names.
    const QString firstOutput = tree->topLevelItem(0)->child(0)->toolTip(0);
    clipfixtures::writeGrid(QDir::fromNativeSeparators(firstOutput), clipfixtures::GridFixture{});
    // Whether an output exists is looked up while the plan is built. Without a second build the
    // new file would not be noticed.
    dialog.buildClipPlan();
    EXPECT_TRUE(status->text().endsWith(QStringLiteral(", 1 will be overwritten"))) << status->text().toStdString();
    EXPECT_TRUE(status->styleSheet().contains(QStringLiteral("#d98c1f")));
    EXPECT_TRUE(tree->topLevelItem(0)->child(0)->text(1).endsWith(QStringLiteral("  (exists - will overwrite)")));
    // None of the names area1 to area5 contains zzz, so all pairs fail and Process has to be off.
    // The pattern is set back to .* after the screenshot for the steps that follow.
    child<QLineEdit>(&dialog, "polygonClipPolygonPatternEdit")->setText(QStringLiteral("zzz"));
    dialog.buildClipPlan();
    EXPECT_FALSE(process->isEnabled());
    EXPECT_TRUE(tree->topLevelItem(0)->child(1)->text(1).endsWith(QStringLiteral("  (regex did not match)")));
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->foreground(0).color(), QColor(QStringLiteral("#e05050")));
    dialog.show();
    QApplication::processEvents();
    testsupport::saveScreenshot(&dialog, QStringLiteral("tilvane_polygon_clip_dialog"));
    child<QLineEdit>(&dialog, "polygonClipPolygonPatternEdit")->setText(QStringLiteral(".*"));

    // Replace spaces: the field follows the check box and keeps its text.
    auto* replace = child<QCheckBox>(&dialog, "polygonClipReplaceSpacesCheck");
    auto* replacement = child<QLineEdit>(&dialog, "polygonClipSpaceReplacementEdit");
    EXPECT_FALSE(replacement->isEnabled());
    replace->setChecked(true);
    replacement->setText(QStringLiteral("-"));
    replace->setChecked(false);
    EXPECT_FALSE(replacement->isEnabled());
    // Switching the option off disables the field but must not empty it, so that the text is there
    // again when the option is switched back on.
    EXPECT_EQ(replacement->text(), QStringLiteral("-"));

    // Process answers the overwrite question and stores the options.
    dialog.buildClipPlan();
    ASSERT_TRUE(process->isEnabled()) << status->text().toStdString();
    // One output exists from the earlier step, so the click on Process leads to the question
    // before the dialog closes. The handler must be ready before that click.
    testsupport::onModals([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        EXPECT_TRUE(box->text().startsWith(QStringLiteral("1 output file(s) already exist")));
        testsupport::clickButton(box, QMessageBox::Yes);
        return true;
    });
    // promptSelection() does not return until the dialog is closed. The click is therefore queued
    // and runs once the dialog's own event loop has started.
    QTimer::singleShot(0, &dialog, [&] { process->click(); });
    auto selection = dialog.promptSelection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->plan.sources.size(), 1);
    settings::SettingsIO& io = settings::AppSettings::instance().io();
    // Read from the project scope, so the choices belong to the project and not to the application
    // as a whole.
    EXPECT_EQ(io.value(settings::Scope::Project, QStringLiteral("tilvane/polygonClip/polygonPath")).toString(),
              dir.filePath(QStringLiteral("polygons")));
    EXPECT_EQ(io.value(settings::Scope::Project, QStringLiteral("tilvane/polygonClip/spaceReplacement")).toString(),
              QStringLiteral("-"));
    // A second dialog with the same prefix shows that the options come from the settings. The
    // unticked box and the kept "-" are stored independently of each other.
    ui::PolygonClipDialog again;
    setUpDialog(again, a);
    EXPECT_EQ(child<QLineEdit>(&again, "polygonClipPolygonEdit")->text(), dir.filePath(QStringLiteral("polygons")));
    EXPECT_EQ(child<QLineEdit>(&again, "polygonClipSpaceReplacementEdit")->text(), QStringLiteral("-"));
    EXPECT_FALSE(child<QCheckBox>(&again, "polygonClipReplaceSpacesCheck")->isChecked());
}

// Goes the whole way from the menu to the summary. Two grids and two polygon files make four
// pairs; the square at 500 misses both grids, so two outputs are saved and two skipped.
TEST_F(PolygonClippingTest, MenuEntryRunsThePlanAndSummarises)
{
    grid(QStringLiteral("a.TIF"));  // upper-case suffixes are listed
    grid(QStringLiteral("b.tif"));
    polygon(QStringLiteral("inside.gpkg"));
    polygon(QStringLiteral("elsewhere.gpkg"), 500, 500, 4);  // no overlap: skipped
    TilvaneWindow w(TilvaneWindow::standaloneOptions(dir.filePath(QStringLiteral("grids")), QString(), false));
    QAction* action = clippingAction(w);
    ASSERT_TRUE(action);
    ASSERT_TRUE(action->isEnabled());
    QString title;
    QStringList offered;
    // Starts as true so that the expected false proves that the handler ran and looked at the
    // button.
    bool processEnabledAtStart = true;
    QString summary;
    QString informative;
    bool logButton = false;
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<ui::PolygonClipDialog*>(modal);
        if (!dialog)
            return false;
        title = dialog->windowTitle();
        auto* selection = dialog->findChild<ui::GridSelectionWidget*>();
        // Read before anything is chosen, which shows that the dialog opened from the menu does
        // not allow a run without polygons.
        processEnabledAtStart = child<QPushButton>(dialog, "polygonClipProcessButton")->isEnabled();
        const QStringList grids{dir.filePath(QStringLiteral("grids/a.TIF")), dir.filePath(QStringLiteral("grids/b.tif"))};
        selection->setAvailableGrids(grids, grids);
        offered = selection->selectedGrids();
        child<QLineEdit>(dialog, "polygonClipPolygonEdit")->setText(dir.filePath(QStringLiteral("polygons")));
        dialog->buildClipPlan();
        EXPECT_TRUE(child<QPushButton>(dialog, "polygonClipProcessButton")->isEnabled());
        // Set up before Process is clicked, because the run and its summary follow from that click
        // with no other chance for the test to step in.
        onSummary([&](QMessageBox* box) {
            summary = box->text();
            informative = box->informativeText();
            for (QAbstractButton* b : box->buttons())
                logButton = logButton || b->text() == QStringLiteral("Show Log in File Manager");
        });
        child<QPushButton>(dialog, "polygonClipProcessButton")->click();
        return true;
    });
    // Comes back after the dialog, the run and the summary are over, so the locals filled by the
    // handlers can be checked right below.
    action->trigger();
    EXPECT_EQ(title, QStringLiteral("Clipping"));
    EXPECT_FALSE(processEnabledAtStart);
    EXPECT_EQ(offered.size(), 2);
    const QStringList lines = summary.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << summary.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Polygon clipping completed."));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Duration: ")));
    EXPECT_EQ(lines[2], QStringLiteral("Outputs saved: 2"));
    EXPECT_EQ(lines[3], QStringLiteral("Outputs skipped: 2"));
    EXPECT_TRUE(informative.startsWith(QStringLiteral("See the run log for per-output details:\n")));
    EXPECT_TRUE(logButton);
}

// Checks the length limit of the overwrite question, and that answering No touches no file and
// leaves the dialog open.
TEST_F(PolygonClippingTest, SixExistingOutputsAreListedFourAndTheRest)
{
    const QString a = gridAndAreas(6);
    ui::PolygonClipDialog dialog;
    setUpDialog(dialog, a);
    choose(&dialog, a);
    auto* tree = child<QTreeWidget>(&dialog, "polygonClipPreviewTree");
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 6);
    QStringList outputs;
    for (int i = 0; i < 6; ++i) {
        outputs << QDir::fromNativeSeparators(tree->topLevelItem(0)->child(i)->toolTip(0));
        // Plain text in place of a raster: for the question it is enough that the file exists, and
        // any later writing would be easy to recognise.
        clipfixtures::writeBytes(outputs.last(), "earlier output");
    }
    dialog.buildClipPlan();

    // Declining the question keeps the dialog open and every earlier output as it was.
    QString question;
    testsupport::onModals([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        question = box->text();
        testsupport::clickButton(box, QMessageBox::No);
        // After No the dialog is still open and promptSelection() would wait on. The queued reject
        // ends it once the box is gone, and the result is then empty.
        QTimer::singleShot(0, &dialog, &QDialog::reject);
        return true;
    });
    QTimer::singleShot(0, &dialog, [&] { child<QPushButton>(&dialog, "polygonClipProcessButton")->click(); });
    EXPECT_FALSE(dialog.promptSelection());
    const QStringList lines = question.split(QLatin1Char('\n'));
    // One headline, a blank line, four file names, the line for the other two, another blank line
    // and the final question: 1 + 1 + 4 + 1 + 1 + 1 = 9.
    ASSERT_EQ(lines.size(), 9) << question.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("6 output file(s) already exist and will be overwritten:"));
    EXPECT_EQ(lines[1], QString());
    // Which four of the six are named is left open; they only have to be outputs of this plan.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(outputs.contains(QDir::fromNativeSeparators(lines[2 + i]))) << lines[2 + i].toStdString();
    EXPECT_EQ(lines[6], QStringLiteral("... and 2 more"));
    EXPECT_EQ(lines[8], QStringLiteral("Continue?"));
    for (const QString& output : outputs) {
        QFile f(output);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("earlier output"));
    }
}

TEST_F(PolygonClippingTest, SixPlanErrorsAreListedFourAndTheRest)
{
    const QString a = gridAndAreas(6);
    ui::PolygonClipDialog dialog;
    setUpDialog(dialog, a);
    choose(&dialog, a);
    // The names start with "area", so the anchored pattern fails for all six files and gives six
    // errors, of which four are written out and two are counted.
    child<QLineEdit>(&dialog, "polygonClipPolygonPatternEdit")->setText(QStringLiteral("^zone"));
    dialog.buildClipPlan();

    auto* status = child<QLabel>(&dialog, "polygonClipStatusLabel");
    const QStringList lines = status->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << status->text().toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i], QStringLiteral("Polygon regex '^zone' does not match 'area%1'").arg(i + 1));
    EXPECT_EQ(lines[4], QStringLiteral("... and 2 more issue(s)"));
    EXPECT_TRUE(status->styleSheet().contains(QStringLiteral("#e05050")));
    EXPECT_FALSE(child<QPushButton>(&dialog, "polygonClipProcessButton")->isEnabled());
}

// The progress window's stage line follows the run at most once a second, however fast the
// pairs go: each pair here starts a little after the last, so an unpaced label would change
// several times within a second.
TEST_F(PolygonClippingTest, StageTextChangesAtMostOnceASecond)
{
    constexpr int pairs = 8;
    const QString a = gridAndAreas(pairs);
    // Holds up each pair for 150 ms, so eight pairs take at least 1.2 seconds. The gate is shared
    // by the whole program and must be taken away after the run, or later tests would be slowed
    // down too.
    grid::setClipRunGateForTests([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
    TilvaneWindow w(TilvaneWindow::standaloneOptions(dir.filePath(QStringLiteral("grids")), QString(), false));
    QStringList labels;
    QElapsedTimer running;
    qint64 runMs = 0;
    bool summaryShot = false;
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<ui::PolygonClipDialog*>(modal);
        if (!dialog)
            return false;
        choose(dialog, a);
        testsupport::onModals([&](QWidget* next) {
            auto* progress = qobject_cast<QProgressDialog*>(next);
            if (!progress || progress->objectName() != QStringLiteral("PolygonClippingProgress"))
                return false;
            // The clock starts when the progress window is first seen, and the text shown at that
            // moment becomes the first label.
            running.start();
            labels << progress->labelText();
            // Belongs to the progress window and stops with it. Looking every 5 ms is far quicker
            // than the pairs change, so no label that stays for a while is missed.
            auto* watch = new QTimer(progress);
            QObject::connect(watch, &QTimer::timeout, progress, [&, progress] {
                if (progress->labelText() == labels.last())
                    return;
                labels << progress->labelText();
                // Two entries mean the first change has just happened, so exactly one picture is
                // taken, and it shows a real stage and not the opening text.
                if (labels.size() == 2)
                    testsupport::saveScreenshot(progress, QStringLiteral("tilvane_polygon_clip_progress"));
            });
            watch->start(5);
            // Set up from within the progress handler, since the summary is the next window of
            // interest. Its arrival also stops the clock.
            onSummary([&](QMessageBox* box) {
                runMs = running.elapsed();
                testsupport::saveScreenshot(box, QStringLiteral("tilvane_polygon_clip_summary"));
                summaryShot = true;
            });
            return true;
        });
        child<QPushButton>(dialog, "polygonClipProcessButton")->click();
        return true;
    });
    clippingAction(w)->trigger();
    grid::setClipRunGateForTests({});

    ASSERT_TRUE(summaryShot);
    // Makes sure that the gate really slowed the run. In a faster run the limit below would say
    // little about the pacing.
    ASSERT_GE(runMs, pairs * 150);
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first(), QStringLiteral("Preparing clipping..."));
    // The opening text is not a change, so it is taken off. A run of 1250 ms allows 1250 / 1000 +
    // 1 = 2 changes, where an unpaced label could have changed eight times or more.
    const qsizetype changes = labels.size() - 1;
    EXPECT_LE(changes, runMs / 1000 + 1) << labels.join(QStringLiteral(" | ")).toStdString();
    for (qsizetype i = 1; i < labels.size(); ++i)
        EXPECT_TRUE(labels[i].contains(QStringLiteral(" of 8)\nGrid: a.tif\nPolygon: area"))
                    || labels[i] == QStringLiteral("Writing run metadata"))
            << labels[i].toStdString();
}

// Cancel while a pair is under way: that output is dropped, the finished one kept.
TEST_F(PolygonClippingTest, CancelInsideASlowPairKeepsCompletedOutputs)
{
    const QString a = grid(QStringLiteral("a.tif"));
    polygon(QStringLiteral("first.gpkg"));
    polygon(QStringLiteral("second.gpkg"));
    TilvaneWindow w(TilvaneWindow::standaloneOptions(dir.filePath(QStringLiteral("grids")), QString(), false));
    // Counts from zero, so the second pair is the one held. The first has been completed by then,
    // which gives one output to keep and one to drop.
    gridtest::HeldClipRun hold(1);
    QStringList outputs;
    QString cancelling;
    QString summary;
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<ui::PolygonClipDialog*>(modal);
        if (!dialog)
            return false;
        choose(dialog, a);
        auto* tree = child<QTreeWidget>(dialog, "polygonClipPreviewTree");
        for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
            outputs << QDir::fromNativeSeparators(tree->topLevelItem(0)->child(i)->toolTip(0));
        testsupport::onModals([&](QWidget* next) {
            auto* progress = qobject_cast<QProgressDialog*>(next);
            // Returns false until the second pair is really being held, so the handler is asked
            // again and the cancel cannot come too early.
            if (!progress || !hold.held())
                return false;
            progress->findChild<QPushButton*>()->click();
            // Read while the pair is still held, directly after the click. Once it is released the
            // run goes on and the text could change.
            cancelling = progress->labelText();
            hold.release();
            onSummary([&](QMessageBox* box) { summary = box->text(); });
            return true;
        });
        child<QPushButton>(dialog, "polygonClipProcessButton")->click();
        return true;
    });
    clippingAction(w)->trigger();

    EXPECT_EQ(cancelling, QStringLiteral("Cancelling the current output..."));
    const QStringList lines = summary.split(QLatin1Char('\n'));
    // Headline, duration, saved, skipped and the note about kept outputs. The note makes the fifth
    // line; a completed run has four.
    ASSERT_EQ(lines.size(), 5) << summary.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Polygon clipping cancelled."));
    EXPECT_EQ(lines[2], QStringLiteral("Outputs saved: 1"));
    EXPECT_EQ(lines[4], QStringLiteral("Completed outputs have been kept."));
    ASSERT_EQ(outputs.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(outputs[0]));
    // The held output was planned but must not be on disk, not even in part.
    EXPECT_FALSE(QFileInfo::exists(outputs[1]));
}

TEST(PolygonClipSummary, HeadlinesCountsAndErrors)
{
    namespace pc = processing::polygonclip;
    // The scale runs to 1000: one finished pair plus half of the next out of four is 1.5 / 4 =
    // 0.375, so 375.
    EXPECT_EQ(grid::polygonClipProgress(1, 4, 0.5), 375);
    // With no pairs at all the result is 0 and nothing is divided by the total.
    EXPECT_EQ(grid::polygonClipProgress(0, 0, 0.5), 0);
    const auto output = [](const char* status) {
        pc::RasterClipOutput o;
        o.status = QString::fromLatin1(status);
        return o;
    };
    pc::RasterRunResult skipped;
    skipped.success = true;
    skipped.durationMs = 1234;
    // The reason after "skipped:" may differ; both entries count as skipped. The duration of 1234
    // ms is shown in seconds with two decimals, as 1.23.
    skipped.outputs = {output("skipped: no overlap"), output("skipped: no cell centres inside polygons")};
    EXPECT_EQ(grid::polygonClipSummary(skipped),
              QStringLiteral("Polygon clipping completed.\nDuration: 1.23 s\nOutputs saved: 0\nOutputs skipped: 2"));

    pc::RasterRunResult cancelled;
    cancelled.cancelled = true;
    cancelled.message = QStringLiteral("Polygon clipping cancelled.");
    // "written" is the status that counts as saved. The closing sentence about kept outputs
    // belongs to the cancelled case.
    cancelled.outputs = {output("written")};
    EXPECT_EQ(grid::polygonClipSummary(cancelled),
              QStringLiteral("Polygon clipping cancelled.\nDuration: 0.00 s\nOutputs saved: 1\nOutputs skipped: 0\n"
                             "Completed outputs have been kept."));

    pc::RasterRunResult failed;
    // The error shown is the first line of the message, cut to 240 characters, so of 300 letters
    // 60 are dropped and the second line does not appear.
    failed.message = QString(300, QLatin1Char('x')) + QStringLiteral("\nsecond line");
    // Neither status is counted: "Skipped" is not the lower-case "skipped:" form used above, and
    // "failed" is neither saved nor skipped. Both totals therefore stay at 0.
    failed.outputs = {output("Skipped"), output("failed")};
    EXPECT_EQ(grid::polygonClipSummary(failed),
              QStringLiteral("Polygon clipping failed.\nDuration: 0.00 s\nOutputs saved: 0\nOutputs skipped: 0\n\nError: ")
                  + QString(240, QLatin1Char('x')));
}
