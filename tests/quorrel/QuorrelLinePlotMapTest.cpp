/*
 * Drives a whole QuorrelWindow, and the map widget by itself, through Google Test and checks what
 * a user would see: plotted series, axis ranges, status texts, stored settings, menus and rendered
 * pixels. A window test writes or names a data file, loads it, pumps the event loop until no load
 * is in flight, then changes selectors or roles and waits for the delayed rebuilds before it reads
 * a plot. Fixture helpers do these steps and find widgets by object name, label or tooltip. The
 * map tests hand shapes straight to a QuorrelMapWidget and compare its transform or its picture.
 * Settings and the clipboard are shared by the whole process, so tests that depend on them set
 * them first.
 */
#include "quorrel/plots/QuorrelMapWidget.h"
#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "quorrel/widgets/QuorrelWindow.h"
#include "QuorrelTestMenus.h"

#include "ui/common/widgets/ApplicationTheme.h"
#include "common/FileBytes.h"
#include "survey-gen/SurveyGen.h"
#include "heatmap/GridSteps.h"
#include "common/OverlayImages.h"
#include "common/Screenshot.h"
#include "maps/OverlayRenderer.h"
#include "maps/overlays/SpatialOverlayModel.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"
#include "settings/AppSettings.h"
#include "maps/overlays/VectorFixtures.h"
#include "fixture-files/PointShapefile.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include "quorrel/HoverReadout.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using quorrel::QuorrelMapWidget;
using quorrel::QuorrelWindow;

namespace {

// The path is joined from adjacent literals by the compiler, so TESSARON_TEST_DATA_DIR has to be
// defined as a quoted string.
const QString kMugraveLines = QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/Mugrave_WB_MGA52.dat");

// Fid is numeric; row 2 has no East and row 3 no Con.
const QByteArray kSmallTable = "Line,Fid,East,North,Con,Name\n"
                               "L1,1,100,200,5,a\n"
                               "L1,2,x,210,6,b\n"
                               "L1,3,120,220,,c\n"
                               "L2,4,130,230,8,d\n";

// Gives each test a new window, an empty settings store and a temporary directory of its own. The
// helpers look widgets up again at each call, because some tests replace the window halfway.
class QuorrelLinePlotMapTest : public ::testing::Test {
protected:
    // The order matters: a default QSettings finds its store by the organisation and application
    // names, so these are set before clear(), and the store is emptied before the window is built
    // so that nothing an earlier test saved can reach it.
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorrel"));
        QSettings().clear();
        window = std::make_unique<QuorrelWindow>();
        // Texts that would come up as a message box are collected instead, so no modal box can
        // stop a test, and load() prints them when a file gives no rows.
        window->setMessageHook([this](const QString&, const QString& text) { messages.append(text); });
        // A fixed size keeps the layout, and with it the screenshots and pixel positions,
        // comparable from run to run.
        window->resize(1320, 860);
    }

    // Opens a file and returns once its rows are in the window. The ASSERT macros only leave this
    // function, not the test, so callers wrap the call in ASSERT_NO_FATAL_FAILURE; without that a
    // test would go on with an empty table.
    void load(const QString& path)
    {
        ASSERT_TRUE(window->openPath(path, false)) << path.toStdString();
        // openPath can return while the load still runs. qWaitFor keeps the event loop turning,
        // which the load needs to deliver its result, and gives up after 20 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
        ASSERT_FALSE(window->rows().isEmpty())
            << "nothing loaded from " << path.toStdString() << ": " << messages.join(QLatin1Char('\n')).toStdString();
    }
    void loadSmallTable() { load(writeFile(QStringLiteral("small.csv"), kSmallTable)); }

    // Writes into the test's temporary directory and returns the full path; a second call with the
    // same name replaces the content, which the reload tests use. The check is an EXPECT because
    // ASSERT macros cannot be used in a function that returns a value.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testsupport::writeFileBytes(path, content));
        return path;
    }

    // Index of a header in the loaded table, or -1 when it is absent. For the small table Line is
    // 0, Fid 1, East 2, North 3, Con 4 and Name 5. The same -1 stands for "no column" in the role
    // settings, so a misspelt name reads as an unset role.
    int column(const QString& header) const { return int(window->headers().indexOf(header)); }
    void showTab(const QString& text)
    {
        // Hover positions and list sizes depend on a laid-out window, so it is shown first and
        // pending events are run after the switch. A text that matches no tab leaves the current
        // tab as it is.
        window->show();
        auto* tabs = window->findChild<QTabWidget*>();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == text)
                tabs->setCurrentIndex(i);
        }
        QApplication::processEvents();
    }
    QString tabStatus() const { return window->findChild<QLabel*>(QStringLiteral("QuorrelTabStatusLabel"))->text(); }
    QListWidget* list(const char* name) const { return window->findChild<QListWidget*>(QLatin1String(name)); }
    // Takes the first combo box found under the plot's parent widget. Another combo placed ahead
    // of it on that page would be picked up here instead.
    QComboBox* lineXSelector() const { return window->linePlot()->parentWidget()->findChild<QComboBox*>(); }
    // Selects the named columns in a channel list and waits for the debounced rebuild.
    void selectChannels(const char* listName, const QStringList& names)
    {
        // List items stand in column order, so a column index is also an item index. The names
        // must be headers of the loaded table, since column() gives -1 for others and the list has
        // no item there.
        QListWidget* channels = list(listName);
        // Clearing first makes the names the whole selection, so a second call on the same list
        // replaces the earlier choice.
        channels->clearSelection();
        for (const QString& name : names)
            channels->item(column(name))->setSelected(true);
        waitForLinePlot();
    }
    // Waits until the debounced rebuilds have run.
    void waitForLinePlot()
    {
        // The delay timers are recognised by being single-shot with an interval of 120 ms,
        // whichever plot they belong to, which is why XY plot tests wait here too. If the window's
        // delay changes, this number has to change with it; otherwise nothing is found pending and
        // the tests read the plot before its rebuild.
        const auto pending = [this] {
            for (const QTimer* timer : window->findChildren<QTimer*>()) {
                if (timer->isSingleShot() && timer->interval() == 120 && timer->isActive())
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pending(); }, 5000));
    }
    // Sends the event straight to the widget without moving the real pointer. sendEvent returns
    // after the widget has handled it, so the status label can be read on the next line.
    static void moveMouse(QWidget* widget, const QPointF& at)
    {
        QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    // Members are destroyed in reverse order: the window goes first, while the list its message
    // hook appends to and the directory holding its open files still exist. Moving the window
    // above them would break that.
    QTemporaryDir dir;
    QStringList messages;
    std::unique_ptr<QuorrelWindow> window;
};

TEST_F(QuorrelLinePlotMapTest, OneColumnOnBothAxesPlotsTwiceInTwoColours)
{
    ASSERT_NO_FATAL_FAILURE(loadSmallTable());
    showTab(QStringLiteral("LINE PLOT"));
    selectChannels("quorrelLineLeftYList", {QStringLiteral("Con")});
    selectChannels("quorrelLineRightYList", {QStringLiteral("Con")});
    QPlotWidget* plot = window->linePlot();
    // One graph per chosen column and axis, the left list first, which is why graph 0 is checked
    // against yAxis and graph 1 against yAxis2.
    ASSERT_EQ(plot->graphCount(), 2);
    EXPECT_EQ(plot->graph(0)->valueAxis(), plot->yAxis);
    EXPECT_EQ(plot->graph(1)->valueAxis(), plot->yAxis2);
    EXPECT_NE(plot->graph(0)->pen().color(), plot->graph(1)->pen().color());
    EXPECT_EQ(plot->graph(0)->name(), QStringLiteral("Con"));
    EXPECT_TRUE(plot->yAxis2->visible());
    EXPECT_EQ(plot->xAxis->label(), QStringLiteral("Row"));
    // Three of the four rows have a Con value, so two series of 3 points make the 6. The points
    // kept have keys 1, 2 and 4 and values 5, 6 and 8, so index 2 below is record 4.
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Plotted 2 series (6 points). "));
    // Record numbers on X; the row without Con is left out.
    EXPECT_EQ(plot->graph(0)->data()->at(2)->key, 4.0);
    EXPECT_EQ(plot->graph(0)->data()->at(2)->value, 8.0);

    // Both lists empty: no graphs, the right axis hidden again.
    list("quorrelLineLeftYList")->clearSelection();
    list("quorrelLineRightYList")->clearSelection();
    waitForLinePlot();
    EXPECT_EQ(plot->graphCount(), 0);
    EXPECT_FALSE(plot->yAxis2->visible());
    EXPECT_EQ(plot->yAxis->label(), QStringLiteral("Left Y"));
}

// Another file opened after a plot on eastings: nothing is chosen in it yet, so its axes show
// its own rows under "Row", not the last file's eastings and values.
TEST_F(QuorrelLinePlotMapTest, AnotherFileStartsWithItsOwnAxes)
{
    // Lines numbered by their easting, five lines of ten rows; X is the Line role.
    QByteArray eastings = "East,Con\n";
    // Integer division groups the rows by ten: row 23 gets easting 644000 + 2 * 1000 = 646000 and
    // Con 3023. The eastings run from 644000 to 648000, far from any row number, so an axis left
    // over from this file is easy to tell.
    for (int i = 0; i < 50; ++i)
        eastings += QByteArray::number(644000 + (i / 10) * 1000) + ',' + QByteArray::number(3000 + i) + '\n';
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("east.csv"), eastings)));
    showTab(QStringLiteral("LINE PLOT"));
    // The selector's item data is the column index, so entries are looked up by index and not by
    // their text.
    lineXSelector()->setCurrentIndex(lineXSelector()->findData(column(QStringLiteral("East"))));
    selectChannels("quorrelLineLeftYList", {QStringLiteral("Con")});
    selectChannels("quorrelLineRightYList", {QStringLiteral("Con")});
    QPlotWidget* plot = window->linePlot();
    // Two chosen columns over five distinct eastings, each easting being a line with its own
    // trace.
    ASSERT_EQ(plot->graphCount(), 2 * 5);
    ASSERT_GE(plot->xAxis->range().lower, 644000.0);

    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("small.csv"), kSmallTable)));
    waitForLinePlot();
    // The channel choices do not carry over to the new file, although it too has a Con column.
    EXPECT_EQ(plot->graphCount(), 0);
    // The Line role stays on the first column, which here holds line names: X is the row.
    EXPECT_EQ(window->roleColumns().at(QuorrelWindow::LineRole), column(QStringLiteral("Line")));
    EXPECT_EQ(lineXSelector()->currentData().toInt(), column(QStringLiteral("Line")));
    EXPECT_EQ(plot->xAxis->label(), QStringLiteral("Row"));
    EXPECT_EQ(plot->xAxis->range(), QCPRange(1.0, 4.0));  // the four records
    // With nothing plotted the left axis is back at 0 to 5, the range a QCustomPlot axis starts
    // with, and not at the 3000s of the first file.
    EXPECT_EQ(plot->yAxis->range(), QCPRange(0.0, 5.0));
    EXPECT_FALSE(plot->yAxis2->visible());
    showTab(QStringLiteral("LINE PLOT"));
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-line-plot-after-another-file"));

    // Its first column plotted fits the axes to it, a trace for each of its two lines; the axis
    // says why it is not the "X:" chosen.
    selectChannels("quorrelLineLeftYList", {QStringLiteral("Con")});
    ASSERT_EQ(plot->graphCount(), 2);
    EXPECT_EQ(plot->xAxis->label(), QStringLiteral("Row (Line has no numbers)"));
    EXPECT_EQ(lineXSelector()->currentText(), QStringLiteral("Line"));
    EXPECT_EQ(plot->xAxis->range(), QCPRange(1.0, 4.0));
    // Con is 5 and 6 on L1 and 8 on L2, so the fit runs from 5 to 8 over both traces with no
    // margin added.
    EXPECT_EQ(plot->yAxis->range(), QCPRange(5.0, 8.0));
}

