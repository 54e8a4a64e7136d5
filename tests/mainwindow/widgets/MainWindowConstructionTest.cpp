/*
 * Checks what a main window sets up while it is built and how it reacts to its first load, dataset
 * and manifest, mostly by reading the calls that fake neighbours record in a shared log. Because
 * construction itself writes to that log, a test that cares about later calls clears it first, and
 * one that cares about construction clears it before building the window. Environment variables
 * and the perf log path outlive a window, so they are set before the window is built and reset in
 * the test that set them. The last test runs this same program again as a child process, since its
 * switch cannot change within one process.
 */
#include "WindowFixture.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowLineGeometry.h"
#include "mainwindow/widgets/WindowStartupOverlay.h"

#include "GeometryFixtures.h"

#include "core/PerfLog.h"
#include "mainwindow/DockDiagnostics.h"
#include "mainwindow/widgets/AlignmentDiagnosticOverlay.h"

#include <QAction>
#include <QRegularExpression>

#include <cstdio>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>
#include <QToolButton>

using namespace shelltest;

TEST_F(WindowTest, DefaultWindowAndFirstLoadOnceTheLoopRuns)
{
    MainWindow plain;
    EXPECT_EQ(plain.startMode(), 0);
    EXPECT_TRUE(plain.initialPath().isEmpty());

    MainWindow* window = makeWindow(false);
    EXPECT_EQ(window->initialPath(), projectFolder());
    EXPECT_EQ(fakes.load->loads, 0);  // construction never loads
    window->project().scheduleInitialLoad();  // a second request changes nothing
    // The first load is queued on the event loop, so one pass takes the count from 0 to 1;
    // settling afterwards gives a second queued load the chance to show up as 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(fakes.load->loads, 1);
    settle();
    EXPECT_EQ(fakes.load->loads, 1);
}

TEST_F(WindowTest, SectionCountBelowOneGivesOneSlot)
{
    const struct {
        int stored, slotCount;
    } cases[] = {{0, 1}, {3, 3}};
    for (const auto& c : cases) {
        store().setSectionCount(c.stored);
        // The slot count is sent during construction, so the log is emptied after storing the
        // setting and before building the window; otherwise the previous case's entry could
        // satisfy the check.
        fakes.log->calls.clear();
        makeWindow(false);
        // The argument is part of the log entry and the whole string must match: a stored 0 has to
        // appear as "syncSectionSlotCount 1", a stored 3 as "syncSectionSlotCount 3".
        EXPECT_TRUE(fakes.log->calls.contains(QStringLiteral("syncSectionSlotCount %1").arg(c.slotCount)))
            << fakes.log->calls.join(", ").toStdString();
    }
}

TEST_F(WindowTest, StatusBarWidgetsInOrder)
{
    MainWindow* window = makeWindow(false);
    QStringList names;
    for (QWidget* child : window->statusBar()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // An unnamed child with a layout is a mere container, so the names of the widgets in its
        // layout take its place, in layout order. Only one level is opened.
        if (child->objectName().isEmpty() && child->layout()) {
            for (int i = 0; i < child->layout()->count(); ++i) {
                if (QWidget* w = child->layout()->itemAt(i)->widget())
                    names.append(w->objectName());
            }
        } else if (!child->objectName().isEmpty()) {
            names.append(child->objectName());
        }
    }
    const QStringList expected{"MainWindowStatusToggleLeftPanelLeftEdge", "MainWindowStatusToggleRightPanelLeftEdge",
                               "MainWindowStatusZoomOut", "MainWindowStatusZoomIn", "MainWindowStatusFit",
                               "ArchiveSummaryStatusLabel", "DigitisingCursorStatusWidget",
                               "CoordinateReferenceStatusWidget", "MainWindowStatusToggleLeftPanelRightEdge",
                               "MainWindowStatusToggleRightPanelRightEdge"};
    // Names outside the expected list are dropped, so additional status widgets don't break the
    // test, while a missing, repeated or reordered expected one does.
    QStringList ordered;
    for (const QString& name : names) {
        if (expected.contains(name))
            ordered.append(name);
    }
    EXPECT_EQ(ordered, expected);

    QWidget* readouts = window->findChild<QWidget*>("DigitisingCursorStatusWidget");
    ASSERT_NE(readouts, nullptr);
    EXPECT_TRUE(readouts->isHidden());  // no readout yet
    QStringList labels;
    for (QLabel* label : readouts->findChildren<QLabel*>())
        labels.append(label->objectName());
    EXPECT_EQ(labels, (QStringList{"DigitisingCursorLineLabel", "DigitisingCursorStationLabel", "DigitisingCursorRlLabel",
                                   "DigitisingCursorEastLabel", "DigitisingCursorNorthLabel", "DigitisingCursorDepthLabel",
                                   "DigitisingCursorValueLabel", "DigitisingCursorAuxLabel", "ProfileHoverStatusLabel"}));
    EXPECT_TRUE(window->findChild<QLabel*>("ProfileHoverStatusLabel")->isHidden());

    window->findChild<QToolButton*>("MainWindowStatusZoomOut")->click();
    window->findChild<QToolButton*>("MainWindowStatusZoomIn")->click();
    window->findChild<QToolButton*>("MainWindowStatusFit")->click();
    EXPECT_TRUE(fakes.log->calls.contains("zoomSections 1.25"));
    EXPECT_TRUE(fakes.log->calls.contains("zoomSections 0.75"));
    EXPECT_TRUE(fakes.log->calls.contains("fitVisibleSections"));
}

