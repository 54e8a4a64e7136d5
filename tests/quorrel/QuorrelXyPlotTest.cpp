/*
 * Drives a whole QuorrelWindow from the outside: loads survey text, assigns columns to plot roles,
 * and reads the result back from the drawn graphs, the status bar and the stored settings. The
 * usual path is load, then setRoleColumn, then applyPlot, which rebuilds the graphs; checks on
 * sliders, palettes and legends look at what changes without a further rebuild. Role columns are
 * indexes into the loaded headers, with -1 for no column, so a file must be loaded before its
 * headers are looked up. Tests that measure pixels or visibility bring the plot's tab to the front
 * first, because layout and isVisible depend on a shown window.
 */
#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "quorrel/widgets/QuorrelWindow.h"
#include "QuorrelTestMenus.h"

#include "common/Screenshot.h"
#include "survey-gen/SurveyGen.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/HistogramWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSet>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QMenu>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using quorrel::QuorrelWindow;

namespace {

// The directory macro must expand to a string literal, since the compiler joins it to the relative
// path before QStringLiteral sees it.
const QString kMugraveSurvey = QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/Mugrave_WB_MGA52.dat");

// Googletest builds a new fixture for every test, so no window, loaded file or temporary directory
// is shared between tests. What could carry over is the persistent settings store, and SetUp
// empties that.
class QuorrelXyPlotTest : public ::testing::Test {
protected:
    // The order matters. A default-constructed QSettings finds its store through the organisation
    // and application names, so these are set first; the store is emptied before the window is
    // built, so nothing read during construction can come from an earlier test. The fixed size
    // keeps the pixel-based layout checks on a known window width and height.
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorrel"));
        QSettings().clear();
        window = std::make_unique<QuorrelWindow>();
        window->setMessageHook([](const QString&, const QString&) {});
        window->resize(1320, 860);
    }

    // A true result from openPath only says the load was accepted; the rows arrive later, so this
    // turns the event loop until loadInFlight drops, for at most 20 seconds. A fatal ASSERT leaves
    // only this function, not the test, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE. A
    // file that yields no rows counts as a failure.
    void load(const QString& path)
    {
        ASSERT_TRUE(window->openPath(path, false)) << path.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
        ASSERT_FALSE(window->rows().isEmpty()) << "nothing loaded from " << path.toStdString();
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The QFile
    // closes and flushes when it goes out of scope, so the content is on disk before the caller
    // opens the returned path. A repeated name replaces the earlier content.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Gives -1 for an unknown header, the same number that stands for an unset role. A misspelt
    // name would therefore clear the role instead of failing, so tests that depend on a certain
    // column assert that its index is not negative.
    int column(const QString& header) const { return int(window->headers().indexOf(header)); }
    quorrel::QuorrelXyPlotWidget* plot() const { return window->xyPlot(); }
    QString status() const { return window->statusBar()->currentMessage(); }
    // Matches the whole label exactly and takes the first hit in the window. The result is null
    // when no box has that text, and most callers use it directly, so a changed label in the
    // interface has to be changed here too.
    QCheckBox* check(const QString& text) const
    {
        for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
            if (box->text() == text)
                return box;
        }
        return nullptr;
    }
    // The title is read from the panel's toggle button and trimmed, so spaces placed around the
    // text for looks do not break the match.
    ui::CollapsiblePanel* panel(const QString& title) const
    {
        for (auto* panel : window->findChildren<ui::CollapsiblePanel*>()) {
            if (panel->toggleButton()->text().trimmed() == title)
                return panel;
        }
        return nullptr;
    }
    // Adds the condition as 0 or 1, so a graph counts only if it is both switched on and holds at
    // least one point.
    int visibleGraphs() const
    {
        int count = 0;
        for (int i = 0; i < plot()->graphCount(); ++i)
            count += plot()->graph(i)->visible() && !plot()->graph(i)->data()->isEmpty();
        return count;
    }
    // Finds the page by its caption in the first tab widget of the window, so the caption here
    // must match the interface. The final processEvents lets the pending show and resize events
    // run; without it, widget positions and the plot's axis rectangle may still be those from
    // before the layout.
    void showXyTab()
    {
        window->show();
        auto* tabs = window->findChild<QTabWidget*>();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == QStringLiteral("XY PLOT"))
                tabs->setCurrentIndex(i);
        }
        QApplication::processEvents();
    }

    // Declared before the window on purpose to be kept in this order: members are destroyed in
    // reverse, so the window goes first and the directory with its files is removed after it.
    QTemporaryDir dir;
    std::unique_ptr<QuorrelWindow> window;
};