// Compares the window's own fit of the axes with rescaleAxes() of the plot library. The second
// table has one row, so both its ranges have zero width; there QCustomPlot keeps the current span
// and centres it on the value.
TEST_F(QuorrelLinePlotMapTest, TheAxesFitTheSeriesAsQCustomPlotFitsThem)
{
    // Both axes with spread, then a single point: no extent on either axis.
    for (const QByteArray& table : {kSmallTable, QByteArray("Fid,Con\n7,5\n")}) {
        ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("fit.csv"), table)));
        showTab(QStringLiteral("LINE PLOT"));
        selectChannels("quorrelLineLeftYList", {QStringLiteral("Con")});
        if (table == kSmallTable)
            selectChannels("quorrelLineRightYList", {QStringLiteral("Fid")});
        QPlotWidget* plot = window->linePlot();
        ASSERT_GE(plot->graphCount(), 1);
        // The ranges are copied before rescaleAxes(), which overwrites them. An axis without
        // graphs is left alone by that call, so the right axis can be compared for the second
        // table as well.
        const QCPRange x = plot->xAxis->range(), left = plot->yAxis->range(), right = plot->yAxis2->range();
        plot->rescaleAxes();
        EXPECT_EQ(x, plot->xAxis->range());
        EXPECT_EQ(left, plot->yAxis->range());
        EXPECT_EQ(right, plot->yAxis2->range());
    }
}

// The "X:" selector and the Line role are one setting: the selector shows the role set on the
// DATA tab, and a choice in it sets the role everywhere. Each line is a trace of its own.
TEST_F(QuorrelLinePlotMapTest, TheXSelectorIsTheLineRoleAndEachLineIsATraceOfItsOwn)
{
    // The small table with numbers for line names, so that the Line column can serve as X values.
    // The empty Con in row 3 does not matter here, as North is plotted and is present in all four
    // rows.
    const QByteArray numbered = "Line,Fid,East,North,Con,Name\n"
                                "100,1,100,200,5,a\n"
                                "100,2,x,210,6,b\n"
                                "200,3,120,220,,c\n"
                                "200,4,130,230,8,d\n";
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("numbered.csv"), numbered)));
    showTab(QStringLiteral("LINE PLOT"));
    selectChannels("quorrelLineRightYList", {QStringLiteral("North")});
    QPlotWidget* plot = window->linePlot();
    ASSERT_EQ(plot->graphCount(), 1);
    // A right-axis column alone still leaves the left axis labelled and shown.
    EXPECT_TRUE(plot->yAxis->visible());
    EXPECT_EQ(plot->yAxis->label(), QStringLiteral("Left Y"));
    EXPECT_EQ(plot->xAxis->label(), QStringLiteral("Row"));

    // The Line role from the DATA tab shows in the selector and is the X column.
    QComboBox* x = lineXSelector();
    // A new window starts with no Line role, shown as the entry whose data is -1.
    EXPECT_EQ(x->currentData().toInt(), -1);
    auto* lineRole = window->findChild<QComboBox*>(QStringLiteral("quorrelRoleLineCombo"));
    ASSERT_TRUE(lineRole);
    lineRole->setCurrentIndex(lineRole->findData(column(QStringLiteral("Line"))));
    EXPECT_EQ(window->roleColumns().at(QuorrelWindow::LineRole), column(QStringLiteral("Line")));
    EXPECT_EQ(x->currentData().toInt(), column(QStringLiteral("Line")));
    EXPECT_EQ(x->styleSheet(), lineRole->styleSheet());
    waitForLinePlot();
    EXPECT_EQ(plot->xAxis->label(), QStringLiteral("Line"));
    ASSERT_EQ(plot->graphCount(), 2);
    // Once a line column is set the trace name carries the line's value in brackets; before, the
    // single trace had no suffix to tell it apart.
    EXPECT_EQ(plot->graph(0)->name(), QStringLiteral("North (100)"));
    EXPECT_EQ(plot->graph(1)->name(), QStringLiteral("North (200)"));
    EXPECT_EQ(plot->graph(0)->dataCount(), 2);
    EXPECT_EQ(plot->graph(1)->dataCount(), 2);
    EXPECT_EQ(plot->graph(1)->data()->at(0)->key, 200.0);
    EXPECT_EQ(plot->graph(0)->pen().color(), plot->graph(1)->pen().color());
    // The message counts chosen columns, not traces: North is one series although it is drawn as
    // two graphs of 2 points.
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Plotted 1 series (4 points). "));

    // A choice in the selector sets the Line role on every tab.
    x->setCurrentIndex(x->findData(column(QStringLiteral("Fid"))));
    EXPECT_EQ(window->roleColumns().at(QuorrelWindow::LineRole), column(QStringLiteral("Fid")));
    EXPECT_EQ(lineRole->currentData().toInt(), column(QStringLiteral("Fid")));
    waitForLinePlot();
    EXPECT_EQ(plot->xAxis->label(), QStringLiteral("Fid"));
    // Fid differs in each of the four rows, so each row is a line by itself and gives a graph with
    // one point.
    ASSERT_EQ(plot->graphCount(), 4);
    x->setCurrentIndex(x->findData(column(QStringLiteral("Line"))));
    EXPECT_EQ(window->roleColumns().at(QuorrelWindow::LineRole), column(QStringLiteral("Line")));
    waitForLinePlot();
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-line-plot-x-is-the-line-role"));

    // The XY plot's filters apply here too: Fid 4 alone leaves line L2.
    QComboBox* mode = nullptr;
    // The filter's mode combo is recognised by its first entry, "Range". The field combo is then
    // sought among the combos of the same parent, as the one other than the mode that offers the
    // Fid column.
    for (QComboBox* combo : window->findChildren<QComboBox*>())
        if (combo->itemText(0) == QStringLiteral("Range"))
            mode = combo;
    ASSERT_NE(mode, nullptr);
    QComboBox* field = nullptr;
    for (QComboBox* combo : mode->parentWidget()->findChildren<QComboBox*>())
        if (combo != mode && combo->findData(column(QStringLiteral("Fid"))) >= 0)
            field = combo;
    ASSERT_NE(field, nullptr);
    field->setCurrentIndex(field->findData(column(QStringLiteral("Fid"))));
    mode->setCurrentIndex(0);
    // Two spin boxes hold the lower and upper end of the range. Both are set to 4, so 4 to 4 lets
    // through the row with Fid 4 and no other.
    const auto spins = mode->parentWidget()->findChildren<QDoubleSpinBox*>();
    ASSERT_EQ(spins.size(), 2);
    spins.at(0)->setValue(4);
    spins.at(1)->setValue(4);
    for (QPushButton* button : mode->parentWidget()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Add filter"))
            button->click();
    ASSERT_EQ(window->xyFilters().size(), 1);
    waitForLinePlot();
    ASSERT_EQ(plot->graphCount(), 1);
    EXPECT_EQ(plot->graph(0)->name(), QStringLiteral("North (200)"));
}

// The line plot's zoom and reset buttons carry the XY tab's icons, and work.
TEST_F(QuorrelLinePlotMapTest, TheLinePlotButtonsHaveTheXyIcons)
{
    ASSERT_NO_FATAL_FAILURE(loadSmallTable());
    showTab(QStringLiteral("LINE PLOT"));
    selectChannels("quorrelLineLeftYList", {QStringLiteral("Con")});
    auto* tabs = window->findChild<QTabWidget*>();
    // Returns the page with the given tab text, or null, which the ASSERT below catches before a
    // button is looked up on it.
    const auto page = [tabs](const QString& text) -> QWidget* {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == text)
                return tabs->widget(i);
        return nullptr;
    };
    QWidget* linePage = page(QStringLiteral("LINE PLOT"));
    QWidget* xyPage = page(QStringLiteral("XY PLOT"));
    ASSERT_TRUE(linePage && xyPage);
    // Both tabs have buttons with these tooltips, so the search is limited to one page; a search
    // from the window would find the same button twice.
    const auto button = [](QWidget* page, const QString& text) -> QToolButton* {
        for (QToolButton* b : page->findChildren<QToolButton*>())
            if (b->toolTip() == text)
                return b;
        return nullptr;
    };
    for (const QString& text : {QStringLiteral("Zoom in"), QStringLiteral("Zoom out"), QStringLiteral("Reset view")}) {
        QToolButton* line = button(linePage, text);
        QToolButton* xy = button(xyPage, text);
        ASSERT_TRUE(line && xy) << text.toStdString();
        EXPECT_TRUE(line->isEnabled()) << text.toStdString();
        ASSERT_FALSE(line->icon().isNull()) << text.toStdString();
        // QIcon has no comparison of its own, so both icons are drawn at 16 by 16 and their pixels
        // compared.
        EXPECT_EQ(line->icon().pixmap(16, 16).toImage(), xy->icon().pixmap(16, 16).toImage()) << text.toStdString();
    }
    QPlotWidget* plot = window->linePlot();
    // The size is taken after the fit, so it serves as the base for both checks: zooming in leaves
    // 0.7 of it, and the reset has to bring all of it back.
    const double before = plot->xAxis->range().size();
    button(linePage, QStringLiteral("Zoom in"))->click();
    EXPECT_NEAR(plot->xAxis->range().size(), before * 0.7, 1e-9);
    button(linePage, QStringLiteral("Reset view"))->click();
    EXPECT_NEAR(plot->xAxis->range().size(), before, 1e-9);
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-line-plot-buttons"));
}