TEST_F(WindowTest, UndoAndRedoDigitisingKeysStartDisabled)
{
    MainWindow* window = makeWindow(false);
    QAction* undo = nullptr;
    QAction* redo = nullptr;
    // Both actions are looked up by their exact text among those attached to the window itself; a
    // changed text leaves the pointer null and the test stops before using it.
    for (QAction* action : window->actions()) {
        if (action->text() == "Undo digitising edit")
            undo = action;
        if (action->text() == "Redo digitising edit")
            redo = action;
    }
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
    // The size check also guards constLast(), which must not be called on an empty list.
    ASSERT_GE(redo->shortcuts().size(), 2);
    EXPECT_EQ(redo->shortcuts().constLast(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(undo->shortcutContext(), Qt::WidgetWithChildrenShortcut);
}

// The dataset's slots run in a fixed order: view settings first, caches last;
// the archive flag applies the view settings before the status is refreshed.
TEST_F(WindowTest, DataModelSlotsRunInOrder)
{
    MainWindow* window = makeWindow(false);
    core::ProjectDataset dataset;
    addLine(dataset, "/p/a.cdi", lineOf("A", {{0, 0, 0}, {100, 100, 0}}));
    fakes.log->calls.clear();
    window->dataModel()->setDataset(dataset);
    // Keeps just the four calls whose order matters and cuts each at its first space, so arguments
    // don't count. A call made twice would appear twice and fail the comparison.
    QStringList order;
    for (const QString& call : fakes.log->calls) {
        if (call.startsWith("applySectionGridOverlay") || call.startsWith("setProjectCoordinateReference") || call == "clearSectionCaches"
            || call.startsWith("refreshAnnotationOverlays"))
            order.append(call.section(' ', 0, 0));
    }
    EXPECT_EQ(order, (QStringList{"applySectionGridOverlay", "setProjectCoordinateReference", "clearSectionCaches",
                                  "refreshAnnotationOverlays"}));
    EXPECT_NE(window->lineGeometry().findLineGeometry("/p/a.cdi"), nullptr);

    fakes.log->calls.clear();
    core::archive::Manifest manifest;
    window->dataModel()->setManifest(manifest);
    // With two or more entries, the first and the last are different calls.
    ASSERT_GE(fakes.log->calls.size(), 2);
    EXPECT_TRUE(fakes.log->calls.first().startsWith("applySectionGridOverlay"));
    EXPECT_TRUE(fakes.log->calls.last().startsWith("setProjectCoordinateReference"));
}

TEST_F(WindowTest, LayoutStagesStopAfterTwentyFour)
{
    const QString csv = temp.filePath("perf.csv");
    perf::setPerfCsvPath(csv);
    MainWindow* window = makeWindow(false);
    // Stages 0 to 23 give the 24 rows and stages 24 to 29 are dropped. The first row must carry
    // n=1, so building the window may not use up a stage itself.
    for (int i = 0; i < 30; ++i)
        window->startup().logStartupLayoutStage(QStringLiteral("stage%1").arg(i));
    perf::setPerfCsvPath(QString());
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts).filter("ui.startup.layout");
    ASSERT_EQ(rows.size(), 24);
    EXPECT_TRUE(rows.first().contains("stage=stage0 n=1 fixed=1"));
    EXPECT_TRUE(rows.first().contains("viewValid=0"));
    // While the view is not valid, its coordinates are left out of the row.
    EXPECT_FALSE(rows.first().contains("viewL="));
    EXPECT_TRUE(rows.last().contains("stage=stage23 n=24"));
}

TEST_F(WindowTest, AlignmentGridEvery200PixelsOrangeAt400)
{
    qputenv("TESSARON_ALIGNMENT_GRID", "1");
    MainWindow* window = makeWindow(true, QSize(1000, 500));
    qunsetenv("TESSARON_ALIGNMENT_GRID");
    AlignmentDiagnosticOverlay* overlay = window->startup().alignmentOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), window->rect());
    QImage image(overlay->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Drawing children without the window background keeps the gaps between grid lines
    // transparent, which the alpha check at x=300 relies on.
    overlay->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Converts to plain alpha so that a translucent line's channels read as its real colour rather
    // than scaled by its opacity.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Row 250 is not a multiple of 200, so the samples cross the vertical lines only: 0, 400 and
    // 800 are major, 200 and 600 minor.
    auto at = [&image](int x) { return QColor::fromRgba(image.pixel(x, 250)); };
    EXPECT_EQ(at(0).red(), 255);    // major
    EXPECT_EQ(at(400).red(), 255);  // major
    EXPECT_EQ(at(800).red(), 255);
    EXPECT_EQ(at(200).red(), 0);    // minor
    EXPECT_NEAR(at(200).green(), 170, 2);
    EXPECT_NEAR(at(600).blue(), 255, 2);
    EXPECT_EQ(at(300).alpha(), 0);  // nothing between lines

    // "on" enables the grid just as "1" does, while a spacing that is not a number, or is 0, falls
    // back to the default of 200 or 400.
    qputenv("TESSARON_ALIGNMENT_GRID", "on");
    qputenv("TESSARON_ALIGNMENT_GRID_MINOR", "abc");
    qputenv("TESSARON_ALIGNMENT_GRID_MAJOR", "0");
    MainWindow* fallback = makeWindow(false);
    EXPECT_EQ(fallback->startup().alignmentOverlay()->minorSpacing(), 200);
    EXPECT_EQ(fallback->startup().alignmentOverlay()->majorSpacing(), 400);
    // A valid minor spacing is taken as given, even though 400 is not a multiple of 150.
    qputenv("TESSARON_ALIGNMENT_GRID_MINOR", "150");
    qputenv("TESSARON_ALIGNMENT_GRID_MAJOR", "400");
    EXPECT_EQ(makeWindow(false)->startup().alignmentOverlay()->minorSpacing(), 150);
    qunsetenv("TESSARON_ALIGNMENT_GRID");
    qunsetenv("TESSARON_ALIGNMENT_GRID_MINOR");
    qunsetenv("TESSARON_ALIGNMENT_GRID_MAJOR");
    EXPECT_EQ(makeWindow(false)->startup().alignmentOverlay(), nullptr);
}

// The switch is read once per process, so the window's start line is checked in a child run of
// this test program with the switch set.
TEST(DockDiagnosticsWindow, ConstructorWritesItsLine)
{
    // Taken in the child only: it builds the window, prints the log path for the parent and
    // returns before it could start another child.
    if (qEnvironmentVariableIsSet("TESSARON_DOCK_DIAG_CHILD")) {
        MainWindow window;
        std::printf("LOG=%s\n", qPrintable(dockDiagnosticsLogPath()));
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The marker selects the child branch above; the second variable turns the diagnostics on
    // before the child's first read of the switch.
    env.insert("TESSARON_DOCK_DIAG_CHILD", "1");
    env.insert("TESSARON_DOCK_DIAG", "yes");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DockDiagnosticsWindow.ConstructorWritesItsLine"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    // The dot does not match a newline, so the capture ends with the path even though the test
    // runner prints its own lines around it.
    const QRegularExpressionMatch match = QRegularExpression("LOG=(.*)\n").match(output);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();
    const QString path = match.captured(1);
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("] MainWindow ctor dock diagnostics enabled path=%1\n").arg(path)));
    log.remove();
}