TEST_F(QuorrelXyPlotTest, MugraveEastingNorthingColouredByConductivity)
{
    ASSERT_NO_FATAL_FAILURE(load(kMugraveSurvey));
    showXyTab();
    const int con = column(QStringLiteral("Con_5"));
    // Without this guard a missing header would pass -1 as the colour role, and the later colour
    // checks would fail with no hint of the cause.
    ASSERT_GE(con, 0);
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("Easting")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("NORTH")));
    window->setRoleColumn(QuorrelWindow::LineRole, column(QStringLiteral("LINE")));
    window->setRoleColumn(QuorrelWindow::ColourRole, con);
    check(QStringLiteral("1:1 map ratio"))->setChecked(true);
    check(QStringLiteral("Label #"))->setChecked(true);
    check(QStringLiteral("Lock width/height"))->setChecked(true);
    // The first slider sets the dot width. The lock was switched on just before, so the height
    // follows, and that is why the height's key is the one read back here.
    window->findChildren<QSlider*>().first()->setValue(9);
    EXPECT_EQ(QSettings().value(QStringLiteral("Quorrel/xyDotHeight")).toInt(), 9);
    window->applyPlot();
    QApplication::processEvents();

    const qsizetype rows = window->rows().size();
    EXPECT_EQ(window->xyPlottedRows().size(), rows);
    EXPECT_TRUE(window->xyNumericColouring());
    EXPECT_GE(visibleGraphs(), 2);
    EXPECT_EQ(status(), QStringLiteral("Plotted %1 points across %2 series.").arg(rows).arg(plot()->graphCount()));
    // Every graph is one colour; no two share it.
    QSet<QRgb> colours;
    for (int i = 0; i < plot()->graphCount(); ++i)
        colours.insert(plot()->graph(i)->pen().color().rgb());
    EXPECT_EQ(colours.size(), plot()->graphCount());
    // 1:1: the same units per pixel on both axes.
    const QRect rect = plot()->axisRect()->rect();
    // Both sides are data units per pixel. The tolerance is scaled by the length of the x range,
    // because survey coordinates can span thousands of units and a fixed tiny tolerance would then
    // be below rounding error.
    EXPECT_NEAR(plot()->xAxis->range().size() / rect.width(), plot()->yAxis->range().size() / rect.height(),
                1e-9 * plot()->xAxis->range().size());
    EXPECT_GT(plot()->itemCount(), 0);
    auto* histogram = window->findChild<ui::HistogramWidget*>(QStringLiteral("ColourHistogramWidget"));
    ASSERT_NE(histogram, nullptr);
    EXPECT_TRUE(histogram->isVisible());
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-xy-colour"));

    // A numeric line column colours numerically like any other number.
    window->setRoleColumn(QuorrelWindow::ColourRole, column(QStringLiteral("LINE")));
    window->applyPlot();
    EXPECT_TRUE(window->xyNumericColouring());
}

// The colour column holds text, so the plot must make one series per distinct value and list them
// in a table instead of the histogram used for numbers.
TEST_F(QuorrelXyPlotTest, TextColoursGiveACategoricalTableLegend)
{
    // Sixty rows in three groups of twenty: row 0 is "b,0,0,x", row 1 is "a,1,0,x" and row 2 is
    // ",2,0,x". The empty name is a group of its own, and "b" comes first in the file so that the
    // sorted legend order differs from the file order.
    QByteArray csv = "Line,E,N,V\n";
    for (int i = 0; i < 60; ++i)
        csv += QByteArray(i % 3 == 0 ? "b" : i % 3 == 1 ? "a" : "") + "," + QByteArray::number(i % 20) + ","
               + QByteArray::number(i / 20) + ",x\n";
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("lines.csv"), csv)));
    showXyTab();
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    window->setRoleColumn(QuorrelWindow::ColourRole, 0);
    window->applyPlot();
    QApplication::processEvents();
    EXPECT_FALSE(window->xyNumericColouring());
    auto* legend = window->findChild<QTableWidget*>(QStringLiteral("ColourCategoricalTable"));
    ASSERT_NE(legend, nullptr);
    EXPECT_TRUE(legend->isVisible());
    ASSERT_EQ(legend->rowCount(), 3);
    QStringList values;
    for (int r = 0; r < 3; ++r)
        values.append(legend->item(r, 0)->text());
    EXPECT_EQ(values, (QStringList{"(blank)", "a", "b"}));
    EXPECT_EQ(legend->item(0, 0)->toolTip(), QStringLiteral("Count: 20"));
    // Legend row 1 and graph 1 must be the same group, here "a". QColor::name gives lower case
    // such as "#1f77b4"; dropping the first character and upper-casing the rest gives the legend's
    // form, "#1F77B4".
    EXPECT_EQ(legend->item(1, 1)->text(), QStringLiteral("#") + plot()->graph(1)->pen().color().name().mid(1).toUpper());
    EXPECT_EQ(status(), QStringLiteral("Plotted 60 points across 3 series."));
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-xy-lines"));
}

using quorreltest::chooseInNextMenu;

// Builds a predictable table with 100 points to each y value. Row 205 becomes "5,2,2,L1": x is 205
// % 100, y is 205 / 100, the colour value is 205 % 7 and the line is 205 % 3. Tests work back from
// a row number to its values with these same remainders, so a change to the pattern changes their
// expected numbers.
QByteArray gridCsv(int rows, const QByteArray& header = "X,Y,C,L")
{
    QByteArray csv = header + "\n";
    for (int i = 0; i < rows; ++i)
        csv += QByteArray::number(i % 100) + "," + QByteArray::number(i / 100) + "," + QByteArray::number(i % 7) + ",L"
               + QByteArray::number(i % 3) + "\n";
    return csv;
}

// Counts what the graphs really hold, which can be less than the number of rows reported as
// plotted, since a row without a usable colour value is reported but not drawn.
qsizetype drawnPoints(QCustomPlot* plot)
{
    qsizetype count = 0;
    for (int i = 0; i < plot->graphCount(); ++i)
        count += plot->graph(i)->visible() ? plot->graph(i)->data()->size() : 0;
    return count;
}