TEST_F(QuorrelLinePlotMapTest, HoverReadOutsNameTheNearestPoint)
{
    ASSERT_NO_FATAL_FAILURE(loadSmallTable());
    showTab(QStringLiteral("LINE PLOT"));
    QPlotWidget* plot = window->linePlot();
    selectChannels("quorrelLineLeftYList", {QStringLiteral("Con")});
    ASSERT_EQ(plot->graphCount(), 1);
    // Replotting lays out the axis rectangle for the present labels. coordToPixel reads that
    // layout, so without this the pointer could be sent to an outdated position.
    plot->replot();
    // With no Line role the line text is "n/a"; Rec is the row number.
    moveMouse(plot, QPointF(plot->xAxis->coordToPixel(4.0) + 2, plot->yAxis->coordToPixel(8.0) - 1));
    // The pointer was put 2 pixels right of and 1 pixel above the last point, at record 4 and Con
    // 8, so a hit needs the nearest point and not an exact match.
    EXPECT_TRUE(tabStatus().startsWith(QStringLiteral("Line X:"))) << tabStatus().toStdString();
    EXPECT_TRUE(tabStatus().endsWith(QStringLiteral("Series:Con  Line:n/a  Rec:4"))) << tabStatus().toStdString();

    window->setRoleColumn(QuorrelWindow::LineRole, column(QStringLiteral("Fid")));
    waitForLinePlot();
    plot->replot();
    moveMouse(plot, QPointF(plot->xAxis->coordToPixel(1.0), plot->yAxis->coordToPixel(5.0)));
    EXPECT_TRUE(tabStatus().endsWith(QStringLiteral("Series:Con  Line:1  Rec:1"))) << tabStatus().toStdString();

    // The XY read-out: colour from the XY colour selector's column, line from the Line role.
    showTab(QStringLiteral("XY PLOT"));
    // No X or Y column is chosen yet, so each field reads n/a, padded to the width the numbers
    // take.
    EXPECT_EQ(tabStatus(), QStringLiteral("X:         n/a  Y:         n/a  Colour:n/a  Line:n/a  Rec:n/a"));
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("East")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("North")));
    window->setRoleColumn(QuorrelWindow::ColourRole, column(QStringLiteral("Name")));
    // Draws the XY plot at once; the role changes alone would leave it to the delayed rebuild.
    window->applyPlot();
    auto* xy = window->xyPlot();
    xy->replot();
    const QPoint at = QPointF(xy->xAxis->coordToPixel(130.0) - 1, xy->yAxis->coordToPixel(230.0)).toPoint();
    moveMouse(xy, at);
    // The numbers are the pointer's coordinates, not the point's.
    EXPECT_EQ(tabStatus(), QStringLiteral("X:%1  Y:%2  Colour:d  Line:4  Rec:4")
                               .arg(quorrel::formatHoverNumber(xy->xAxis->pixelToCoord(at.x())),
                                    quorrel::formatHoverNumber(xy->yAxis->pixelToCoord(at.y()))));
}

TEST_F(QuorrelLinePlotMapTest, TheTabStatusLabelFollowsTheTab)
{
    // The texts expected before any file is loaded. All cases run on one window in turn, so they
    // also show that a tab's text does not stay behind on the next tab.
    const struct {
        const char* tab;
        const char* text;
    } cases[] = {
        {"DATA", "Selection: none"},
        {"XY PLOT", "X:         n/a  Y:         n/a  Colour:n/a  Line:n/a  Rec:n/a"},
        {"LINE PLOT", ""},
        {"MAP", "Rows loaded: 0  Columns: 0"},
        {"STATS", "Rows loaded: 0  Columns: 0"},
        {"SETTINGS", "Rows loaded: 0  Columns: 0"},
    };
    for (const auto& c : cases) {
        showTab(QLatin1String(c.tab));
        EXPECT_EQ(tabStatus(), QLatin1String(c.text)) << c.tab;
    }
    ASSERT_NO_FATAL_FAILURE(loadSmallTable());
    showTab(QStringLiteral("MAP"));
    EXPECT_EQ(tabStatus(), QStringLiteral("Rows loaded: 4  Columns: 6"));
}

// Plots columns of a real survey file, two on the left axis and one on the right, and checks
// series order, hover and tick labels.
TEST_F(QuorrelLinePlotMapTest, MugraveLinePlotTwoLeftOneRight)
{
    ASSERT_NO_FATAL_FAILURE(load(kMugraveLines));
    showTab(QStringLiteral("LINE PLOT"));
    selectChannels("quorrelLineLeftYList", {QStringLiteral("HEIGHT"), QStringLiteral("INVHEI")});
    selectChannels("quorrelLineRightYList", {QStringLiteral("DOI")});
    QPlotWidget* plot = window->linePlot();
    ASSERT_EQ(plot->graphCount(), 3);
    EXPECT_TRUE(plot->yAxis2->visible());
    // Series follow the column order whatever order they were picked in.
    EXPECT_EQ(plot->graph(0)->name(), QStringLiteral("HEIGHT"));
    EXPECT_EQ(plot->graph(2)->name(), QStringLiteral("DOI"));
    plot->replot();
    // Index 9 is record 10 as long as none of the first ten rows lacks a HEIGHT, since rows
    // without a value are left out of a graph.
    moveMouse(plot, QPointF(plot->xAxis->coordToPixel(10.0), plot->yAxis->coordToPixel(plot->graph(0)->data()->at(9)->value)));
    EXPECT_TRUE(tabStatus().contains(QStringLiteral("Rec:10"))) << tabStatus().toStdString();
    // Tick labels carry the decimals their step needs, not six each.
    for (QCPAxis* axis : {plot->yAxis, plot->yAxis2}) {
        // Labels with six fixed decimals would read like 350.000000, so four zeros in a row give
        // them away. The test suits axes whose labels stay below 10000, as that number holds four
        // zeros itself.
        const QVector<QString> labels = axis->tickVectorLabels();
        ASSERT_FALSE(labels.isEmpty());
        for (const QString& label : labels)
            EXPECT_FALSE(label.contains(QLatin1String("0000"))) << label.toStdString();
    }
    // Scrolling affects the picture alone: it brings the selected channels into view in both
    // lists.
    list("quorrelLineLeftYList")->scrollToItem(list("quorrelLineLeftYList")->item(column(QStringLiteral("HEIGHT"))));
    list("quorrelLineRightYList")->scrollToItem(list("quorrelLineRightYList")->item(column(QStringLiteral("DOI"))));
    QApplication::processEvents();
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-line-plot"));
}

// A generated survey of 12 lines of 1200 stations: one trace per line and column (the old drawing
// joined every line into one trace per column). How long the drawing holds the window is measured
// by the line plot benchmarks, not here.
TEST_F(QuorrelLinePlotMapTest, ASurveysLinesAreSeparateTraces)
{
    // Twelve lines of 1200 stations make the 14400 rows checked below. The second output format is
    // turned off because the CSV is the one file loaded.
    surveygen::Options options;
    options.lines = 12;
    options.stations = 1200;
    options.components = 1;
    options.gates = 20;
    options.writeGdf2 = false;
    options.outputDirectory = dir.filePath(QStringLiteral("gen"));
    const surveygen::Outcome generated = surveygen::generateSurvey(options);
    ASSERT_TRUE(generated.ok) << generated.error.toStdString();
    ASSERT_NO_FATAL_FAILURE(load(dir.filePath(QStringLiteral("gen/survey.csv"))));
    ASSERT_EQ(window->rows().size(), 14400);
    showTab(QStringLiteral("LINE PLOT"));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    window->setRoleColumn(QuorrelWindow::LineRole, column(QStringLiteral("Line")));
    EXPECT_EQ(lineXSelector()->currentData().toInt(), column(QStringLiteral("Line")));
    selectChannels("quorrelLineLeftYList", {QStringLiteral("MagTMI"), QStringLiteral("Residual")});
    selectChannels("quorrelLineRightYList", {QStringLiteral("TxHeight")});
    QTest::qWait(300);

    QPlotWidget* plot = window->linePlot();
    ASSERT_EQ(plot->graphCount(), 3 * 12);
    // Three columns over twelve lines must give 36 different names; a set would come out smaller
    // if two traces shared a column and line.
    QSet<QString> names;
    for (int i = 0; i < plot->graphCount(); ++i) {
        names.insert(plot->graph(i)->name());
        // MagTMI has nulls; every other station is there.
        EXPECT_GT(plot->graph(i)->dataCount(), 1150) << plot->graph(i)->name().toStdString();
        EXPECT_LE(plot->graph(i)->dataCount(), 1200) << plot->graph(i)->name().toStdString();
    }
    EXPECT_EQ(names.size(), 36);
    EXPECT_EQ(plot->xAxis->label(), QStringLiteral("Line"));
    EXPECT_EQ(window->roleColumns().at(QuorrelWindow::LineRole), column(QStringLiteral("Line")));
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-line-plot-survey-lines"));
}

// A flight-path export whose Line column gives one point per line: the warning names every
// skipped line, yet its box stays on the screen with the whole list under its details.
TEST_F(QuorrelLinePlotMapTest, ALongWarningListKeepsItsBoxOnTheScreen)
{
    QByteArray table = "Line,East,North\n";
    for (int i = 0; i < 200; ++i)
        table += QByteArray::number(1000 + i) + ',' + QByteArray::number(500000 + i * 10) + ",7000000\n";
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("onepoint.csv"), table)));
    // The roles are set on the first load and not again. The export relies on their staying in
    // place when the file, now two rows longer, is opened a second time under the same name.
    window->setRoleColumn(QuorrelWindow::LineRole, column(QStringLiteral("Line")));
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("East")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("North")));
    table += "9999,1,1\n9999,2,2\n";  // one real line, so something is written
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("onepoint.csv"), table)));
    // An empty hook brings back the real message box, which this test has to measure. The save and
    // coordinate system questions get hooks instead, so the warning is the only box expected.
    window->setMessageHook({});
    window->show();
    const QString output = dir.filePath(QStringLiteral("paths.gpkg"));
    window->setSaveFileHook([&](const QString&, const QString&, const QString&, QString*) { return output; });
    window->setCoordinateReferenceHook([](const QString&, const QString&) { return std::optional<QString>(QString()); });
    QString text, details;
    int height = 0;
    bool seen = false;
    // exportFlightPath() does not return until its box is closed, so the box has to be read from
    // inside that wait. A timer started beforehand does it, as the box's own event loop keeps
    // timers running.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            // Only the first visible box is read; later ticks of the timer skip others, so the
            // captured text cannot be overwritten.
            if (!box || !box->isVisible() || seen)
                continue;
            seen = true;
            text = box->text();
            details = box->detailedText();
            height = box->sizeHint().height();
            testsupport::saveScreenshot(box, QStringLiteral("quorrel-long-warning-box"));
            box->done(0);
        }
    });
    poll.start(20);
    // If the box is not recognised, this closes whatever dialog is open after ten seconds, so the
    // test fails at the check of `seen` and does not hang.
    QTimer::singleShot(10000, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                dialog->done(0);
    });
    window->exportFlightPath();
    poll.stop();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Flight paths exported to "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("more line(s); see Show Details."))) << text.toStdString();
    // The text itself is cut to a few lines and points to the details, where the first and the
    // last skipped line, 1000 and 1199, must both be found.
    EXPECT_LE(text.count(QLatin1Char('\n')), 20);
    EXPECT_TRUE(details.contains(QStringLiteral("Skipped line 1000: fewer than 2 valid XY points")));
    EXPECT_TRUE(details.contains(QStringLiteral("Skipped line 1199: fewer than 2 valid XY points")));
    EXPECT_LE(height, window->screen()->availableGeometry().height());
}

// ---------------------------------------------------------------------------------------------
// Map view

