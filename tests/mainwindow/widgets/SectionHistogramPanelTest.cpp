// The section histogram panel of an opened survey: the active or hovered line's histogram, or
// the project-wide one with its file beside the project.
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/LineOrder.h"
#include "ui/common/widgets/HistogramWidget.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScrollArea>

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
            window->ensureLineLoaded(i);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->allLinesInMemory(); }, 30000));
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
    window->refreshSectionHistogramPanel();
    ASSERT_TRUE(histogram->hasData()) << histogram->message().toStdString();
    EXPECT_LE(histogram->binCounts().size(), 100);
    const double firstMin = histogram->dataMinimum();
    const double firstMax = histogram->dataMaximum();
    EXPECT_LT(firstMin, firstMax);

    // Another active line shows its own values.
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const QList<int> order = window->lineOrder().order();
    window->cdiLineCombo()->setCurrentIndex(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return histogram->hasData(); }, 20000)) << histogram->message().toStdString();
    const std::pair<double, double> third{histogram->dataMinimum(), histogram->dataMaximum()};
    EXPECT_NE(third, std::make_pair(firstMin, firstMax));

    // A hovered section's line wins while hovered; leaving it shows the active line again.
    window->cdiLineCombo()->setCurrentIndex(0);
    window->setHoverLineOverride(dataset.linePathAt(order.at(3)));
    EXPECT_EQ(std::make_pair(histogram->dataMinimum(), histogram->dataMaximum()), third);
    window->setHoverLineOverride(QString());
    EXPECT_EQ(std::make_pair(histogram->dataMinimum(), histogram->dataMaximum()), std::make_pair(firstMin, firstMax));

    // Texts without a usable line.
    store().setActiveLine(QStringLiteral("no-such-line"));
    window->refreshSectionHistogramPanel();
    EXPECT_EQ(histogram->message(), QStringLiteral("Line unavailable"));
    store().setActiveLine(QString());
    window->refreshSectionHistogramPanel();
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
        window->refreshSectionHistogramPanel();
        ASSERT_TRUE(histogram->hasData()) << equalised << ": " << histogram->message().toStdString();
        const heatmap::SectionHistogram& global = window->globalSectionHistogram(1, false);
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
        window->refreshSectionHistogramPanel();
        ASSERT_TRUE(histogram->hasData());
        EXPECT_TRUE(histogram->dataMinimum() >= global.minimum && histogram->dataMaximum() <= global.maximum);
    }

    // An existing file is never replaced by an automatic computation.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file)) << "a folder where the file goes";
    store().setHistogramGlobal(true);
    window->globalSectionHistogram(1, true);
    window->refreshSectionHistogramPanel();
    EXPECT_TRUE(histogram->hasData()) << "kept in memory when the file cannot be written";
    EXPECT_TRUE(QFileInfo(file).isDir());

    // An empty project.
    window->dataModel()->replaceDataset(core::ProjectDataset());
    window->refreshSectionHistogramPanel();
    EXPECT_EQ(histogram->message(), QStringLiteral("No project loaded"));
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
    window->refreshSectionHistogramPanel();
    ASSERT_TRUE(histogram->hasData());
    savePanel(QStringLiteral("mainwindow-histogram-line-manual-range"));

    // The project-wide histogram.
    store().setDataMin(0.0);
    store().setDataMax(0.0);
    store().setHistogramGlobal(true);
    window->refreshSectionHistogramPanel();
    ASSERT_TRUE(histogram->hasData());
    savePanel(QStringLiteral("mainwindow-histogram-global"));
}

}  // namespace shelltest