TEST_F(QuorrelXyPlotTest, ProgressShowsFromTwentyThousandRows)
{
    // One row below the threshold and one exactly on it, so the test pins that 20000 itself
    // already shows progress.
    for (const auto& [rows, shown] : {std::pair{19999, false}, std::pair{20000, true}}) {
        SCOPED_TRACE(rows);
        ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("g%1.csv").arg(rows), gridCsv(rows))));
        window->setRoleColumn(QuorrelWindow::XRole, 0);
        window->setRoleColumn(QuorrelWindow::YRole, 1);
        QStringList messages;
        // Connected after the load and the role changes, so the list holds only messages sent
        // during applyPlot. It is disconnected again before the list goes out of scope at the end
        // of the pass.
        auto connection = QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                                  [&](const QString& text) { messages.append(text); });
        window->applyPlot();
        QObject::disconnect(connection);
        // indexOf gives -1 when the text never appeared, so "done >= 0" can be compared directly
        // with the expected flag. For the larger file the "Plotted" summary must be the very next
        // message, with nothing between it and the end of the progress.
        const qsizetype done = messages.indexOf(QStringLiteral("Done (100%)"));
        EXPECT_EQ(done >= 0, shown);
        EXPECT_EQ(messages.contains(QStringLiteral("Updating XY plot (2%)")), shown);
        if (shown) {
            EXPECT_EQ(messages.indexOf(QRegularExpression(QStringLiteral("^Plotted .*"))), done + 1);
        }
        EXPECT_EQ(status(), QStringLiteral("Plotted %1 points across 1 series.").arg(rows));
        // The window is never shown in this test, so isVisible would be false whatever the bar's
        // state. isVisibleTo asks whether the bar would appear if the window did, which is the
        // state that matters.
        EXPECT_FALSE(window->findChild<QProgressBar*>(QStringLiteral("QuorrelBusyProgressBar"))->isVisibleTo(window.get()));
    }
}

// A file of 20000 rows opened with no X and Y chosen: the rebuild the load starts ends at once,
// and its progress text does not stay in the bar.
TEST_F(QuorrelXyPlotTest, ARebuildWithoutXAndYLeavesNoProgressBehind)
{
    showXyTab();
    QStringList messages;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, [&](const QString& text) { messages.append(text); });
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("noxy.csv"), gridCsv(20000))));
    window->setRoleColumn(QuorrelWindow::XRole, -1);
    window->setRoleColumn(QuorrelWindow::YRole, -1);
    window->applyPlot();
    // Proves that progress text was shown at some point. Without it, the checks below would also
    // pass if the rebuild had reported nothing at all.
    ASSERT_TRUE(messages.contains(QStringLiteral("Updating XY plot (2%)"))) << messages.join('\n').toStdString();
    EXPECT_FALSE(status().startsWith(QStringLiteral("Updating XY plot"))) << status().toStdString();
    EXPECT_FALSE(window->findChild<QProgressBar*>(QStringLiteral("QuorrelBusyProgressBar"))->isVisibleTo(window.get()));
    testsupport::saveScreenshot(window->statusBar(), QStringLiteral("quorrel-xy-no-columns-status"));
    // The dot lock says what it does.
    EXPECT_EQ(check(QStringLiteral("Lock width/height"))->toolTip(),
              QStringLiteral("When enabled, changing one slider updates both width and height."));
}