// As the window gives it: with the extent measured where the shapes were read.
QuorrelMapWidget::OverlayGeometry group(QList<QPolygonF> lines, QList<QPointF> points, QColor colour = Qt::red)
{
    // The extent is measured before the lists are moved into the result; afterwards they could be
    // empty.
    std::optional<QRectF> extent = maps::overlayExtent(lines, points);
    return {std::move(lines), std::move(points), colour, extent};
}

// Sets the wheel zoom settings for one test. They live in the application-wide settings object and
// would outlast the test, so the destructor writes back Ctrl required and wheel-up zooming in,
// whatever was stored before.
struct WheelPreferences {
    WheelPreferences(bool requiresCtrl, const char* direction) { set(requiresCtrl, direction); }
    ~WheelPreferences() { set(true, "WheelUpZoomsIn"); }
    // Static, so a test can switch the settings halfway while its existing object still resets
    // them at the end.
    static void set(bool requiresCtrl, const char* direction)
    {
        auto& io = settings::AppSettings::instance().io();
        io.setValue(settings::Scope::Application, QStringLiteral("application/wheelZoomRequiresCtrl"), requiresCtrl);
        io.setValue(settings::Scope::Application, QStringLiteral("application/wheelZoomDirection"),
                    QString::fromLatin1(direction));
    }
};

// Sends one wheel event to the map and tells whether the map took it. Qt counts 120 units as one
// notch, so 240 is two notches up and a negative delta turns the wheel down.
bool wheel(QuorrelMapWidget& map, const QPointF& at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent event(at, map.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // Events start out accepted. Clearing the flag makes the result true only if a handler accepts
    // the event.
    event.setAccepted(false);
    QApplication::sendEvent(&map, &event);
    return event.isAccepted();
}

TEST(QuorrelMapWidget, BoundsArePaddedAndDegenerateExtentsWidened)
{
    // The bounds are the extent plus 5 percent on each side, after a side of zero length has been
    // widened. For the horizontal line the width 100 becomes 110 from -5, and the height 0 counts
    // as 1 and becomes 1.1 from 4.95. For the single point both sides count as 0.01 and become
    // 0.011 from 499.9995.
    const struct {
        const char* name;
        QuorrelMapWidget::OverlayGeometry geometry;
        QRectF bounds;
    } cases[] = {
        {"one point", group({}, {QPointF(500, 700)}), QRectF(499.9995, 699.9995, 0.011, 0.011)},
        {"horizontal line", group({QPolygonF({QPointF(0, 5), QPointF(100, 5)})}, {}), QRectF(-5, 4.95, 110, 1.1)},
        // A single vertex is not drawn but counts; a NaN vertex does not.
        {"lone vertex", group({QPolygonF({QPointF(10, 10)}), QPolygonF({QPointF(qQNaN(), 0), QPointF(30, 50)})}, {}),
         QRectF(9, 8, 22, 44)},
    };
    for (const auto& c : cases) {
        QuorrelMapWidget map;
        map.setOverlayGeometry({c.geometry});
        EXPECT_TRUE(map.hasGeometry()) << c.name;
        EXPECT_NEAR(map.dataBounds().left(), c.bounds.left(), 1e-9) << c.name;
        EXPECT_NEAR(map.dataBounds().top(), c.bounds.top(), 1e-9) << c.name;
        EXPECT_NEAR(map.dataBounds().width(), c.bounds.width(), 1e-9) << c.name;
        EXPECT_NEAR(map.dataBounds().height(), c.bounds.height(), 1e-9) << c.name;
    }
    // A point with a NaN coordinate adds nothing, so the map counts as empty: its bounds are null
    // and it leaves a wheel turn alone even with Ctrl held.
    QuorrelMapWidget empty;
    empty.setOverlayGeometry({group({}, {QPointF(qQNaN(), 1)})});
    EXPECT_FALSE(empty.hasGeometry());
    EXPECT_TRUE(empty.dataBounds().isNull());
    EXPECT_FALSE(wheel(empty, QPointF(100, 100), 120, Qt::ControlModifier));
}

TEST(QuorrelMapWidget, WheelZoomKeepsThePointUnderThePointerAndStopsAtItsLimits)
{
    // The starting settings are written out, so the first half does not depend on what another
    // test has left.
    WheelPreferences prefs(true, "WheelUpZoomsIn");
    QuorrelMapWidget map;
    map.resize(400, 300);
    const QList<QuorrelMapWidget::OverlayGeometry> geometry{group({QPolygonF({QPointF(0, 0), QPointF(100, 50)})}, {})};
    map.setOverlayGeometry(geometry);
    const QPointF at(150, 100);
    EXPECT_FALSE(wheel(map, at, 120));  // Ctrl required and not held
    EXPECT_DOUBLE_EQ(map.zoom(), 1.0);

    // The map coordinate under the pointer is taken before the zoom and sent through the new
    // transform afterwards; it has to land on the same pixel.
    const QPointF under = map.viewTransform().inverted().map(at);
    EXPECT_TRUE(wheel(map, at, 240, Qt::ControlModifier));
    // One notch is a factor of 1.2, and two give 1.2 * 1.2 = 1.44.
    EXPECT_DOUBLE_EQ(map.zoom(), 1.44);
    const QPointF after = map.viewTransform().map(under);
    EXPECT_NEAR(after.x(), at.x(), 1e-6);
    EXPECT_NEAR(after.y(), at.y(), 1e-6);

    // Sixty notches would multiply the zoom by more than 50000, so it stops at the upper limit of
    // 1000. The eighty notches down that follow would pass far below 0.1 and stop there.
    EXPECT_TRUE(wheel(map, at, 120 * 60, Qt::ControlModifier));
    EXPECT_DOUBLE_EQ(map.zoom(), 1000.0);
    EXPECT_NEAR(map.viewTransform().map(under).x(), at.x(), 1e-6);  // the clamped ratio moves the view
    EXPECT_TRUE(wheel(map, at, -120 * 80, Qt::ControlModifier));
    EXPECT_DOUBLE_EQ(map.zoom(), 0.1);
    EXPECT_FALSE(wheel(map, QPointF(3, 3), 120, Qt::ControlModifier));  // outside the plot rectangle

    // Setting the same geometry keeps the view; wider bounds fit it again.
    map.setOverlayGeometry(geometry);
    EXPECT_DOUBLE_EQ(map.zoom(), 0.1);
    // The added point lies outside the old bounds, so the view is fitted anew, with zoom 1 and no
    // pan.
    map.setOverlayGeometry({geometry.first(), group({}, {QPointF(500, 500)})});
    EXPECT_DOUBLE_EQ(map.zoom(), 1.0);
    EXPECT_EQ(map.panOffset(), QPointF());

    // The existing map follows the new settings at its next wheel turn: one notch up without Ctrl
    // now divides the zoom by 1.2.
    WheelPreferences::set(false, "WheelUpZoomsOut");
    EXPECT_TRUE(wheel(map, at, 120));
    EXPECT_NEAR(map.zoom(), 1.0 / 1.2, 1e-12);
}

TEST(QuorrelMapWidget, GridLabelsAndSteps)
{
    // Values that round to minus zero must lose their sign, as -0.0001 with two decimals does, and
    // trailing zeros are dropped, so 3.0 with one decimal reads "3 E".
    const struct {
        double value;
        int decimals;
        QChar axis;
        const char* text;
    } labels[] = {
        {-0.0, 0, QLatin1Char('E'), "0 E"},   {-0.0001, 2, QLatin1Char('N'), "0 N"}, {12.5, 1, QLatin1Char('N'), "12.5 N"},
        {7035200, 0, QLatin1Char('N'), "7035200 N"}, {0.25, 2, QLatin1Char('E'), "0.25 E"}, {3.0, 1, QLatin1Char('E'), "3 E"},
    };
    for (const auto& c : labels)
        EXPECT_EQ(quorrel::eastNorthGridLabel(c.value, c.decimals, c.axis), QLatin1String(c.text)) << c.value;
    // The number of decimals needed to write a step exactly: one for 2.5, two for 0.25. At the
    // small end 5e-7 would take seven but gets six, and 1e-9 gets none.
    const std::pair<double, int> decimals[] = {{2.5, 1}, {50.0, 0}, {0.25, 2}, {5e-7, 6}, {1e-9, 0}};
    for (const auto& [step, d] : decimals)
        EXPECT_EQ(heatmap::stepDecimals(step), d) << step;
    // The step leaves about five intervals across the span: 2.5 for a span of 12 and 50 for 250. A
    // span of zero has to give a step of zero.
    EXPECT_DOUBLE_EQ(quorrel::eastNorthGridStep(12.0), 2.5);
    EXPECT_DOUBLE_EQ(quorrel::eastNorthGridStep(250.0), 50.0);
    EXPECT_EQ(quorrel::eastNorthGridStep(0.0), 0.0);
}

TEST(QuorrelMapWidget, GridLabelsNeverOverlapAndStayInsideThePlot)
{
    // The three sizes are a low, a large and a narrow plot, since labels crowd in different
    // directions in each. Seven-digit northings make the label boxes wide.
    QuorrelMapWidget map;
    const QFontMetricsF metrics(map.font());
    for (const QSize size : {QSize(300, 160), QSize(900, 600), QSize(210, 900)}) {
        map.resize(size);
        map.setOverlayGeometry({group({QPolygonF({QPointF(948000, 7035000), QPointF(949000, 7035600)})}, {})});
        const auto layout = quorrel::layoutEastNorthGrid(metrics, map.plotRect(), map.viewTransform());
        ASSERT_FALSE(layout.labels.isEmpty());
        EXPECT_FALSE(layout.eastPixels.isEmpty());
        EXPECT_FALSE(layout.northPixels.isEmpty());
        // Comparing each label with those before it covers each pair once. The box is grown by 2
        // pixels on each side, so labels must also keep a small gap and not merely miss each
        // other.
        for (qsizetype i = 0; i < layout.labels.size(); ++i) {
            const QRectF box = layout.labels.at(i).box;
            EXPECT_TRUE(map.plotRect().contains(box)) << size.width();
            for (qsizetype j = 0; j < i; ++j)
                EXPECT_FALSE(box.adjusted(-2, -2, 2, 2).intersects(layout.labels.at(j).box)) << size.width();
        }
    }
}

TEST(QuorrelMapWidget, TheFirstGroupIsDrawnOnTop)
{
    QuorrelMapWidget map;
    map.resize(300, 200);
    // A grid line or label across the sampled pixel would change its colour.
    map.setGridVisible(false);
    // The last vertex gives the line some height, so the bounds are not widened from zero. Both
    // groups hold this same line, so the colour that shows is that of the group drawn last.
    const QPolygonF line({QPointF(0, 0), QPointF(100, 0), QPointF(100, 1)});
    map.setOverlayGeometry({group({line}, {}, QColor(255, 0, 0)), group({line}, {}, QColor(0, 0, 255))});
    QImage image(map.size(), QImage::Format_ARGB32);
    map.render(&image);
    // Drawn on a worker for the frame the first render asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return map.overlayImage()->isCurrent(); }, 20000));
    // The first render only asked for the overlay picture; the second one, after the wait, paints
    // it. The pixel read below is the middle of the long horizontal stretch, and its limits leave
    // room for antialiasing.
    map.render(&image);
    const QPoint at = map.viewTransform().map(QPointF(50, 0)).toPoint();
    const QColor pixel = image.pixelColor(at);
    EXPECT_GT(pixel.red(), 150);
    EXPECT_LT(pixel.blue(), 100);
}

// Pixels of two pictures whose channels differ by more than `by`.
int pixelsDiffering(const QImage& a, const QImage& b, int by)
{
    // Runs over the size of the first picture, so the second must be at least as large. A pixel
    // counts once however many of its channels differ, a difference equal to `by` does not count,
    // and alpha is not compared.
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb u = a.pixel(x, y), v = b.pixel(x, y);
            count += std::abs(qRed(u) - qRed(v)) > by || std::abs(qGreen(u) - qGreen(v)) > by
                     || std::abs(qBlue(u) - qBlue(v)) > by;
        }
    }
    return count;
}

