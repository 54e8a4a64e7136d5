// The section histogram panel of an opened survey: the active or hovered line's histogram, or
// the project-wide one with its file beside the project.
#include "SurveyWindowFixture.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "heatmap/SectionHelpers.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "ui/common/LutPalettes.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowControlColumnsLeft.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <numeric>

namespace shelltest {

class SectionHistogramPanelTest : public SurveyWindowTest {
protected:
    MainWindow* openSurvey(int lines, int stations)
    {
        m_folder = makeSurvey(lines, stations);
        return openSurveyFolder(m_folder, QSize(1280, 800));
    }

    // The panel, shown on its own at the column's width (it refreshes only while visible).
    ui::HistogramWidget* panel(MainWindow* window)
    {
        auto* histogram = window->findChild<ui::HistogramWidget*>(QStringLiteral("SectionHistogramWidget"));
        if (!histogram)
            return nullptr;
        m_owner = window;
        m_frame.setWidgetResizable(true);
        m_frame.setWidget(histogram);
        histogram->show();
        m_frame.resize(330, 200);
        m_frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_frame));
        return histogram;
    }

    void TearDown() override
    {
        if (QWidget* histogram = m_frame.takeWidget())
            histogram->setParent(m_owner);
        SurveyWindowTest::TearDown();
    }

    // Every line in memory, so a global histogram may be written.
    static void loadAllLines(MainWindow* window)
    {
        for (int i = 0; i < window->dataModel()->lineCount(); ++i)
            window->project().ensureLineLoaded(i);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->sectionHistogram().allLinesInMemory(); }, 30000));
    }

    void savePanel(const QString& name)
    {
        QTest::qWait(30);
        testsupport::saveScreenshot(&m_frame, name);
    }

    QString m_folder;
    QScrollArea m_frame;
    QPointer<MainWindow> m_owner;
};

TEST_F(SectionHistogramPanelTest, ShowsTheActiveOrHoveredLine)
{
    MainWindow* window = openSurvey(5, 150);
    ui::HistogramWidget* histogram = panel(window);
    ASSERT_NE(histogram, nullptr);
    store().setHistogramGlobal(false);
    window->sectionHistogram().refreshSectionHistogramPanel();
    ASSERT_TRUE(histogram->hasData()) << histogram->message().toStdString();
    EXPECT_LE(histogram->binCounts().size(), 100);
    const double firstMin = histogram->dataMinimum();
    const double firstMax = histogram->dataMaximum();
    EXPECT_LT(firstMin, firstMax);

    // Another active line shows its own values.
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const QList<int> order = window->lineOrder().order();
    window->menuBarLineSelector().lineCombo()->setCurrentIndex(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return histogram->hasData(); }, 20000)) << histogram->message().toStdString();
    const std::pair<double, double> third{histogram->dataMinimum(), histogram->dataMaximum()};
    EXPECT_NE(third, std::make_pair(firstMin, firstMax));

    // A hovered section's line wins while hovered; leaving it shows the active line again.
    window->menuBarLineSelector().lineCombo()->setCurrentIndex(0);
    window->sectionHistogram().setHoverLineOverride(dataset.linePathAt(order.at(3)));
    EXPECT_EQ(std::make_pair(histogram->dataMinimum(), histogram->dataMaximum()), third);
    window->sectionHistogram().setHoverLineOverride(QString());
    EXPECT_EQ(std::make_pair(histogram->dataMinimum(), histogram->dataMaximum()), std::make_pair(firstMin, firstMax));

    // Texts without a usable line.
    store().setActiveLine(QStringLiteral("no-such-line"));
    window->sectionHistogram().refreshSectionHistogramPanel();
    EXPECT_EQ(histogram->message(), QStringLiteral("Line unavailable"));
    store().setActiveLine(QString());
    window->sectionHistogram().refreshSectionHistogramPanel();
    EXPECT_EQ(histogram->message(), QStringLiteral("Select a CDI file"));
}