// Five rows cover the cases: "1,5" is a decimal comma and reads as 1.5; "abc" has valid
// coordinates but no colour number; "x" and the empty y make the last two rows unusable. So rows
// 0, 1 and 2 are reported, while only rows 0 and 2 are drawn, in two series.
TEST_F(QuorrelXyPlotTest, PointsWithoutColourNumberAreCountedButNotDrawn)
{
    ASSERT_NO_FATAL_FAILURE(
        load(writeFile(QStringLiteral("c.txt"), "X\tY\tC\n1,5\t1\t5\n2\t2\tabc\n3\t3\t7\nx\t4\t1\n5\t\t1\n")));
    window->setRoleColumn(QuorrelWindow::XRole, 0);
    window->setRoleColumn(QuorrelWindow::YRole, 1);
    window->setRoleColumn(QuorrelWindow::ColourRole, 2);
    window->applyPlot();
    EXPECT_EQ(window->xyPlottedRows(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(status(), QStringLiteral("Plotted 3 points across 2 series."));
    EXPECT_EQ(drawnPoints(plot()), 2);
    ASSERT_GE(plot()->graphCount(), 1);
    EXPECT_EQ(plot()->graph(0)->data()->at(0)->key, 1.5);
}

// Equal sides use the library's own shapes, with the size capped at 40, so 60 by 60 comes out as
// 40. Unequal sides cannot be expressed by one size and need a custom path.
TEST_F(QuorrelXyPlotTest, DotStyles)
{
    const QPen pen(Qt::red);
    struct Case {
        int width, height, shape;
        QCPScatterStyle::ScatterShape expected;
    };
    for (const Case& c : {Case{7, 7, 0, QCPScatterStyle::ssSquare}, Case{7, 7, 1, QCPScatterStyle::ssDisc},
                          Case{7, 7, 2, QCPScatterStyle::ssDiamond}, Case{7, 12, 0, QCPScatterStyle::ssCustom},
                          Case{7, 12, 1, QCPScatterStyle::ssCustom}, Case{7, 12, 2, QCPScatterStyle::ssCustom},
                          Case{60, 60, 0, QCPScatterStyle::ssSquare}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2 shape %3").arg(c.width).arg(c.height).arg(c.shape).toStdString());
        const QCPScatterStyle style = quorrel::makeXyScatterStyle(pen, QBrush(Qt::red), c.width, c.height, c.shape);
        EXPECT_EQ(style.shape(), c.expected);
        if (c.expected == QCPScatterStyle::ssCustom) {
            // QCustomPlot scales a custom path by size / 6, so a size of exactly 6 draws the path
            // at its own dimensions. Any other value would stretch the dot. For 7 by 12 the path
            // must be centred on the point, hence the corner at -3.5, -6.
            EXPECT_EQ(style.size(), 6.0);
            EXPECT_EQ(style.customPath().boundingRect(), QRectF(-3.5, -6, 7, 12));
        } else {
            EXPECT_EQ(style.size(), std::min(c.width, 40));
        }
    }
}

// Left controls, the plot, and the Filter panel in a column of its own on the right.
TEST_F(QuorrelXyPlotTest, TheTabIsLeftControlsThePlotAndTheFilterColumn)
{
    // Writes a survey of 12 lines with 400 stations each into the temporary directory. The filter
    // check near the end relies on both numbers.
    surveygen::Options options;
    options.outputDirectory = dir.path();
    options.lines = 12;
    options.stations = 400;
    options.components = 1;
    options.gates = 20;
    options.writeGdf2 = false;
    const surveygen::Outcome survey = surveygen::generateSurvey(options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    ASSERT_NO_FATAL_FAILURE(load(surveygen::outputFiles(options).csv));
    showXyTab();
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("Easting")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("Northing")));
    window->setRoleColumn(QuorrelWindow::LineRole, column(QStringLiteral("Line")));
    window->setRoleColumn(QuorrelWindow::ColourRole, column(QStringLiteral("MagTMI")));
    ASSERT_GE(column(QStringLiteral("MagTMI")), 0) << window->headers().join(',').toStdString();
    check(QStringLiteral("1:1 map ratio"))->setChecked(true);
    window->applyPlot();
    QApplication::processEvents();

    auto* splitter = qobject_cast<QSplitter*>(plot()->parentWidget());
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->count(), 3);
    EXPECT_EQ(splitter->widget(1), plot());
    auto* left = qobject_cast<QScrollArea*>(splitter->widget(0));
    auto* right = qobject_cast<QScrollArea*>(splitter->widget(2));
    ASSERT_TRUE(left && right);
    EXPECT_EQ(right->minimumWidth(), 280);
    EXPECT_EQ(right->maximumWidth(), 420);
    EXPECT_FALSE(splitter->childrenCollapsible());

    // What each column holds, top to bottom.
    const auto columnItems = [](QScrollArea* area) {
        QStringList items;
        QLayout* layout = area->widget()->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* widget = layout->itemAt(i)->widget();
            if (auto* panel = qobject_cast<ui::CollapsiblePanel*>(widget))
                items << panel->toggleButton()->text().trimmed();
            else if (auto* box = qobject_cast<QCheckBox*>(widget))
                items << box->text();
        }
        return items;
    };
    EXPECT_EQ(columnItems(left), (QStringList{"Columns", "Colour mapping", "Optimise grouped colouring for large datasets",
                                              "View", "Overlays"}));
    EXPECT_EQ(columnItems(right), QStringList{"Filter"});
    EXPECT_TRUE(right->isAncestorOf(check(QStringLiteral("Lock XY plot extents while filtering"))));

    // View: the 1:1 box first; sliders that move one pixel a click, their values right-aligned.
    QCheckBox* aspect = window->findChild<QCheckBox*>(QStringLiteral("quorrelXyAspectLock"));
    ASSERT_NE(aspect, nullptr);
    // The box sits in the panel's content widget, which sits in the panel, so the panel is two
    // parents up. The cast gives null if that nesting changes, and the next assertion catches it.
    auto* view = qobject_cast<ui::CollapsiblePanel*>(aspect->parentWidget()->parentWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->contentLayout()->itemAt(0)->widget(), aspect);
    QSlider* width = window->findChildren<QSlider*>().at(0);
    QSlider* height = window->findChildren<QSlider*>().at(1);
    // The single step is used by the arrow keys, the page step by a click in the groove. Both have
    // to be 1, or the click tested below would jump further than from 5 to 6.
    for (QSlider* slider : {width, height}) {
        EXPECT_EQ(slider->singleStep(), 1);
        EXPECT_EQ(slider->pageStep(), 1);
    }
    // The two names as wide as each other, so the sliders line up.
    EXPECT_EQ(width->x(), height->x());
    EXPECT_EQ(width->width(), height->width());
    QLabel* value = nullptr;
    // Both sliders may show the same number, so the first matching label is kept and later ones
    // are ignored. The click below confirms the choice, since the label must change together with
    // the width slider.
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (!value && label->text() == QString::number(width->value()))
            value = label;
    }
    ASSERT_NE(value, nullptr);
    EXPECT_GE(value->minimumWidth(), 28);
    EXPECT_TRUE(value->alignment() & Qt::AlignRight);
    // A click in the groove to the right of the handle: one step, 5 to 6.
    ASSERT_EQ(width->value(), 5);
    QTest::mouseClick(width, Qt::LeftButton, {}, QPoint(width->width() - 4, width->height() / 2));
    EXPECT_EQ(width->value(), 6);
    EXPECT_EQ(value->text(), QStringLiteral("6"));

    // A filter on the plotted colour: its panel at the plot's right, in view without scrolling.
    auto* fieldCombo = qobject_cast<QComboBox*>(right->widget()->findChildren<QComboBox*>().value(0));
    ASSERT_NE(fieldCombo, nullptr);
    fieldCombo->setCurrentIndex(fieldCombo->findText(QStringLiteral("Line")));
    auto* mode = right->widget()->findChildren<QComboBox*>().value(1);
    ASSERT_NE(mode, nullptr);
    mode->setCurrentIndex(mode->findText(QStringLiteral("Values")));
    auto* values = right->findChild<QListWidget*>();
    ASSERT_GE(values->count(), 12);
    // Whatever was selected before would widen the filter. Starting from an empty selection makes
    // it exactly the first six lines, which is 6 * 400 = 2400 rows after the rebuild.
    values->clearSelection();
    for (int i = 0; i < 6; ++i)
        values->item(i)->setSelected(true);
    for (QPushButton* button : right->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Add filter"))
            button->click();
    EXPECT_EQ(right->findChild<QTableWidget*>()->rowCount(), 1);
    window->applyPlot();
    EXPECT_EQ(window->xyPlottedRows().size(), 6 * 400);
    EXPECT_GT(right->x(), plot()->x());
    // Everything of the column in sight: nothing wider than it, the filter table above its foot.
    EXPECT_LE(right->widget()->width(), right->viewport()->width());
    EXPECT_LE(right->widget()->minimumSizeHint().width(), right->minimumWidth());
    EXPECT_LE(right->findChild<QTableWidget*>()->mapTo(right, QPoint(0, 0)).y() + 110, right->height());
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-xy-layout"));
}