// Draws the same overlays on a white picture in one of two ways: with the maps' own renderer, or
// as the reference with QPainter::drawPolyline. The reference draws lines only, so overlays with
// points cannot be compared.
QImage overlayPicture(const QList<QuorrelMapWidget::OverlayGeometry>& overlays, const QTransform& toPixels,
                      bool withQtPolylines)
{
    QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Both ways share one clip, 12 pixels inside each edge of the 640 by 480 picture (640 - 24 =
    // 616, 480 - 24 = 456), so lines end at the same pixels.
    painter.setClipRect(QRectF(12, 12, 616, 456));
    if (!withQtPolylines) {
        maps::drawOverlayLayers(painter, quorrel::overlayLayers(overlays), toPixels, QRectF(12, 12, 616, 456));
        return image;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Runs from the last group to the first, so the first ends up on top as it does on the map;
    // the other order would differ where groups cross.
    for (qsizetype g = overlays.size() - 1; g >= 0; --g) {
        // Round caps, as the maps draw their overlay lines.
        QPen pen(overlays.at(g).colour, maps::kOverlayPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
        pen.setCosmetic(true);
        painter.setPen(pen);
        QPolygonF kept;
        for (const QPolygonF& line : overlays.at(g).polylines) {
            // The line is mapped to pixels before it is simplified, so the painter keeps its
            // identity transform and the pen width is in pixels.
            maps::simplifyPixelPolyline(toPixels.map(line), kept);
            painter.drawPolyline(kept);
        }
    }
    return image;
}

// Against Qt's stroke of each simplified polyline as one path.
TEST(QuorrelMapWidget, OverlayLinesLookAsQtStrokesThem)
{
    // Sharp corners, a fine curve, long straight lines and a line far beyond the view at high zoom.
    QPolygonF zigzag, circle, star;
    // Vertex 5 lies at x = 20 + 185 = 205 and y = 30 + 60 + 34 = 124; the remainders by 2 and by 3
    // make the corners uneven.
    for (int i = 0; i < 16; ++i)
        zigzag.append(QPointF(20 + i * 37.0, 30 + (i % 2) * 60.0 + (i % 3) * 17.0));
    // 720 steps of half a degree, with the last vertex back on the first to close the circle. The
    // star below closes in the same way after ten steps, its radius going between 150 and 40.
    for (int i = 0; i <= 720; ++i)
        circle.append(QPointF(420 + 150 * std::cos(i * M_PI / 360), 300 + 150 * std::sin(i * M_PI / 360)));
    for (int i = 0; i <= 10; ++i) {
        const double r = i % 2 ? 40 : 150;
        star.append(QPointF(150 + r * std::cos(i * M_PI / 5), 300 + r * std::sin(i * M_PI / 5)));
    }
    const QList<QuorrelMapWidget::OverlayGeometry> shapes{
        group({zigzag, circle}, {}, QColor(200, 30, 30)),
        group({star, QPolygonF({QPointF(30, 460), QPointF(610, 130)})}, {}, QColor(30, 30, 200))};
    const QList<QuorrelMapWidget::OverlayGeometry> far{
        group({QPolygonF({QPointF(-2000, 0.2), QPointF(0.0, 0.3), QPointF(0.1, 0.1), QPointF(2000, 0.25)})}, {})};
    // Qt applies the later call to a point first, so (0.1, 0.1) is scaled to (100, -100) and then
    // moved to (420, 140). The negative factor turns Y upwards, and the line's ends at 2000 and
    // -2000 land about two million pixels off the picture.
    QTransform zoomed;
    zoomed.translate(320, 240);
    zoomed.scale(1000, -1000);
    for (const auto& [overlays, toPixels] :
         {std::pair{shapes, QTransform()}, std::pair{far, zoomed}}) {
        const QImage ours = overlayPicture(overlays, toPixels, false);
        const QImage qt = overlayPicture(overlays, toPixels, true);
        QImage blank(qt.size(), qt.format());
        blank.fill(Qt::white);
        // Counts the pixels the reference really painted. Without this check two empty pictures
        // would pass as equal, and the count is also the measure for the tolerance below.
        const int inked = pixelsDiffering(qt, blank, 8);
        ASSERT_GT(inked, 300);
        // Only antialiased edge pixels where pieces of a line meet may differ, and little.
        EXPECT_EQ(pixelsDiffering(ours, qt, 64), 0);
        // Fewer than 5 percent of the painted pixels may differ by more than 8: with 1000 painted,
        // at most 49.
        EXPECT_LT(pixelsDiffering(ours, qt, 8), inked / 20);
    }
}

TEST(QuorrelMapWidget, ANonFiniteVertexBreaksTheLine)
{
    // The NaN vertex stands in the middle of the line. The two vertices before it and the two
    // after it must come out as separate lines, with nothing drawn from (300, 60) to (320, 300).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QPolygonF broken({QPointF(40, 40), QPointF(300, 60), QPointF(nan, 100), QPointF(320, 300), QPointF(600, 420)});
    const QList<QuorrelMapWidget::OverlayGeometry> drawn{group({broken}, {})};
    const QList<QuorrelMapWidget::OverlayGeometry> pieces{
        group({QPolygonF({QPointF(40, 40), QPointF(300, 60)}), QPolygonF({QPointF(320, 300), QPointF(600, 420)})}, {})};
    // The broken line drawn by the maps' renderer is set against the two pieces drawn by Qt, so
    // the expected picture does not depend on how Qt treats a NaN.
    EXPECT_EQ(pixelsDiffering(overlayPicture(drawn, QTransform(), false), overlayPicture(pieces, QTransform(), true), 64), 0);
}

// ---------------------------------------------------------------------------------------------
// Overlays loaded into the map and the XY plot

bool writeOverlay(const QString& path, double shift, QString* error)
{
    // Writes one GeoPackage with two layers: five slanted lines with a rectangle around them, and
    // six points. `shift` moves the shapes east, so a rewritten file can be told from the first by
    // its bounds.
    testsupport::VectorLayer lines{QStringLiteral("lines"), {QStringLiteral("name")}, {}, 0};
    for (int k = 0; k < 5; ++k) {
        const double e = 948000 + shift + k * 200;
        lines.features.push_back({QStringLiteral("LINESTRING(%1 7034600, %2 7035600)").arg(e).arg(e + 120), {}});
    }
    // The ring repeats its first corner at the end, as WKT asks of a polygon. %1 is the west side
    // and %2 the east side, each used several times.
    lines.features.push_back({QStringLiteral("POLYGON((%1 7034500, %2 7034500, %2 7035700, %1 7035700, %1 7034500))")
                                  .arg(947900 + shift)
                                  .arg(949100 + shift),
                              {}});
    testsupport::VectorLayer points{QStringLiteral("holes"), {QStringLiteral("name")}, {}, 0};
    for (int k = 0; k < 6; ++k)
        points.features.push_back({QStringLiteral("POINT(%1 %2)").arg(948100 + shift + k * 150).arg(7035000 + (k % 3) * 180), {}});
    return testsupport::writeVectorFile(path, "GPKG", {lines, points}, error);
}

TEST_F(QuorrelLinePlotMapTest, OverlayFilesReachTheMapAndTheXyPlotThroughThePanel)
{
    ASSERT_NO_FATAL_FAILURE(loadSmallTable());
    const QString survey = dir.filePath(QStringLiteral("survey.gpkg"));
    QString error;
    ASSERT_TRUE(writeOverlay(survey, 0, &error)) << error.toStdString();
    const QString corrupt = writeFile(QStringLiteral("broken.gpkg"), QByteArray("not a geopackage"));
    showTab(QStringLiteral("MAP"));
    auto* mapPanel = window->findChild<QWidget*>(QStringLiteral("quorrelMapOverlays"))->findChild<ui::SpatialOverlayPanel*>();
    ASSERT_NE(mapPanel, nullptr);
    QStringList statusMessages;
    // The status bar shows one message at a time, so they are all collected from its signal for
    // the counts below.
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [&](const QString& text) { statusMessages.append(text); });
    // The unreadable file goes in first, so it is entry 0 and the survey entry 1 in the checks
    // below, and its failure must not stop the survey from loading.
    mapPanel->addFiles({corrupt, survey});

    core::SpatialOverlayModel* model = window->overlayModel();
    ASSERT_EQ(model->entries().size(), 2);
    EXPECT_FALSE(model->entries().at(0).available);
    EXPECT_EQ(statusMessages.filter(QStringLiteral("Could not load broken.gpkg: ")).size(), 1);
    QuorrelMapWidget* map = window->mapWidget();
    ASSERT_TRUE(map->hasGeometry());
    // The entry that could not be read gives no group, so the map holds one group for two entries.
    ASSERT_EQ(map->overlayGeometry().size(), 1);
    EXPECT_EQ(map->overlayGeometry().first().points.size(), 6);
    EXPECT_EQ(map->overlayGeometry().first().colour, model->entries().at(1).colour);
    // The file was added through the map tab's panel, yet the XY plot has it too, since one
    // overlay model serves both.
    EXPECT_EQ(window->xyPlot()->overlayGeometry().size(), 1);
    // A corrupt file is not retried by later refreshes.
    model->setEntryColour(1, QColor(200, 40, 40));
    // The colour change made the window go through its overlays again; the count stays at one
    // because the broken file was not tried a second time.
    EXPECT_EQ(statusMessages.filter(QStringLiteral("Could not load")).size(), 1);
    EXPECT_EQ(map->overlayGeometry().first().colour, QColor(200, 40, 40));

    // An unchanged file comes from the cache: spoil it but keep its time.
    const QDateTime written = QFileInfo(survey).lastModified();
    const QRectF bounds = map->dataBounds();
    map->setGridVisible(true);
    {
        QFile file(survey);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray spoiled = file.readAll();
        // An SQLite file, which a GeoPackage is, begins with a 16-byte header. Overwriting those
        // bytes makes a new read fail while the file size stays the same, so the shapes can come
        // back only from the cache.
        spoiled.replace(0, 16, QByteArray(16, 'x'));
        file.seek(0);
        file.write(spoiled);
        // Writing has changed the modification time, so it is put back; a newer time would make
        // the file count as edited.
        file.setFileTime(written, QFileDevice::FileModificationTime);
    }
    // Unchecking and checking again makes the map ask for the shapes once more, which is what puts
    // the cache to use.
    model->setEntryEnabled(1, false);
    EXPECT_FALSE(map->hasGeometry());
    EXPECT_TRUE(window->overlayCache().contains(model->entries().at(1).path));  // unchecking keeps the entry
    model->setEntryEnabled(1, true);
    EXPECT_TRUE(model->entries().at(1).available);
    EXPECT_EQ(map->dataBounds(), bounds);

    // An edited file is read again.
    QFile::remove(survey);
    ASSERT_TRUE(writeOverlay(survey, 5000, &error)) << error.toStdString();
    {
        QFile file(survey);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The rewrite may fall within the clock step of the first one, so the time is moved on by
        // five seconds to make the edit certain to show.
        ASSERT_TRUE(file.setFileTime(written.addSecs(5), QFileDevice::FileModificationTime));
    }
    model->setEntryColour(1, QColor(30, 120, 220));
    // The shapes moved 5000 to the east, and the limit of 4000 leaves room for the margin around
    // the bounds.
    EXPECT_GT(map->dataBounds().left(), bounds.left() + 4000);

    // Removing an entry drops its cache entry.
    const QString path = model->entries().at(1).path;
    model->removeEntry(1);
    EXPECT_FALSE(window->overlayCache().contains(path));
    EXPECT_FALSE(map->hasGeometry());
}

// Takes the picture of the map with its overlay and grid, then follows the two switches that act
// on it: the grid checkbox, and the XY tab sharing the same overlay.
TEST_F(QuorrelLinePlotMapTest, MapTabPicture)
{
    ASSERT_NO_FATAL_FAILURE(loadSmallTable());
    const QString survey = dir.filePath(QStringLiteral("Mugrave_plan.gpkg"));
    QString error;
    ASSERT_TRUE(writeOverlay(survey, 0, &error)) << error.toStdString();
    showTab(QStringLiteral("MAP"));
    window->findChild<QWidget*>(QStringLiteral("quorrelMapOverlays"))->findChild<ui::SpatialOverlayPanel*>()->addFiles({survey});
    auto* grid = window->findChild<QCheckBox*>(QStringLiteral("quorrelMapGridOverlay"));
    ASSERT_TRUE(grid->isChecked());
    QuorrelMapWidget* map = window->mapWidget();
    ASSERT_TRUE(map->hasGeometry());
    QApplication::processEvents();
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-map"));
    grid->setChecked(false);
    EXPECT_FALSE(map->gridVisible());
    // The XY plot draws the same geometry while 1:1 is checked.
    showTab(QStringLiteral("XY PLOT"));
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("East")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("North")));
    EXPECT_EQ(window->xyPlot()->overlayGeometry().size(), 1);
}