// Global mode follows "section/histogramGlobal" alone, whatever the colour mapping; the histogram
// file is written beside the project once every line is in memory, and read back as written.
TEST_F(SectionHistogramPanelTest, GlobalModeUsesTheProjectHistogramAndItsFile)
{
    MainWindow* window = openSurvey(4, 120);
    ui::HistogramWidget* histogram = panel(window);
    ASSERT_NE(histogram, nullptr);
    loadAllLines(window);
    const QString file = QDir(m_folder).filePath(QStringLiteral("logres.hst"));
    QFile::remove(file);

    for (const bool equalised : {false, true}) {
        store().setHistogramEqualized(equalised);
        store().setHistogramGlobal(true);
        window->sectionHistogram().refreshSectionHistogramPanel();
        ASSERT_TRUE(histogram->hasData()) << equalised << ": " << histogram->message().toStdString();
        const heatmap::SectionHistogram& global = window->sectionHistogram().globalSectionHistogram(1, false);
        ASSERT_TRUE(global.valid);
        EXPECT_DOUBLE_EQ(histogram->dataMinimum(), global.minimum);
        EXPECT_DOUBLE_EQ(histogram->dataMaximum(), global.maximum);
        EXPECT_EQ(global.counts.size(), 4096);
        EXPECT_EQ(std::accumulate(global.counts.cbegin(), global.counts.cend(), qint64(0)), global.total);

        heatmap::SectionHistogram read;
        ASSERT_TRUE(heatmap::readSectionHistogramFile(file, 1, int(store().cdiDataGroup().dataType), &read));
        EXPECT_EQ(read.counts, global.counts);
        EXPECT_EQ(read.total, global.total);

        // Off again: the active line's own histogram.
        store().setHistogramGlobal(false);
        window->sectionHistogram().refreshSectionHistogramPanel();
        ASSERT_TRUE(histogram->hasData());
        EXPECT_TRUE(histogram->dataMinimum() >= global.minimum && histogram->dataMaximum() <= global.maximum);
    }

    // An existing file is never replaced by an automatic computation.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file)) << "a folder where the file goes";
    store().setHistogramGlobal(true);
    window->sectionHistogram().globalSectionHistogram(1, true);
    window->sectionHistogram().refreshSectionHistogramPanel();
    EXPECT_TRUE(histogram->hasData()) << "kept in memory when the file cannot be written";
    EXPECT_TRUE(QFileInfo(file).isDir());

    // An empty project.
    window->dataModel()->replaceDataset(core::ProjectDataset());
    window->sectionHistogram().refreshSectionHistogramPanel();
    EXPECT_EQ(histogram->message(), QStringLiteral("No project loaded"));
}

// Hovering a section shows its line's histogram; leaving it goes back to the active line one
// event-loop turn later, unless another section's hover comes first.
TEST_F(SectionHistogramPanelTest, FollowsTheHoveredSection)
{
    m_folder = makeSurvey(5, 150);
    store().setSectionCount(2);
    MainWindow* window = openSurveyFolder(m_folder, QSize(1280, 800));
    ui::HistogramWidget* histogram = panel(window);
    ASSERT_NE(histogram, nullptr);
    store().setHistogramGlobal(false);
    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_NE(pipeline, nullptr);
    ASSERT_EQ(pipeline->plots().size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return pipeline->plots()[0].renderedLine >= 0 && pipeline->plots()[1].renderedLine >= 0;
    }, 30000));
    window->sectionHistogram().refreshSectionHistogramPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return histogram->hasData(); }, 20000)) << histogram->message().toStdString();
    const auto range = [histogram] { return std::make_pair(histogram->dataMinimum(), histogram->dataMaximum()); };
    const auto active = range();

    const int secondLine = pipeline->plots()[1].renderedLine;
    const QString secondPath = window->dataModel()->dataset().linePathAt(secondLine);
    ASSERT_NE(secondPath, store().activeLine());
    window->sectionHistogram().setHoverLineOverride(secondPath);
    const auto second = range();
    window->sectionHistogram().setHoverLineOverride(QString());
    ASSERT_NE(second, active) << "the two lines have different ranges";

    heatmap::CdiRasterWidget* raster = pipeline->plots()[1].raster;
    const QPointF inside = raster->dataBounds().center();
    emit raster->hoverDataChanged(inside);
    EXPECT_EQ(range(), second);

    // Leaving the data: unchanged until the event loop turns.
    emit raster->hoverDataChanged(QPointF(std::nan(""), std::nan("")));
    EXPECT_EQ(range(), second);
    EXPECT_TRUE(QTest::qWaitFor([&] { return range() == active; }, 20000));
    EXPECT_EQ(range(), active);

    // Leaving and coming back within one turn keeps the hovered line.
    emit raster->hoverDataChanged(inside);
    emit raster->hoverDataChanged(QPointF(std::nan(""), std::nan("")));
    emit raster->hoverDataChanged(inside);
    QTest::qWait(20);
    QCoreApplication::processEvents();  // what the turns carried has run
    EXPECT_EQ(range(), second);

    // The first section (the active line) ends the other's override at once.
    emit pipeline->plots()[0].raster->hoverDataChanged(pipeline->plots()[0].raster->dataBounds().center());
    EXPECT_EQ(range(), active);

    // A slot without a line ends the hover too.
    emit raster->hoverDataChanged(inside);
    ASSERT_EQ(range(), second);
    window->sectionHistogram().hoverSectionLine(-1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return range() == active; }, 20000));
    EXPECT_EQ(range(), active);
}