// Checks the range around the data, the labels and the 1:1 scale. The grid has 1200 rows, so x
// runs from 0 to 99 and each x occurs twelve times.
TEST_F(QuorrelXyPlotTest, PaddingLabelsAndAspect)
{
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("g.csv"), gridCsv(1200))));
    showXyTab();
    window->setRoleColumn(QuorrelWindow::XRole, 0);
    window->setRoleColumn(QuorrelWindow::YRole, 1);
    window->setRoleColumn(QuorrelWindow::LineRole, 3);
    auto sliders = window->findChildren<QSlider*>();
    // Pairs a dot size with the margin in pixels expected on each side. Pixels become data units
    // through the axis width: on a rectangle 990 pixels wide, 22 pixels are 22 / 990 * 99 = 2.2
    // units, giving a range from -2.2 to 101.2. Small dots still get 4 pixels.
    for (const auto& [size, pad] : {std::pair{40, 22}, std::pair{5, 4}, std::pair{1, 4}}) {
        SCOPED_TRACE(size);
        sliders.at(0)->setValue(size);
        sliders.at(1)->setValue(size);
        window->applyPlot();
        const double width = plot()->axisRect()->rect().width();
        EXPECT_NEAR(plot()->xAxis->range().lower, -pad / width * 99.0, 1e-9);
        EXPECT_NEAR(plot()->xAxis->range().upper, 99.0 + pad / width * 99.0, 1e-9);
    }
    // Graph data must be in key order: the library finds the visible points by binary search.
    for (int g = 0; g < plot()->graphCount(); ++g) {
        const auto data = plot()->graph(g)->data();
        // Equal neighbours are allowed, because the same x occurs at several y values; only a step
        // backwards is an error.
        for (int i = 1; i < data->size(); ++i)
            ASSERT_LE(data->at(i - 1)->key, data->at(i)->key);
    }
    EXPECT_EQ(plot()->itemCount(), 0);
    check(QStringLiteral("Label #"))->setChecked(true);
    window->applyPlot();
    // The plot had no items while labels were off, so all 600 come from switching them on. With
    // 1200 points plotted, not each point gets a label.
    EXPECT_EQ(plot()->itemCount(), 600);

    // 1:1: the coarser scale wins and the other axis widens about its centre.
    check(QStringLiteral("1:1 map ratio"))->setChecked(true);
    const QRect rect = plot()->axisRect()->rect();
    // Both ranges are set by hand to give a known start. On a rectangle of 800 by 500 pixels the
    // unit is 100 / 500 = 0.2 per pixel: y stays 100 long, while x grows to 160 and runs from -30
    // to 130, still centred on 50.
    plot()->xAxis->setRange(0, 100);
    plot()->yAxis->setRange(0, 100);
    window->applyXyAspectLock();
    const double unit = 100.0 / std::min(rect.width(), rect.height());
    EXPECT_NEAR(plot()->xAxis->range().size(), unit * rect.width(), 1e-9);
    EXPECT_NEAR(plot()->yAxis->range().size(), unit * rect.height(), 1e-9);
    EXPECT_NEAR(plot()->xAxis->range().center(), 50.0, 1e-9);
    EXPECT_NEAR(plot()->yAxis->range().center(), 50.0, 1e-9);
}