// ---------------------------------------------------------------------------------------------
// XY auto rules on the SETTINGS tab

QTableWidget* rulesTable(QuorrelWindow& window)
{
    // Recognises the rules table by its first header. A table without header items returns null
    // there, so that is tested before the text is read.
    for (QTableWidget* table : window.findChildren<QTableWidget*>()) {
        if (table->horizontalHeaderItem(0) && table->horizontalHeaderItem(0)->text() == QStringLiteral("Filename regex"))
            return table;
    }
    return nullptr;
}
QPushButton* button(QuorrelWindow& window, const QString& text, QWidget* near)
{
    // Searches below the parent of `near`, so that a button with the same text elsewhere in the
    // window is not taken. The window parameter is unused.
    for (QPushButton* b : near->parentWidget()->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    (void)window;
    return nullptr;
}

// The first choice of columns comes from the stored rules on every file road (a named file and
// the last file), and a table pasted from the clipboard has no file name for a rule to match.
TEST_F(QuorrelLinePlotMapTest, TheStoredRulesChooseTheColumnsOnEveryFileRoad)
{
    // Stored before any of the windows below is built; each of them has to find the rule in the
    // settings by itself.
    QSettings().setValue(QStringLiteral("Quorrel/xyAutoRules"),
                         QByteArray(R"([{"filePattern":"survey","linePattern":"^line$","xPattern":"^easting$",)"
                                    R"("yPattern":"^northing$","colourPattern":"^mag$"}])"));
    const QByteArray table = "Line,Easting,Northing,Mag\n1001,500000,7000000,5\n1001,500010,7000000,6\n";
    const QString path = writeFile(QStringLiteral("survey_lines.csv"), table);
    // The rule's patterns match Line, Easting, Northing and Mag, which are columns 0 to 3. They
    // are written in lower case, so the match has to ignore case.
    const QList<int> expected{0, 1, 2, 3};
    const struct {
        const char* road;
        std::function<bool(QuorrelWindow&)> load;
        QList<int> roles;
    } roads[] = {
        {"file", [&](QuorrelWindow& w) { return w.openPath(path, false); }, expected},
        {"last file", [](QuorrelWindow& w) { return w.reloadLastFile(); }, expected},
        {"clipboard",
         [&](QuorrelWindow& w) {
             QApplication::clipboard()->setText(QString::fromUtf8(table));
             return w.loadFromClipboard();
         },
         QList<int>{-1, -1, -1, -1}},
    };
    // The order of the roads counts: the second reopens the file that the first has opened, and in
    // a new window it can know that file only from the settings.
    for (const auto& road : roads) {
        // A new window for each road, so that roles chosen on one cannot pass for the result of
        // the next.
        window = std::make_unique<QuorrelWindow>();
        window->setMessageHook([](const QString&, const QString&) {});
        ASSERT_TRUE(road.load(*window)) << road.road;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000)) << road.road;
        EXPECT_EQ(window->roleColumns(), road.roles) << road.road;
    }
}

TEST_F(QuorrelLinePlotMapTest, StoredRulesLoadIntoTheTableAndApplyAfterALoad)
{
    const QString key = QStringLiteral("Quorrel/xyAutoRules");
    // The second rule's file pattern "." matches any name, so the load further down also shows
    // that the first matching rule wins.
    QSettings().setValue(key, QByteArray(R"([{"filePattern":"csv$","xPattern":"^east","yPattern":"north",)"
                                         R"("invertY":true},{"filePattern":".","xPattern":"fid","yPattern":"con"}])"));
    window = std::make_unique<QuorrelWindow>();
    window->setMessageHook([](const QString&, const QString&) {});
    QTableWidget* table = rulesTable(*window);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("csv$"));
    EXPECT_EQ(table->item(0, 6)->checkState(), Qt::Checked);
    EXPECT_EQ(table->item(0, 8)->checkState(), Qt::Unchecked);

    // "Add rule" with no edit stores nothing new; an edit rewrites the setting with all nine keys.
    const QByteArray before = QSettings().value(key).toByteArray();
    // The new row is blank and is not stored, so the setting still has two file patterns while the
    // table shows three rows.
    button(*window, QStringLiteral("Add rule"), table)->click();
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(QSettings().value(key).toByteArray().count("filePattern"), 2);
    table->item(0, 8)->setCheckState(Qt::Checked);
    const QByteArray after = QSettings().value(key).toByteArray();
    EXPECT_NE(after, before);
    // The rewritten rule also has keys that its stored form lacked, such as an empty colour
    // pattern. The expected text relies on the keys being in alphabetical order, which is how Qt
    // writes a JSON object.
    EXPECT_TRUE(after.contains(R"("aspectLock":true,"colourPattern":"")"));
    // Row 2 is the blank row added above; removing it leaves the two stored rules for the load
    // that follows.
    table->setCurrentCell(2, 0);
    button(*window, QStringLiteral("Remove selected"), table)->click();
    EXPECT_EQ(table->rowCount(), 2);

    // Upper-case suffix, unanchored search: the first rule applies and its switches with it.
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("Survey.CSV"), kSmallTable)));
    EXPECT_EQ(window->roleColumns().at(QuorrelWindow::XRole), column(QStringLiteral("East")));
    EXPECT_EQ(window->roleColumns().at(QuorrelWindow::YRole), column(QStringLiteral("North")));
    // Applying a rule brings the XY tab to the front. The plot sits two levels below its tab page,
    // so a change in that nesting has to be followed here.
    EXPECT_TRUE(window->findChild<QTabWidget*>()->currentWidget() == window->xyPlot()->parentWidget()->parentWidget());
    const auto boxes = window->findChildren<QCheckBox*>();
    // Looks a checkbox up by its label; a label that is not found reads as unchecked. The map
    // ratio is checked here because column 8, the aspect lock, was ticked above.
    const auto checked = [&](const QString& text) {
        for (QCheckBox* box : boxes) {
            if (box->text() == text)
                return box->isChecked();
        }
        return false;
    };
    EXPECT_TRUE(checked(QStringLiteral("1:1 map ratio")));

    // Columns a database reader proposed stay X and Y; the rule still sets the others.
    window->setRoleColumn(QuorrelWindow::XRole, -1);
    // The rule by itself would choose East and North again, so finding Fid and Con shows that the
    // proposed columns take precedence. X was cleared first so that its value must come from this
    // call.
    ASSERT_TRUE(window->applyXyAutoRule(QStringLiteral("/data/Survey.csv"), column(QStringLiteral("Fid")),
                                        column(QStringLiteral("Con"))));
    EXPECT_EQ(window->roleColumns().at(QuorrelWindow::XRole), column(QStringLiteral("Fid")));
    EXPECT_EQ(window->roleColumns().at(QuorrelWindow::YRole), column(QStringLiteral("Con")));
    // No rule for the name: nothing changes and nothing is said.
    EXPECT_FALSE(window->applyXyAutoRule(QStringLiteral("  "), -1, -1));
}

// ---------------------------------------------------------------------------------------------
// Reload, the no-data value, the copy key and the corner menus