// Another histogram file: stored relative inside the project folder and as a full path outside
// it; the configured file again changes nothing; the next use reads or writes the new file.
TEST_F(SectionHistogramPanelTest, AnotherHistogramFileIsStoredAndUsed)
{
    MainWindow* window = openSurvey(3, 100);
    ui::HistogramWidget* histogram = panel(window);
    ASSERT_NE(histogram, nullptr);
    loadAllLines(window);
    store().setHistogramGlobal(true);
    store().io().setValue(settings::Scope::Project, QStringLiteral("section/displayDataType"), QStringLiteral("LogConductivity"));
    window->sectionHistogram().refreshSectionHistogramPanel();
    ASSERT_TRUE(histogram->hasData()) << histogram->message().toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(m_folder).filePath(QStringLiteral("logcond.hst"))));

    // Inside the project: relative; the next use computes and writes the missing file.
    ASSERT_TRUE(QDir(m_folder).mkpath(QStringLiteral("hist")));
    const QString inside = QDir(m_folder).filePath(QStringLiteral("hist/./chosen.hst"));
    EXPECT_TRUE(window->sectionHistogram().useSectionHistogramFile(inside));
    EXPECT_EQ(store().sectionGroup().histogramFile, QStringLiteral("hist/chosen.hst"));
    ASSERT_TRUE(histogram->hasData());
    heatmap::SectionHistogram read;
    EXPECT_TRUE(heatmap::readSectionHistogramFile(QDir(m_folder).filePath(QStringLiteral("hist/chosen.hst")), 3,
                                                  int(store().cdiDataGroup().dataType), &read));

    // The same file again: nothing stored, nothing redrawn.
    EXPECT_FALSE(window->sectionHistogram().useSectionHistogramFile(QDir(m_folder).filePath(QStringLiteral("hist/chosen.hst"))));
    EXPECT_FALSE(window->sectionHistogram().useSectionHistogramFile(QStringLiteral("  ")));
    EXPECT_EQ(store().sectionGroup().histogramFile, QStringLiteral("hist/chosen.hst"));

    // Outside the project folder: the cleaned full path.
    const QString outside = temp.filePath(QStringLiteral("elsewhere/../other.hst"));
    EXPECT_TRUE(window->sectionHistogram().useSectionHistogramFile(outside));
    EXPECT_EQ(store().sectionGroup().histogramFile, QDir::cleanPath(outside));
    EXPECT_TRUE(QFileInfo::exists(QDir::cleanPath(outside)));

    // Through the dialog: it starts in the project folder and filters histogram files.
    QString startFolder;
    QStringList filters;
    QTimer::singleShot(0, window, [&] {
        auto* dialog = window->findChild<QFileDialog*>(QStringLiteral("SectionHistogramFileDialog"));
        ASSERT_NE(dialog, nullptr);
        startFolder = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        testsupport::chooseFile(dialog, QDir(m_folder).filePath(QStringLiteral("logcond.hst")));
        static_cast<QDialog*>(dialog)->accept();
    });
    window->sectionHistogram().selectSectionHistogramFile();
    EXPECT_EQ(startFolder, QDir(m_folder).absolutePath());
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Histogram files (*.hst)"), QStringLiteral("All files (*.*)")}));
    EXPECT_EQ(store().sectionGroup().histogramFile, QStringLiteral("logcond.hst"));

    // Cancelling keeps the configured file.
    QTimer::singleShot(0, window, [&] {
        if (auto* dialog = window->findChild<QFileDialog*>(QStringLiteral("SectionHistogramFileDialog")))
            dialog->reject();
    });
    window->sectionHistogram().selectSectionHistogramFile();
    EXPECT_EQ(store().sectionGroup().histogramFile, QStringLiteral("logcond.hst"));
}