// A survey a few metres across: every tick of both axes says its own value.
TEST_F(QuorrelXyPlotTest, TicksOverAFewMetresEachSayTheirOwnValue)
{
    QByteArray csv = "E,N,v\n";
    // The format 'f' with two decimals is needed. By default QByteArray::number keeps six
    // significant digits, so 948001.05 would be written as 948001 and neighbouring points would
    // collapse onto each other. The data spans 2.5 units at coordinates of six and seven digits,
    // where coarsely rounded labels would repeat.
    for (int i = 0; i <= 50; ++i)
        csv += QByteArray::number(948001.0 + i * 0.05, 'f', 2) + "," + QByteArray::number(7035223.0 + i * 0.05, 'f', 2)
               + "," + QByteArray::number(i) + "\n";
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("small.csv"), csv)));
    showXyTab();
    window->setRoleColumn(QuorrelWindow::XRole, 0);
    window->setRoleColumn(QuorrelWindow::YRole, 1);
    window->applyPlot();
    // QCustomPlot works out ticks and their labels while replotting, so the vectors read below are
    // up to date only after this call.
    plot()->replot();
    for (QCPAxis* axis : {plot()->xAxis, plot()->yAxis}) {
        SCOPED_TRACE(axis == plot()->xAxis ? "x" : "y");
        const QVector<QString> labels = axis->tickVectorLabels();
        ASSERT_GE(labels.size(), 3);
        // A set drops duplicates, so equal sizes mean no two labels are the same. The loop after
        // it also requires that each label, read back as a number, lies on its tick: distinct but
        // rounded labels would fail there.
        EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size()) << QStringList(labels).join(' ').toStdString();
        for (int i = 0; i < labels.size(); ++i)
            EXPECT_NEAR(labels[i].toDouble(), axis->tickVector().at(i), 1e-6) << labels[i].toStdString();
    }
    testsupport::saveScreenshot(plot(), QStringLiteral("quorrel-xy-ticks-over-a-few-metres"));
}

// No applyPlot follows the slider move, so the new size must reach the existing graphs directly.
// An unchanged graph count and a size of 12 on each graph show this.
TEST_F(QuorrelXyPlotTest, DotLockMovesBothSlidersAndRestylesInPlace)
{
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("g.csv"), gridCsv(50))));
    window->setRoleColumn(QuorrelWindow::XRole, 0);
    window->setRoleColumn(QuorrelWindow::YRole, 1);
    window->applyPlot();
    const int graphs = plot()->graphCount();
    check(QStringLiteral("Lock width/height"))->setChecked(true);
    window->findChildren<QSlider*>().at(0)->setValue(12);
    EXPECT_EQ(window->findChildren<QSlider*>().at(1)->value(), 12);
    // QSettings objects for the same store share their values within a process, so this second
    // object sees what the window has just written without a sync.
    const QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("Quorrel/xyDotWidth")).toInt(), 12);
    EXPECT_EQ(settings.value(QStringLiteral("Quorrel/xyDotHeight")).toInt(), 12);
    EXPECT_TRUE(settings.value(QStringLiteral("Quorrel/xyDotSizeLock")).toBool());
    EXPECT_EQ(plot()->graphCount(), graphs);
    for (int i = 0; i < plot()->graphCount(); ++i)
        EXPECT_EQ(plot()->graph(i)->scatterStyle().size(), 12.0);
}

TEST_F(QuorrelXyPlotTest, TableMenusSetSortAndClearRoles)
{
    ASSERT_NO_FATAL_FAILURE(
        load(writeFile(QStringLiteral("g.csv"), "A,B,C,Easting,E,F\n1,2,3,4,5,6\n7,8,9,9,11,12\n")));
    window->show();
    QTableView* table = window->findChild<QTableView*>(QStringLiteral("quorrelDataTable"));
    QItemSelectionModel* selection = table->selectionModel();
    selection->clearSelection();
    // Three columns compete: 5 is selected in the first row and also clicked, 1 holds the current
    // cell, and 3 is selected in the second row. The role must go to 3, the leftmost selected
    // column, whatever is clicked or current.
    selection->select(table->model()->index(0, 5), QItemSelectionModel::Select);
    selection->select(table->model()->index(1, 3), QItemSelectionModel::Select);
    selection->setCurrentIndex(table->model()->index(0, 1), QItemSelectionModel::NoUpdate);
    // The choice is arranged before the menu is opened, because the role has to be set by the time
    // showTableContextMenu returns.
    chooseInNextMenu(QStringLiteral("Set selected column as X"));
    window->showTableContextMenu(table->visualRect(table->model()->index(0, 5)).center());
    EXPECT_EQ(window->roleColumns().at(QuorrelWindow::XRole), 3);
    EXPECT_EQ(status(), QStringLiteral("Set X from selected cells: Easting"));

    selection->clearSelection();
    window->setRoleFromSelectedColumn(QuorrelWindow::YRole);
    EXPECT_EQ(status(), QStringLiteral("Select one or more table cells first."));

    // Easting already has the X role, so it now holds two. Clearing the column at the end must
    // remove both, which leaves all four roles at -1.
    window->setRoleColumn(QuorrelWindow::ColourRole, 3);
    QHeaderView* header = table->horizontalHeader();
    // Header menus take a position in the header's viewport. Five pixels past the section's left
    // edge lies inside the column, and sectionViewportPosition already allows for horizontal
    // scrolling.
    const QPoint easting(header->sectionViewportPosition(3) + 5, header->height() / 2);
    chooseInNextMenu(QStringLiteral("Sort descending"));
    window->showHeaderContextMenu(easting);
    // The sort has to be waited for before the first row is read. Descending order puts 9 above 4,
    // so row 0 tells the two orders apart.
    ASSERT_TRUE(quorreltest::waitForSort(table->model()));
    EXPECT_EQ(status(), QStringLiteral("Sorted column Easting descending."));
    EXPECT_EQ(table->model()->index(0, 3).data().toString(), QStringLiteral("9"));
    chooseInNextMenu(QStringLiteral("Clear roles from this column"));
    window->showHeaderContextMenu(easting);
    EXPECT_EQ(window->roleColumns(), (QList<int>{-1, -1, -1, -1}));
}