QAction* actionNamed(QWidget* root, const QString& text)
{
    // Compares the whole text, including any mnemonic "&", and returns null if no action below
    // `root` has it.
    for (QAction* action : root->findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}
QMenu* cornerMenu(QuorrelWindow& window, const char* name)
{
    // The button must exist in the window; callers check the menu for null.
    return window.findChild<QToolButton*>(QLatin1String(name))->menu();
}

TEST_F(QuorrelLinePlotMapTest, ReloadAndTheNoDataValueReadTheFileAgainOnlyWhenNeeded)
{
    QAction* reload = actionNamed(window.get(), QStringLiteral("Reload"));
    ASSERT_NE(reload, nullptr);
    reload->trigger();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("No file selected."));

    const QString path = writeFile(QStringLiteral("small.csv"), kSmallTable);
    ASSERT_NO_FATAL_FAILURE(load(path));
    // The file gets a fifth row behind the window's back, so five rows after the reload show that
    // it was read from disk again.
    writeFile(QStringLiteral("small.csv"), kSmallTable + "L3,5,140,240,9,e\n");
    reload->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
    EXPECT_EQ(window->rows().size(), 5);

    // The no-data field has no object name and is recognised by its placeholder "none". The first
    // line edit is a fallback that the loop replaces.
    auto* noData = window->findChildren<QLineEdit*>().value(0);
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        if (edit->placeholderText() == QStringLiteral("none"))
            noData = edit;
    }
    // The value already in effect reloads nothing.
    emit noData->editingFinished();
    EXPECT_FALSE(window->loadInFlight());
    // setText() does not emit editingFinished, so the signal is emitted by hand as if the user had
    // left the field. Con is 9 in the added row alone, which gives the count of 1 below.
    noData->setText(QStringLiteral("9"));
    emit noData->editingFinished();
    EXPECT_EQ(QSettings().value(QStringLiteral("quorrel/noDataValue")).toString(), QStringLiteral("9"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
    EXPECT_EQ(window->noDataCounts().value(column(QStringLiteral("Con"))), 1);

    // Data from the text tab is not read again: the setting is stored all the same.
    window->findChildren<QTextEdit*>().first()->setPlainText(QStringLiteral("a,b\n1,2\n"));
    // The data now comes from the text tab and no longer from the file, so a new no-data value has
    // no file to read again.
    ASSERT_TRUE(window->parseTextMemoWithDelimiter(QLatin1Char(','), false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
    noData->setText(QStringLiteral("2"));
    emit noData->editingFinished();
    EXPECT_FALSE(window->loadInFlight());
    EXPECT_EQ(QSettings().value(QStringLiteral("quorrel/noDataValue")).toString(), QStringLiteral("2"));
}

TEST_F(QuorrelLinePlotMapTest, TheCopyKeyCopiesTheTableFromTheDataTabOnly)
{
    ASSERT_NO_FATAL_FAILURE(loadSmallTable());
    auto* table = window->findChild<QTableView*>(QStringLiteral("quorrelDataTable"));
    ASSERT_NE(table, nullptr);
    // Selects the top left cell, the Line value L1 of the first row.
    table->selectionModel()->select(table->model()->index(0, 0), QItemSelectionModel::Select);
    QLineEdit* noData = nullptr;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        if (edit->placeholderText() == QStringLiteral("none"))
            noData = edit;
    }
    QAction* copy = actionNamed(window.get(), QStringLiteral("Copy table selection"));
    ASSERT_NE(copy, nullptr);
    showTab(QStringLiteral("XY PLOT"));
    // A known text on the clipboard shows that the key did nothing on the XY tab, although the
    // table still has a selection.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    noData->setFocus();
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    showTab(QStringLiteral("DATA"));
    // The focus is moved away from the table, so what decides is the tab in front and not the
    // focused widget.
    noData->setFocus();
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().trimmed(), QStringLiteral("L1"));
}

TEST_F(QuorrelLinePlotMapTest, CornerMenusFollowTheStoredThemeAndCopyInTheLightTheme)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    QMenu* theme = cornerMenu(*window, "QuorrelMenuBarTheme");
    QMenu* clipboard = cornerMenu(*window, "QuorrelMenuBarClipboard");
    ASSERT_NE(theme, nullptr);
    ASSERT_NE(clipboard, nullptr);
    const struct {
        const char* stored;
        const char* checked;
    } themes[] = {{" FUSION_SYSTEM", "Fusion (System colours)"}, {"", "System"}, {"Dark", "Dark"}, {"blue", nullptr}};
    // The check marks are brought up to date when the menu is about to open, so emitting that
    // signal is enough. The stored value is matched without regard to case or outer spaces, and an
    // unknown one such as "blue" leaves no entry checked.
    for (const auto& c : themes) {
        QSettings().setValue(QStringLiteral("appearance/quorrel/themeMode"), QLatin1String(c.stored));
        emit theme->aboutToShow();
        QStringList checked;
        for (QAction* action : theme->actions()) {
            if (action->isChecked())
                checked.append(action->text());
        }
        EXPECT_EQ(checked, c.checked ? QStringList{QLatin1String(c.checked)} : QStringList()) << c.stored;
    }

    // The copy is light while the window stays dark.
    actionNamed(theme, QStringLiteral("Dark"))->trigger();
    EXPECT_EQ(QSettings().value(QStringLiteral("appearance/quorrel/themeMode")).toString(), QStringLiteral("dark"));
    const QColor dark = QApplication::palette().color(QPalette::Window);
    // Makes sure that the dark theme really is in force; otherwise a light copy would prove
    // nothing.
    ASSERT_LT(dark.lightness(), 100);
    QAction* light = actionNamed(clipboard, QStringLiteral("Light theme on copy"));
    light->setChecked(true);
    window->show();
    QApplication::processEvents();
    actionNamed(clipboard, QStringLiteral("Main window (current view)"))->trigger();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Copied main window to clipboard"));
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    // Reads a pixel in the middle, four rows above the bottom edge, where the window's background
    // shows.
    EXPECT_GT(copied.pixelColor(copied.width() / 2, copied.height() - 4).lightness(), 180);
    // The theme is switched for the copy, so the palette must be back to dark by the time the
    // action returns.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), dark);
    emit clipboard->aboutToShow();
    EXPECT_TRUE(light->isChecked());

    // popup() returns at once, so pending events are run to get the menu painted before its
    // picture is taken.
    clipboard->popup(window->mapToGlobal(QPoint(window->width() - 240, 24)));
    QApplication::processEvents();
    testsupport::saveScreenshot(clipboard, QStringLiteral("quorrel-clipboard-menu"));
    clipboard->hide();
    theme->popup(window->mapToGlobal(QPoint(window->width() - 200, 24)));
    QApplication::processEvents();
    testsupport::saveScreenshot(theme, QStringLiteral("quorrel-theme-menu"));
    theme->hide();

    // The application's theme outlives this window, so it is set back for the tests that follow.
    light->setChecked(false);
    applyApplicationTheme(application, ApplicationThemeMode::System);
}

// ---------------------------------------------------------------------------------------------
// The fixed colour value from the table's context menu

TEST_F(QuorrelLinePlotMapTest, ASelectedCellFixesTheColourOfEveryPoint)
{
    ASSERT_NO_FATAL_FAILURE(loadSmallTable());
    window->show();
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("Fid")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("North")));
    window->setRoleColumn(QuorrelWindow::ColourRole, column(QStringLiteral("Con")));
    waitForLinePlot();
    ASSERT_TRUE(window->xyNumericColouring());
    auto* table = window->findChild<QTableView*>(QStringLiteral("quorrelDataTable"));
    // Row 1 of the Name column holds "b", a text, so the switch from numeric to fixed colouring is
    // visible below.
    const QModelIndex cell = table->model()->index(1, column(QStringLiteral("Name")));
    const QPoint at = table->visualRect(cell).center();

    // Nothing selected: the right-clicked cell is selected first, then its text fixes the colour.
    quorreltest::chooseInNextMenu(QStringLiteral("Use selected cell as Colour value"));
    // The entry to choose is named before this call, because the menu has to be answered while it
    // is open.
    window->showTableContextMenu(at);
    EXPECT_TRUE(window->fixedColourActive());
    EXPECT_EQ(window->fixedColourValue(), QStringLiteral("b"));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Using fixed colour value from selected cell: b"));
    waitForLinePlot();
    EXPECT_FALSE(window->xyNumericColouring());
    // One fixed colour puts all four rows into a single graph; numeric colouring by Con had been
    // active before.
    EXPECT_EQ(window->xyPlot()->graphCount(), 1);
    EXPECT_EQ(window->xyPlot()->graph(0)->dataCount(), 4);

    quorreltest::chooseInNextMenu(QStringLiteral("Clear fixed Colour value"));
    window->showTableContextMenu(at);
    EXPECT_FALSE(window->fixedColourActive());
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Cleared fixed colour value."));
    waitForLinePlot();
    EXPECT_TRUE(window->xyNumericColouring());

    // Choosing a Colour column ends a fixed value.
    window->useSelectedCellAsFixedColour();
    // The cell selected by the earlier right click is still selected, so no menu is needed to fix
    // the colour again.
    EXPECT_TRUE(window->fixedColourActive());
    window->setRoleColumn(QuorrelWindow::ColourRole, column(QStringLiteral("Name")));
    EXPECT_FALSE(window->fixedColourActive());
    // With no cell selected the call changes nothing and only asks for one in the status bar.
    table->clearSelection();
    window->useSelectedCellAsFixedColour();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Select a table cell first."));
}

TEST_F(QuorrelLinePlotMapTest, BrowsingForAPaletteColoursThePointsWithIt)
{
    ASSERT_NO_FATAL_FAILURE(loadSmallTable());
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("Fid")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("North")));
    window->setRoleColumn(QuorrelWindow::ColourRole, column(QStringLiteral("Name")));
    // Both stops have red and blue at 0 and differ in green, 90 and 250. Any colour between them
    // therefore has no red or blue either, which is what the loop at the end checks.
    const QString lut = writeFile(QStringLiteral("greens.lut"), "0 0 90 0\n1 0 250 0\n");
    QString askedTitle;
    window->setOpenFileHook([&](const QString& title, const QString&, const QString&) {
        askedTitle = title;
        return askedTitle.isEmpty() ? QString() : lut;
    });
    // The palette row: the combo, its reset button, then its browse button.
    const auto buttons = window->findChild<QComboBox*>(QStringLiteral("LutPresetCombo"))
                             ->parentWidget()
                             ->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    // value() returns null for a missing index, so a change in the palette row fails at the next
    // line and does not crash.
    QToolButton* browse = buttons.value(1);
    ASSERT_NE(browse, nullptr);
    browse->click();
    EXPECT_EQ(askedTitle, QStringLiteral("Select LUT"));
    EXPECT_TRUE(QSettings().value(QStringLiteral("Quorrel/xyLut")).toString().endsWith(QStringLiteral("greens.lut")));
    waitForLinePlot();
    // Name is a text column with four different values, so the points are split over several
    // graphs by colour.
    ASSERT_GT(window->xyPlot()->graphCount(), 1);
    for (int g = 0; g < window->xyPlot()->graphCount(); ++g) {
        const QColor colour = window->xyPlot()->graph(g)->pen().color();
        EXPECT_EQ(colour.red(), 0);
        EXPECT_EQ(colour.blue(), 0);
    }
}

