/*
 * Renders the window's left column with survey data and saves pictures of it, and does nothing
 * unless a screenshot folder is set. The test writes its settings before it opens the survey,
 * waits for the sections to render, then fills the auxiliary table and the histogram. It takes the
 * whole window first in its starting theme, then in the dark one, and puts the light clipboard
 * copy into a label to save it too. Last come the two tool pages, which are moved out of the
 * window into a scroll frame and handed back.
 */
#include "SectionPipelineFixture.h"
#include "mainwindow/commands/SectionDisplayCommands.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"

#include "mainwindow/commands/ClipboardCommands.h"
#include "mainwindow/commands/UtilityCommands.h"
#include "ui/common/widgets/ApplicationTheme.h"
#include "core/CdiValues.h"
#include "heatmap/SectionCells.h"
#include "ui/common/LutPalettes.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/HistogramWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

using sectiontest::SectionWindowTest;

namespace {

// The histogram of the first line's section, as the station CDI refresh would fill it.
void fillHistogram(MainWindow* window, const core::Line& line)
{
    auto* histogram = window->findChild<ui::HistogramWidget*>(QStringLiteral("SectionHistogramWidget"));
    ASSERT_TRUE(histogram);
    // The sections show log10 resistivity.
    const heatmap::SectionCells section = heatmap::buildSectionCells(line);
    QList<double> values;
    values.reserve(section.cells.size());
    // The limits start inverted, so the first finite value replaces both of them.
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const heatmap::HeatmapCell& cell : section.cells) {
        const double v = core::cdiDisplayValue(cell, core::CdiConductivity, core::CdiLogResistivity, 1.0);
        // A logarithm has no finite value for zero or negative input, and one infinite value would
        // stretch the range beyond use, so such cells are left out of both the values and the
        // limits.
        if (std::isfinite(v)) {
            values.append(v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    const double span = hi - lo;
    // Cuts 15 % off the low end and 10 % off the high end. With values from 0 to 4 the span is 4,
    // and the colours run from 0.6 to 3.6.
    const double low = lo + 0.15 * span;
    const double high = hi - 0.1 * span;
    histogram->setValues(values.constData(), values.size(), 7, 100, loadLut(QStringLiteral("CET-L08.csv"), true), low,
                         high, QColor(), QColor(), true);
    // Two ranges are passed on: the full extent of the data first, then the narrower one that the
    // colours use.
    window->commandModules().sectionDisplayCommands().setHistogramDataRange(QPair<double, double>(lo, hi));
    window->commandModules().sectionDisplayCommands().applyDataRange(low, high, false);
}

// A tool page shown on its own at the column's width, for a picture.
void savePage(QWidget* page, const QString& name)
{
    // Remembered because setWidget() below gives the page to the scroll area as its new parent.
    QWidget* home = page->parentWidget();
    QScrollArea frame;
    frame.setWidgetResizable(true);
    frame.setWidget(page);
    page->show();
    // The four extra pixels leave room for the frame's border. Pages taller than 1000 pixels are
    // cut off there, as the picture shows the frame and not the whole page.
    frame.resize(340, std::min(page->sizeHint().height() + 4, 1000));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTest::qWait(30);
    testsupport::saveScreenshot(&frame, name);
    // Takes ownership back before the frame goes out of scope; a page still inside would be
    // deleted with it and be missing from the window.
    frame.takeWidget();
    page->setParent(home);
    // Setting the parent does not put a widget into a layout, so the page is added again, at the
    // end.
    if (home && home->layout())
        home->layout()->addWidget(page);
}

}  // namespace

TEST_F(SectionWindowTest, PicturesOfTheLeftColumn)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only when TESSARON_SCREENSHOT_DIR is set";
    const testsupport::SurveyDataset& data = sectiontest::survey(6, 600, true);
    ASSERT_TRUE(data.ok) << data.error.toStdString();
    store().setColourLutPath(QStringLiteral("CET-L08.csv"));
    store().setVerticalExaggeration(2.0);
    store().setStnDecimation(2);
    store().setHistogramEqualized(true);
    store().setMaxSectionDepth(400);
    // An opacity of 0.65 must show as 65 on the slider, which the last line of the test checks.
    store().io().setValue(settings::Scope::Project, QStringLiteral("lineContext/xyzOpacity"), 0.65);
    open(&data.dataset, 3, QSize(1600, 900));
    // The profile and line plot are not in this window yet: give the sections the room.
    window->shellPanels().toggleProfilePanel();
    window->shellPanels().toggleLinePlotPanel();
    ASSERT_TRUE(waitFirstRender(60000));

    mainwindow::AuxiliaryRecord tx;
    tx.field = QStringLiteral("TxHeight");
    tx.colour = QColor(QStringLiteral("#1E88E5"));
    mainwindow::AuxiliaryRecord doi;
    doi.field = QStringLiteral("DOI");
    doi.doi = true;
    doi.colour = QColor(QStringLiteral("#E53935"));
    doi.styleMode = mainwindow::AuxiliaryStyleMode::Rl;
    mainwindow::AuxiliaryRecord mag;
    mag.field = QStringLiteral("MagTMI");
    mag.colour = QColor(QStringLiteral("#43A047"));
    mag.styleMode = mainwindow::AuxiliaryStyleMode::Auto;
    mag.nullEnabled = true;
    mag.nullValue = -99999.0;
    // The three records use different styles: the first keeps the defaults, the second is flagged
    // as doi and drawn in Rl mode, the third scales itself and treats -99999 as null. The table is
    // rebuilt explicitly afterwards so that it shows them.
    window->setAuxiliaryRecords({tx, doi, mag});
    window->commandModules().auxiliaryTable().rebuildTable();
    fillHistogram(window.get(), data.dataset.lines.first());

    // The whole window with every tool panel pinned beside the views.
    window->workspace().setAllToolsAutoHide(false);
    // Pinning the panels changes the room left for the sections, so the picture has to wait for
    // the layout and then for the new rendering.
    QTest::qWait(200);
    ASSERT_TRUE(waitRendered(60000));
    QTest::qWait(100);
    testsupport::saveScreenshot(window.get(), QStringLiteral("mainwindow-left-column-survey"));

    // A light copy of the dark window, as a report would take it.
    store().io().setValue(settings::Scope::Application, QStringLiteral("appearance/lightThemeOnCopy"), true);
    window->commandModules().utilityCommands().setThemeMode(QStringLiteral("dark"));
    QTest::qWait(100);
    testsupport::saveScreenshot(window.get(), QStringLiteral("mainwindow-dark-survey"));
    window->commandModules().clipboardCommands().copyWidgetSnapshot(window.get(), QStringLiteral("copied"), QStringLiteral("failed"), true);
    {
        // The screenshot helper takes a widget, so the copied image is shown in a label of exactly
        // its size.
        QLabel view;
        const QImage copy = QGuiApplication::clipboard()->image();
        view.setPixmap(QPixmap::fromImage(copy));
        view.resize(copy.size());
        testsupport::saveScreenshot(&view, QStringLiteral("mainwindow-light-copy-of-dark-survey"));
    }
    // Theme and copy setting go back before the tool pages are taken, so these pictures do not
    // come out dark.
    window->commandModules().utilityCommands().setThemeMode(QStringLiteral("system"));
    store().io().setValue(settings::Scope::Application, QStringLiteral("appearance/lightThemeOnCopy"), false);

    QWidget* sectionTools = window->findChild<QWidget*>(QStringLiteral("SectionTools"));
    QWidget* lineContextTools = window->findChild<QWidget*>(QStringLiteral("LineContextTools"));
    ASSERT_TRUE(sectionTools && lineContextTools);
    savePage(sectionTools, QStringLiteral("left-column-section-tools"));
    savePage(lineContextTools, QStringLiteral("left-column-line-context-tools"));
    EXPECT_EQ(window->findChild<QSlider*>(QStringLiteral("LineContextXyzOpacitySlider"))->value(), 65);
}