TEST_F(QuorrelXyPlotTest, ColourControlsRecolourInPlace)
{
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("g.csv"), gridCsv(20))));
    showXyTab();
    window->setRoleColumn(QuorrelWindow::XRole, 0);
    window->setRoleColumn(QuorrelWindow::YRole, 1);
    window->setRoleColumn(QuorrelWindow::ColourRole, 2);
    ui::CollapsiblePanel* colours = panel(QStringLiteral("Colour mapping"));
    ASSERT_NE(colours, nullptr);
    auto* minimum = colours->findChildren<QDoubleSpinBox*>().value(0);
    auto* maximum = colours->findChildren<QDoubleSpinBox*>().value(1);
    ASSERT_TRUE(minimum && maximum);
    // Equal spin boxes count as unset: the rebuild puts the data range in.
    minimum->setValue(3);
    maximum->setValue(3);
    window->applyPlot();
    EXPECT_EQ(minimum->value(), 0.0);
    EXPECT_EQ(maximum->value(), 6.0);

    // A range set in the boxes is what a rebuild colours by: values beyond it take the end colours.
    minimum->setValue(2);
    maximum->setValue(4);
    window->applyPlot();
    // Finds a point by its x value, which is unique here since 20 rows never reach the wrap at
    // 100. The exact comparison of doubles works because the keys are small whole numbers. The
    // fallback of 0 is fully transparent black, which no opaque pen colour equals.
    const auto colourOfPoint = [&](double x) {
        for (int g = 0; g < plot()->graphCount(); ++g) {
            const auto data = plot()->graph(g)->data();
            for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
                if (it->key == x)
                    return plot()->graph(g)->pen().color().rgb();
            }
        }
        return QRgb(0);
    };
    // Rows 0..6 hold the colour values 0..6.
    EXPECT_EQ(colourOfPoint(0), colourOfPoint(2));
    EXPECT_NE(colourOfPoint(2), colourOfPoint(3));
    EXPECT_NE(colourOfPoint(3), colourOfPoint(4));
    EXPECT_EQ(colourOfPoint(4), colourOfPoint(6));
    EXPECT_EQ(minimum->value(), 2.0);
    EXPECT_EQ(maximum->value(), 4.0);

    auto* palette = window->findChildren<QComboBox*>().last();
    // The palette box is recognised by its first entry. The last combo box is only a starting
    // value and is replaced as soon as a box with that entry turns up.
    for (QComboBox* combo : window->findChildren<QComboBox*>()) {
        if (combo->itemText(0) == QStringLiteral("Default"))
            palette = combo;
    }
    ASSERT_GT(palette->count(), 1);
    palette->setCurrentIndex(1);
    EXPECT_EQ(status(), QStringLiteral("Updated XY colours for 20 points."));

    QPushButton* autoButton = nullptr;
    QPushButton* all = nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Auto"))
            autoButton = button;
        if (button->text() == QStringLiteral("100%"))
            all = button;
    }
    ASSERT_TRUE(autoButton && all);
    autoButton->click();
    EXPECT_EQ(status(), QStringLiteral("Auto range applied (100% kept)"));

    // A cached legend key still shows the range of the call.
    auto* histogram = window->findChild<ui::HistogramWidget*>(QStringLiteral("ColourHistogramWidget"));
    QList<double> values;
    for (int i = 0; i < 20; ++i)
        values.append(i % 7);
    // The same values are passed twice with different limits, so only the limits can tell the
    // calls apart. The marks must then be at 1 and 4; staying at 0 and 6 would mean the second
    // call was skipped as already shown.
    window->updateColourLegend(values, {}, true, 0, 6, false);
    window->updateColourLegend(values, {}, true, 1, 4, false);
    EXPECT_EQ(histogram->markedLow(), 1.0);
    EXPECT_EQ(histogram->markedHigh(), 4.0);
    // A list made up only of NaN is not empty, yet has no number to put in a bin, so the histogram
    // must show its message instead of bars.
    window->updateColourLegend(QList<double>(19, std::nan("")), {}, true, 0, 1, false);
    EXPECT_EQ(histogram->message(), QStringLiteral("No numeric colour values available"));
}

// Forces a second file to finish parsing in the middle of a rebuild. The window must hold the
// result back until the rebuild ends; swapping the table earlier would pull the rows away while
// they are being read.
TEST_F(QuorrelXyPlotTest, ALoadFinishingDuringARebuildIsAppliedAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("big.csv"), gridCsv(20000))));
    window->setRoleColumn(QuorrelWindow::XRole, 0);
    window->setRoleColumn(QuorrelWindow::YRole, 1);
    window->setRoleColumn(QuorrelWindow::ColourRole, 2);
    // Two semaphores fix the order: gate holds the parse until the rebuild is running, and
    // finished reports that the parse has its result. They are shared pointers captured by value,
    // so they stay alive as long as any copy of the task does, even past the end of the test.
    auto gate = std::make_shared<QSemaphore>(0);
    auto finished = std::make_shared<QSemaphore>(0);
    // Wraps the real task without changing its result. The wrapper blocks on the gate, which is
    // opened from a status bar signal during applyPlot, so the task has to run on a thread other
    // than the one that runs the test.
    window->setParseTaskHook([gate, finished](const QuorrelWindow::ParseTask& task) -> QuorrelWindow::ParseTask {
        return [gate, finished, task] {
            gate->acquire();
            auto result = task();
            finished->release();
            return result;
        };
    });
    ASSERT_TRUE(window->openPath(writeFile(QStringLiteral("small.csv"), "P,Q\n1,2\n"), false));
    // The load's own bar would keep the rebuild from showing progress (and turning the loop).
    window->hideBusyProgress();
    bool released = false;
    bool appliedDuringRebuild = false;
    // The status message serves as the hook into the running rebuild. The first "Scanning XY
    // values" text opens the gate, and the flag keeps later ones from doing it again. The
    // ten-second limit turns a stuck parse into a failure instead of a hang.
    auto connection = QObject::connect(window->statusBar(), &QStatusBar::messageChanged, [&](const QString& text) {
        if (text.startsWith(QStringLiteral("Scanning XY values")) && !released) {
            released = true;
            gate->release();
            EXPECT_TRUE(finished->tryAcquire(1, 10000));
            // The semaphore is released just before the wrapper returns, so this short pause gives
            // the task time to hand its result over while the rebuild is still active.
            QThread::msleep(20);
        }
        // The first file has four columns and the second has two, so two headers during an active
        // rebuild mean the new table was applied too early. The flag only ever goes from false to
        // true, so one such moment is enough to fail.
        appliedDuringRebuild = appliedDuringRebuild || (window->xyRebuildActive() && window->headers().size() == 2);
    });
    window->applyPlot();
    QObject::disconnect(connection);
    EXPECT_TRUE(released);
    EXPECT_FALSE(appliedDuringRebuild);
    EXPECT_EQ(window->xyPlottedRows().size(), 20000);
    // Waiting turns the event loop, which lets the held-back load be applied. Only after that may
    // the headers be P and Q.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
    EXPECT_EQ(window->headers(), (QStringList{"P", "Q"}));
}