// Global mode over lines without any CDI cell asks for a CDI line.
TEST_F(SectionHistogramPanelTest, GlobalModeWithoutSamplesAsksForALine)
{
    MainWindow* window = openSurvey(2, 60);
    ui::HistogramWidget* histogram = panel(window);
    ASSERT_NE(histogram, nullptr);
    loadAllLines(window);
    core::ProjectDataset bare = window->dataModel()->dataset();
    for (core::Line& line : bare.lines)
        for (core::Station& station : line.stations)
            station.layers.clear();
    window->dataModel()->replaceDataset(bare);
    store().setHistogramGlobal(true);
    window->sectionHistogram().refreshSectionHistogramPanel();
    EXPECT_EQ(histogram->message(), QStringLiteral("Load at least one CDI line"));
    EXPECT_FALSE(histogram->hasData());
}

// A palette chosen in the section controls recolours the histogram's bars with the sections.
TEST_F(SectionHistogramPanelTest, APaletteChangeRecoloursTheHistogramWithTheSections)
{
    MainWindow* window = openSurvey(5, 300);
    store().setHistogramGlobal(false);
    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline->plots()[0].renderedLine >= 0; }, 30000));
    mainwindow::LeftColumn* column = window->controlColumns().left().controlColumn();
    ASSERT_TRUE(column && column->paletteCombo && column->histogram);
    ui::HistogramWidget* histogram = panel(window);
    window->sectionHistogram().refreshSectionHistogramPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return histogram->hasData(); }, 20000)) << histogram->message().toStdString();
    const LutColourTable before = histogram->colourTable();
    EXPECT_EQ(before, pipeline->sectionPalette());
    const QImage beforePicture = m_frame.grab().toImage();
    savePanel(QStringLiteral("mainwindow-histogram-palette-default"));

    QComboBox* palettes = column->paletteCombo;
    const int diverging = palettes->findText(QStringLiteral("CET-D01A"));
    ASSERT_GE(diverging, 0);
    palettes->setCurrentIndex(diverging);
    ASSERT_EQ(store().sectionGroup().colourLutPath, palettes->itemData(diverging).toString());
    const bool invertedAtFirst = store().sectionGroup().invertLut;
    ASSERT_EQ(column->invert->isChecked(), invertedAtFirst);
    const LutColourTable chosen = loadLut(palettes->itemData(diverging).toString(), invertedAtFirst);
    ASSERT_NE(chosen, before);
    EXPECT_EQ(pipeline->sectionPalette(), chosen);
    EXPECT_EQ(histogram->colourTable(), chosen);
    EXPECT_TRUE(histogram->hasData());
    EXPECT_NE(m_frame.grab().toImage(), beforePicture);
    savePanel(QStringLiteral("mainwindow-histogram-palette-cet-d01a"));
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-sections-palette-cet-d01a"));

    // Inverted (or back): the bars run the other way round, as the sections do.
    column->invert->setChecked(!invertedAtFirst);
    ASSERT_EQ(store().sectionGroup().invertLut, !invertedAtFirst);
    LutColourTable inverted = chosen;
    std::reverse(inverted.begin(), inverted.end());
    EXPECT_EQ(histogram->colourTable(), inverted);
    EXPECT_EQ(pipeline->sectionPalette(), inverted);
}

TEST_F(SectionHistogramPanelTest, PicturesOfTheHistogramPanel)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only when TESSARON_SCREENSHOT_DIR is set";
    MainWindow* window = openSurvey(6, 600);
    ui::HistogramWidget* histogram = panel(window);
    ASSERT_NE(histogram, nullptr);
    loadAllLines(window);

    // A line with a manual range.
    store().setHistogramGlobal(false);
    store().setHistogramEqualized(false);
    store().setDataMin(0.9);
    store().setDataMax(2.3);
    window->sectionHistogram().refreshSectionHistogramPanel();
    ASSERT_TRUE(histogram->hasData());
    savePanel(QStringLiteral("mainwindow-histogram-line-manual-range"));

    // The project-wide histogram.
    store().setDataMin(0.0);
    store().setDataMax(0.0);
    store().setHistogramGlobal(true);
    window->sectionHistogram().refreshSectionHistogramPanel();
    ASSERT_TRUE(histogram->hasData());
    savePanel(QStringLiteral("mainwindow-histogram-global"));
}

}  // namespace shelltest