TEST_F(QuorrelLinePlotMapTest, TheChannelListMenuSetsTheColumnsOfBothLists)
{
    ASSERT_NO_FATAL_FAILURE(load(kMugraveLines));
    showTab(QStringLiteral("LINE PLOT"));
    QListWidget* left = list("quorrelLineLeftYList");
    QListWidget* right = list("quorrelLineRightYList");
    EXPECT_EQ(window->channelListColumns(), 3);
    // The width is read before the change, and the cell width expected below is that width divided
    // by five in whole pixels.
    const int width = left->viewport()->width();
    quorreltest::chooseInNextMenu(QStringLiteral("Columns: 5"));
    // Emits the signal by name, as a right click in the list would; its handler runs before the
    // call returns.
    QMetaObject::invokeMethod(left, "customContextMenuRequested", Q_ARG(QPoint, QPoint(10, 10)));
    EXPECT_EQ(window->channelListColumns(), 5);
    EXPECT_EQ(left->gridSize().width(), width / 5);
    EXPECT_EQ(right->gridSize().width(), right->viewport()->width() / 5);
    // Three rows of channels above the scroll bar.
    EXPECT_EQ(left->height(), 2 * left->frameWidth() + left->horizontalScrollBar()->sizeHint().height()
                                  + 3 * left->sizeHintForRow(0) + 1);

    // The next opening shows the choice checked.
    QString checked;
    // The menu keeps its own event loop until it closes. A zero timer set beforehand runs inside
    // that loop, reads the checked entry and closes the menu; without it the next call would not
    // return.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
            if (action->isChecked())
                checked = action->text();
        }
        if (menu)
            menu->close();
    });
    QMetaObject::invokeMethod(right, "customContextMenuRequested", Q_ARG(QPoint, QPoint(10, 10)));
    EXPECT_EQ(checked, QStringLiteral("Columns: 5"));
}

// Pixels are found by rounding down, so -0.5 belongs to pixel -1 and 0.3 to pixel 0; cutting off
// the decimals would merge the two. Seven points go in and five come out, in their old order, each
// the first of its pixel.
TEST(QuorrelXyScatter, EachPixelKeepsItsFirstDot)
{
    const QVector<QPointF> points{{10.2, 5.7}, {10.9, 5.1}, {11.0, 5.5}, {-0.5, -0.5}, {-0.1, -0.9}, {10.5, 6.0}, {0.3, 0.2}};
    // (10.9, 5.1) shares the pixel of (10.2, 5.7); (-0.1, -0.9) that of (-0.5, -0.5), but (0.3, 0.2)
    // is the next pixel.
    EXPECT_EQ(quorrel::onePointPerPixel(points),
              (QVector<QPointF>{{10.2, 5.7}, {11.0, 5.5}, {-0.5, -0.5}, {10.5, 6.0}, {0.3, 0.2}}));
    // Dots spread over an unbounded area are all drawn.
    const QVector<QPointF> far{{0, 0}, {0, 0}, {1e9, 1e9}};
    // Even the doubled point at (0, 0) comes back here: over such an area no pixels are compared
    // at all.
    EXPECT_EQ(quorrel::onePointPerPixel(far), far);
}

TEST_F(QuorrelLinePlotMapTest, TheDefaultLutChangesTheXyPaletteOnlyWhileNoneIsStored)
{
    // These settings are shared by the whole application, so the value read here is written back
    // and saved at the end.
    settings::AppSettings& store = settings::AppSettings::instance();
    const QString before = store.defaultSectionLut();
    auto* defaultLut = window->findChild<QComboBox*>(QStringLiteral("quorrelDefaultLutCombo"));
    ASSERT_NE(defaultLut, nullptr);
    ASSERT_GT(defaultLut->count(), 2);
    QComboBox* palette = window->findChild<QComboBox*>(QStringLiteral("LutPresetCombo"));
    // Picks an entry other than the current one, since choosing the current one again would send
    // no change. That is why more than two entries are required.
    const int other = defaultLut->currentIndex() == 1 ? 2 : 1;
    defaultLut->setCurrentIndex(other);
    EXPECT_EQ(store.defaultSectionLut(), defaultLut->itemData(other).toString());
    // The new default was used without being stored as the XY plot's own palette; storing it would
    // cut the plot off from later changes of the default.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Quorrel/xyLut")));

    // With a palette of its own stored, the XY plot keeps it.
    palette->setCurrentIndex(palette->count() - 1);
    const QString own = QSettings().value(QStringLiteral("Quorrel/xyLut")).toString();
    ASSERT_FALSE(own.isEmpty());
    // Changes the default a second time, now with a palette of its own stored, which has to stay
    // both in the settings and in the combo.
    defaultLut->setCurrentIndex(other == 1 ? 2 : 1);
    EXPECT_EQ(QSettings().value(QStringLiteral("Quorrel/xyLut")).toString(), own);
    EXPECT_EQ(palette->currentData().toString(), own);

    store.setDefaultSectionLut(before);
    store.save();
}

TEST_F(QuorrelLinePlotMapTest, MugraveXyPlotWithOverlaysAtOneToOne)
{
    ASSERT_NO_FATAL_FAILURE(load(kMugraveLines));
    // The survey's two blocks inside a boundary, joined by a tie line, with a point at each end.
    const QString plan = dir.filePath(QStringLiteral("Mugrave_plan.gpkg"));
    testsupport::VectorLayer outline{QStringLiteral("outline"), {QStringLiteral("name")}, {}, 0};
    outline.features.push_back({QStringLiteral("POLYGON((795000 7020000, 953000 7020000, 953000 7042000, "
                                               "795000 7042000, 795000 7020000))"),
                                {}});
    outline.features.push_back({QStringLiteral("LINESTRING(800000 7029500, 874000 7031000, 948000 7035000)"), {}});
    testsupport::VectorLayer ends{QStringLiteral("ends"), {QStringLiteral("name")}, {}, 0};
    ends.features.push_back({QStringLiteral("POINT(800000 7029500)"), {}});
    ends.features.push_back({QStringLiteral("POINT(948000 7035000)"), {}});
    QString error;
    ASSERT_TRUE(testsupport::writeVectorFile(plan, "GPKG", {outline, ends}, &error)) << error.toStdString();
    showTab(QStringLiteral("XY PLOT"));
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("Easting")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("NORTH")));
    window->setRoleColumn(QuorrelWindow::ColourRole, column(QStringLiteral("Con_5")));
    window->findChild<QWidget*>(QStringLiteral("quorrelXyOverlays"))->findChild<ui::SpatialOverlayPanel*>()->addFiles({plan});
    // The checkbox has no name to look for, so the flag records that its label was found. The
    // overlays are drawn only at the 1:1 ratio.
    bool oneToOne = false;
    for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
        if (box->text() == QStringLiteral("1:1 map ratio")) {
            box->setChecked(true);
            oneToOne = true;
        }
    }
    ASSERT_TRUE(oneToOne);
    waitForLinePlot();
    ASSERT_EQ(window->xyPlot()->overlayGeometry().size(), 1);
    // The overlay's lines are drawn over the plot in the overlay's colour.
    const QColor colour = window->overlayModel()->entries().first().colour;
    window->xyPlot()->replot();
    const QImage picture = testsupport::grabWithOverlays(*window->xyPlot());
    int matching = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // A pixel matches when its three channel differences add up to less than 60, which
            // lets slightly blended line edges count too.
            const QColor p = picture.pixelColor(x, y);
            matching += std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green())
                            + std::abs(p.blue() - colour.blue())
                        < 60;
        }
    }
    EXPECT_GT(matching, 500);
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-xy-overlays"));
}

// What a vector file's load leaves for the window's own thread does not grow with the file: its
// columns of text (the layer, the names) are not read again for numbers there, and the map takes
// the points' extent as the read measured it.
TEST_F(QuorrelLinePlotMapTest, AVectorFilesLoadLeavesNoCellOrPointToTheWindowsThread)
{
    const QString path = dir.filePath(QStringLiteral("collars.shp"));
    // Point 1234 lies at 948000 + 34 * 10 = 948340 and 7034000 + 12 * 20 = 7034240, as i / 100 is
    // an integer division. Over 5000 points the offsets reach 990 and 980, the corners expected
    // below.
    ASSERT_TRUE(fixturefiles::writePointShapefile(path, "collars", 5000, "C", [](qint64 i) {
        return OGRPoint(948000.0 + double(i % 100) * 10.0, 7034000.0 + double(i / 100) * 20.0);
    }));
    ASSERT_TRUE(window->openPath(path, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
    ASSERT_EQ(window->rows().size(), 5000);
    // The XY plot's filter starts on the first column, the layer's name.
    EXPECT_EQ(window->cellsReadForNumbers(), 0);
    auto* map = window->findChild<QuorrelMapWidget*>();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->overlayGeometry().size(), 1);
    ASSERT_TRUE(map->overlayGeometry().first().extent.has_value());
    EXPECT_EQ(*map->overlayGeometry().first().extent, QRectF(QPointF(948000, 7034000), QPointF(948990, 7034980)));
    EXPECT_TRUE(map->hasGeometry());
    // The bounds are padded, so they contain the measured extent and are not equal to it.
    EXPECT_TRUE(map->dataBounds().contains(QRectF(QPointF(948000, 7034000), QPointF(948990, 7034980))));
}

// Pictures only: a 3,000,000-point file in 600 clusters on Quorrel's map; every cluster's place shows.
TEST_F(QuorrelLinePlotMapTest, PictureOfThreeMillionOverlayPoints)
{
    // Writing and reading three million points takes long, so the test runs only when a screenshot
    // directory is set.
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only";
    const QString points = dir.filePath(QStringLiteral("points3m.shp"));
    {
        GDALAllRegister();
        std::unique_ptr<GDALDataset> dataset(GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")->Create(
            points.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRLayer* layer = dataset ? dataset->CreateLayer("points", nullptr, wkbPoint, nullptr) : nullptr;
        ASSERT_NE(layer, nullptr);
        OGRFeature feature(layer->GetLayerDefn());
        for (int i = 0; i < 3000000; ++i) {
            // The 600 clusters stand in 30 columns and 20 rows, 100 apart, with 5000 points each.
            // Point 1234 belongs to cluster 34, in column 4 and row 1, centred on (948400,
            // 7034100).
            const int cluster = i % 600;
            const double cx = 948000 + 100.0 * (cluster % 30), cy = 7034000 + 100.0 * (cluster / 30);
            // The square root spreads the points evenly over the disc. The radius stays below 30,
            // so clusters 100 apart do not touch and each can be told apart in the picture.
            const double angle = double(i) * 2.399963, r = 30.0 * std::sqrt(double((i / 600) % 5000) / 5000.0);
            OGRPoint point(cx + r * std::cos(angle), cy + r * std::sin(angle));
            // One feature object is reused for all points. CreateFeature leaves the new id in it,
            // so it is cleared each time to have the next point added as a new record.
            feature.SetFID(OGRNullFID);
            feature.SetGeometry(&point);
            ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        }
    }
    // The block above has ended by now, so the dataset is closed and its files are completely
    // written before the window opens them.
    ASSERT_NO_FATAL_FAILURE(loadSmallTable());
    window->show();
    showTab(QStringLiteral("MAP"));
    window->findChild<QWidget*>(QStringLiteral("quorrelMapOverlays"))->findChild<ui::SpatialOverlayPanel*>()->addFiles({points});
    auto* map = window->findChild<QuorrelMapWidget*>();
    ASSERT_NE(map, nullptr);
    // The shapes of a file this size may arrive after addFiles() has returned, so the test waits
    // for them, for up to two minutes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->overlayGeometry().isEmpty(); }, 120000));
    EXPECT_EQ(map->overlayGeometry().first().points.size(), 3000000);
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-overlay-3m-points"));
}

}  // namespace