TEST_F(QuorrelXyPlotTest, FiltersChooseTheDrawnRows)
{
    ASSERT_NO_FATAL_FAILURE(load(writeFile(QStringLiteral("g.csv"), gridCsv(30))));
    showXyTab();
    window->setRoleColumn(QuorrelWindow::XRole, 0);
    window->setRoleColumn(QuorrelWindow::YRole, 1);
    window->applyPlot();
    // Kept for comparison: with the extents locked, plotting a third of the rows must leave the x
    // range exactly as it was for all of them.
    const QCPRange xRange = plot()->xAxis->range();
    check(QStringLiteral("Lock XY plot extents while filtering"))->setChecked(true);

    QListWidget* values = nullptr;
    for (QListWidget* list : window->findChildren<QListWidget*>()) {
        if (list->toolTip().startsWith(QStringLiteral("Select one or more grouped values")))
            values = list;
    }
    ASSERT_NE(values, nullptr);
    QComboBox* field = nullptr;
    QComboBox* mode = nullptr;
    for (QComboBox* combo : window->findChildren<QComboBox*>()) {
        if (combo->itemText(0) == QStringLiteral("Range"))
            mode = combo;
    }
    ASSERT_NE(mode, nullptr);
    // The field box has five entries, one with data -1 for no column and one for each of the four
    // columns. Sharing a parent with the mode box tells it from role boxes that may have the same
    // entries.
    for (QComboBox* combo : window->findChildren<QComboBox*>()) {
        if (combo->count() == 5 && combo->itemData(0).toInt() == -1 && combo->parentWidget() == mode->parentWidget())
            field = combo;
    }
    ASSERT_NE(field, nullptr);
    auto clickButton = [&](const QString& text) {
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->text() == text)
                button->click();
        }
    };

    // Values mode with nothing selected uses the current item.
    field->setCurrentIndex(field->findData(3));
    mode->setCurrentIndex(1);
    ASSERT_EQ(values->count(), 3);
    values->clearSelection();
    // NoUpdate moves the current item without selecting it, which gives the case of an empty
    // selection with row 1, "L1", as current. One row in three has that line, so 10 of the 30
    // remain.
    values->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    clickButton(QStringLiteral("Add filter"));
    ASSERT_EQ(window->xyFilters().size(), 1);
    EXPECT_EQ(window->xyFilters().at(0).criteria, QStringLiteral("L1"));
    window->applyPlot();
    EXPECT_EQ(window->xyPlottedRows().size(), 10);
    EXPECT_EQ(plot()->xAxis->range(), xRange);

    // Range mode stores the smaller bound first.
    field->setCurrentIndex(field->findData(0));
    mode->setCurrentIndex(0);
    auto spins = mode->parentWidget()->findChildren<QDoubleSpinBox*>();
    ASSERT_EQ(spins.size(), 2);
    spins.at(0)->setValue(10);
    spins.at(1)->setValue(2);
    clickButton(QStringLiteral("Add filter"));
    ASSERT_EQ(window->xyFilters().size(), 2);
    EXPECT_EQ(window->xyFilters().at(1).criteria, QStringLiteral("2 to 10"));
    window->applyPlot();
    // The filters combine, so a row has to pass both. L1 needs a remainder of 1 after division by
    // 3 and the range needs x from 2 to 10, which leaves rows 4, 7 and 10.
    for (int row : window->xyPlottedRows()) {
        EXPECT_EQ(row % 3, 1);
        EXPECT_TRUE(row % 100 >= 2 && row % 100 <= 10);
    }

    // Removing the filters plots every row again.
    auto* table = mode->parentWidget()->findChild<QTableWidget*>();
    // Row 0 is chosen in each pass because the table shrinks after a removal, so the second filter
    // has moved up to the first row by then.
    for (int i = 0; i < 2; ++i) {
        table->setCurrentCell(0, 1);
        clickButton(QStringLiteral("Remove selected"));
    }
    EXPECT_TRUE(window->xyFilters().isEmpty());
    window->applyPlot();
    EXPECT_EQ(window->xyPlottedRows().size(), 30);
}

}  // namespace
