// The section histogram panel: the active or hovered line's value histogram, or the project-wide
// histogram kept beside the project.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowViewer3D.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/commands/SectionDisplayCommands.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "heatmap/ColourTable.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/CdiLineSelection.h"
#include "mainwindow/LineValueHistograms.h"
#include "mainwindow/SectionHistogramStore.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/HistogramWidget.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPalette>
#include <QStatusBar>
#include <QTimer>

namespace {

using mainwindow::windowhelpers::store;

// Bin count for drawing only; the cached histograms keep their own bins and are rebinned each time
// the panel is filled.
constexpr int kPanelBins = 100;

}  // namespace

// The window's histogram caches: one per line and data types, one global per display type.
namespace mainwindow {

// Holds what the panel remembers between refreshes: the two caches, the hovered line and the
// identity of the dataset they were built from. It is created on first use and drops its contents
// as the dataset changes.
class SectionHistogramFeed {
public:
    explicit SectionHistogramFeed(MainWindow& window) : lines(store())
    {
        lines.setDataModel(window.dataModel());
        QObject::connect(window.dataModel(), &core::DataModel::projectDatasetChanged, &window, [this, &window] {
            // Line histograms are dropped on every dataset signal, since the values of a line may
            // have changed even though its path has not.
            lines.clear();
            const core::ProjectDataset& dataset = window.dataModel()->dataset();
            // The global histogram survives a signal that leaves the name and the list of paths
            // unchanged. With paths A and B, loading B into memory keeps it, while adding C or
            // changing the order clears it along with the hover.
            if (dataset.name != datasetName || dataset.linePaths() != datasetPaths) {
                datasetName = dataset.name;
                datasetPaths = dataset.linePaths();
                global.clear();
                hoverLineOverride.clear();
            } else if (window.sectionHistogram().allLinesInMemory()) {
                // Reached only when the same project has all its lines in memory, so the store
                // learns that its input is now complete.
                global.lineLoadsCompleted();
            }
        });
    }

    // What the global histogram is computed from, and the file kept beside the project.
    static mainwindow::SectionHistogramStore::Inputs inputs(const MainWindow& window, int displayDataType);

    mainwindow::LineValueHistograms lines;
    mainwindow::SectionHistogramStore global;
    // Path of the hovered line; empty means that the panel shows the active line.
    QString hoverLineOverride;
    // Started when a hover ends: the panel goes back to the active line on the next turn unless
    // another section's hover takes over first.
    QTimer* hoverEndTimer = nullptr;
    QString datasetName;
    QStringList datasetPaths;
};

}  // namespace mainwindow

mainwindow::SectionHistogramFeed& mainwindow::WindowSectionHistogram::histogramFeed()
{
    // Built lazily because the feed's constructor connects to the window's data model, which must
    // exist by the first call.
    if (!m_histogramFeed)
        m_histogramFeed = std::make_unique<mainwindow::SectionHistogramFeed>(m_window);
    return *m_histogramFeed;
}

bool mainwindow::WindowSectionHistogram::allLinesInMemory() const
{
    if (!m_window.dataModel())
        return false;
    // While hydration runs the answer is false, whatever the state of the single lines.
    if (m_window.projectController() && m_window.projectController()->hydrationRunning())
        return false;
    const core::ProjectDataset& dataset = m_window.dataModel()->dataset();
    // With a controller its own record decides; without one, a line counts as loaded once it has
    // stations. A dataset with no lines passes the loop and yields true.
    for (int i = 0; i < dataset.lines.size(); ++i)
        if (m_window.projectController() ? !m_window.projectController()->lineLoaded(i) : dataset.lines.at(i).stations.isEmpty())
            return false;
    return true;
}

mainwindow::SectionHistogramStore::Inputs mainwindow::SectionHistogramFeed::inputs(const MainWindow& window,
                                                                           int displayDataType)
{
    const settings::CdiDataSettings cdi = store().cdiDataGroup();
    mainwindow::SectionHistogramStore::Inputs in;
    // Points into the live dataset and copies nothing, so the inputs must be used at once and not
    // kept across a dataset change.
    in.lines = &window.dataModel()->dataset().lines;
    in.allLinesLoaded = window.sectionHistogram().allLinesInMemory();
    in.file = window.projectController() ? window.projectController()->resolvePackagedFilePath(displayDataType)
                                         : QString();
    // The stored type and scalar come from the CDI data settings and may differ from the display
    // type, which picks the file above.
    in.storedDataType = int(cdi.dataType);
    in.dataScalar = cdi.dataScalar;
    return in;
}

const heatmap::SectionHistogram& mainwindow::WindowSectionHistogram::globalSectionHistogram(int displayDataType, bool recompute)
{
    mainwindow::SectionHistogramFeed& feed = histogramFeed();
    return feed.global.histogram(displayDataType, recompute, mainwindow::SectionHistogramFeed::inputs(m_window, displayDataType));
}

const heatmap::SectionHistogram* mainwindow::WindowSectionHistogram::cachedGlobalSectionHistogram(int displayDataType) const
{
    // Does not create the feed, so asking before anything has used the histogram gives null and
    // has no side effect.
    return m_histogramFeed ? m_histogramFeed->global.cached(displayDataType) : nullptr;
}

void mainwindow::WindowSectionHistogram::recalculateSectionHistogram()
{
    const int type = int(store().sectionGroup().displayDataType);
    mainwindow::SectionHistogramStore::RecalculateHooks hooks;
    hooks.inform = [this](const QString& title, const QString& text) {
        QMessageBox::information(&m_window, title, text, QMessageBox::Ok);
    };
    hooks.ask = [this](const QString& title, const QString& text) {
        // No is the default button, and any answer but Yes counts as a refusal.
        return QMessageBox::question(&m_window, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    };
    const QString status = histogramFeed().global.recalculate(type, mainwindow::SectionHistogramFeed::inputs(m_window, type), hooks);
    // An empty status means there is nothing to show, so the sections, the panel and the 3D view
    // are left as they are.
    if (status.isEmpty())
        return;
    // The slots are invalidated before the visible lines are updated, so that the update does not
    // take them for current.
    m_window.neighbours().sections->invalidateSectionSlots();
    m_window.neighbours().sections->updateVisibleLines();
    refreshSectionHistogramPanel();
    m_window.viewer3D().sendSectionViewer3DColours(std::nullopt);
    m_window.statusBar()->showMessage(status, 3000);
}

void mainwindow::WindowSectionHistogram::setHoverLineOverride(const QString& linePath)
{
    mainwindow::SectionHistogramFeed& feed = histogramFeed();
    // Repeated hover events over the same line stop here and cost no redraw.
    if (feed.hoverLineOverride == linePath)
        return;
    feed.hoverLineOverride = linePath;
    refreshSectionHistogramPanel();
}

void mainwindow::WindowSectionHistogram::hoverSectionLine(int datasetLine)
{
    const core::ProjectDataset* dataset = m_window.dataModel() ? &m_window.dataModel()->dataset() : nullptr;
    // A negative index, one past the last line or a missing data model is treated as the end of
    // the hover.
    if (!dataset || datasetLine < 0 || datasetLine >= dataset->lines.size()) {
        endSectionHover();
        return;
    }
    mainwindow::SectionHistogramFeed& feed = histogramFeed();
    // Moving from section A to section B ends A's hover and starts the timer. Stopping it here
    // lets the panel go straight to B, without a second redraw when the timer would have fired.
    if (feed.hoverEndTimer)
        feed.hoverEndTimer->stop();
    setHoverLineOverride(dataset->linePathAt(datasetLine));
}

void mainwindow::WindowSectionHistogram::endSectionHover()
{
    mainwindow::SectionHistogramFeed& feed = histogramFeed();
    // With no override the panel already follows the active line, so there is nothing to restore.
    if (feed.hoverLineOverride.isEmpty())
        return;
    // The override is cleared at once but the redraw waits for the timer, so a hover that follows
    // immediately does not make the panel flash back to the active line.
    feed.hoverLineOverride.clear();
    if (!feed.hoverEndTimer) {
        // The timer is created once, belongs to the window and is reused for later hovers.
        feed.hoverEndTimer = new QTimer(&m_window);
        feed.hoverEndTimer->setSingleShot(true);
        feed.hoverEndTimer->setInterval(0);
        connect(feed.hoverEndTimer, &QTimer::timeout, this, &mainwindow::WindowSectionHistogram::refreshSectionHistogramPanel);
    }
    feed.hoverEndTimer->stop();
    feed.hoverEndTimer->start();
}

void mainwindow::WindowSectionHistogram::selectSectionHistogramFile()
{
    QString start = settings::AppSettings::instance().projectFolder();
    // Without a project folder in the settings, the dialog starts in the folder of the packaged
    // file for the displayed type, if one is found.
    if (start.isEmpty() && m_window.projectController()) {
        const QString file =
            m_window.projectController()->resolvePackagedFilePath(int(store().sectionGroup().displayDataType));
        if (!file.isEmpty())
            start = QFileInfo(file).absolutePath();
    }
    QFileDialog dialog(&m_window, MainWindow::tr("Select histogram file"), start, MainWindow::tr("Histogram files (*.hst);;All files (*.*)"));
    dialog.setObjectName(QStringLiteral("SectionHistogramFileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    useSectionHistogramFile(dialog.selectedFiles().constFirst());
}

bool mainwindow::WindowSectionHistogram::useSectionHistogramFile(const QString& chosenPath)
{
    if (chosenPath.trimmed().isEmpty())
        return false;
    const QString setting = mainwindow::histogramFileSetting(settings::AppSettings::instance().projectFolder(), chosenPath);
    // Compares the form that would be stored, not the path as chosen, because the two can be
    // written differently for the same file.
    if (setting == store().sectionGroup().histogramFile)
        return false;
    // The setting is stored and the old histogram and section caches are dropped before anything
    // redraws; in another order the views could be redrawn from the former file's data.
    store().setHistogramFile(setting);
    histogramFeed().global.clear();
    m_window.neighbours().sections->clearSectionCaches();
    m_window.neighbours().sections->invalidateSectionSlots();
    m_window.neighbours().sections->updateVisibleLines();
    refreshSectionHistogramPanel();
    m_window.viewer3D().sendSectionViewer3DColours(std::nullopt);
    return true;
}

void mainwindow::WindowSectionHistogram::refreshSectionHistogramPanel()
{
    ui::HistogramWidget* widget = m_window.controlColumns().left().controlColumn() ? m_window.controlColumns().left().controlColumn()->histogram : nullptr;
    // A hidden panel is not updated at all, so code that makes it visible has to call this method
    // afterwards.
    if (!widget || !widget->isVisible())
        return;
    // The range is withdrawn first, so each exit below that shows only a message leaves no range
    // of an earlier histogram behind; show() sets it again.
    m_window.commandModules().sectionDisplayCommands().setHistogramDataRange(std::nullopt);
    if (!m_window.dataModel()) {
        widget->clearWithMessage(MainWindow::tr("No project loaded"));
        return;
    }
    mainwindow::SectionHistogramFeed& feed = histogramFeed();
    const settings::SectionSettings section = store().sectionGroup();
    const int type = int(section.displayDataType);
    const core::ProjectDataset& dataset = m_window.dataModel()->dataset();

    QColor low;
    QColor high;
    if (!section.themeBased) {
        low = section.top;
        high = section.bottom;
    } else if (QApplication::palette().color(QPalette::Window).lightness() >= 128) {
        low = QColor(255, 255, 255);
        high = QColor(230, 235, 240);
    } else {
        low = QColor(67, 67, 67);
        high = QColor(0, 0, 0);
    }
    std::optional<double> fixedLow;
    std::optional<double> fixedHigh;
    // Fixed limits apply only without DOI layer sets and with a real span. Limits of 1 and 500 are
    // passed on, while 0 and 0 leave both values unset.
    if (!heatmap::hasDoiCdiLayerSets(dataset.lines) && section.dataMax > section.dataMin) {
        fixedLow = section.dataMin;
        fixedHigh = section.dataMax;
    }
    // A table with fewer than two colours cannot form a gradient, so the default table replaces
    // it.
    const LutColourTable colours =
        m_window.viewRefresh().sectionColourTable().size() >= 2 ? m_window.viewRefresh().sectionColourTable() : heatmap::buildDefaultColourTable();
    // Both modes draw through this helper, which keeps the published range equal to the one the
    // widget shows. It captures locals by reference and must not outlive this call.
    const auto show = [&](const QList<int>& counts, double minimum, double maximum, qint64 total) {
        m_window.commandModules().sectionDisplayCommands().setHistogramDataRange(QPair<double, double>(minimum, maximum));
        widget->setSampleValues(heatmap::rebinHistogram(counts, kPanelBins), minimum, maximum, total, colours,
                                fixedLow, fixedHigh, low, high, section.histogramEqualized);
    };

    // Global mode returns before the hover override is read, so hovering does not change what it
    // shows.
    if (mainwindow::sectionHistogramGlobalMode(section)) {
        if (dataset.lines.isEmpty()) {
            widget->clearWithMessage(MainWindow::tr("No project loaded"));
            return;
        }
        const heatmap::SectionHistogram& global = globalSectionHistogram(type, false);
        // A valid histogram can still hold no samples, hence the test of the total as well.
        if (global.valid && global.total > 0)
            show(global.counts, global.minimum, global.maximum, global.total);
        else
            widget->clearWithMessage(MainWindow::tr("Load at least one CDI line"));
        return;
    }

    const QStringList paths = dataset.linePaths();
    // An override whose line is no longer in the dataset is discarded, and the panel falls back to
    // the active line.
    if (!feed.hoverLineOverride.isEmpty() && !paths.contains(feed.hoverLineOverride))
        feed.hoverLineOverride.clear();
    const QString path = feed.hoverLineOverride.isEmpty() ? store().activeLine() : feed.hoverLineOverride;
    if (path.isEmpty()) {
        widget->clearWithMessage(MainWindow::tr("Select a CDI file"));
        return;
    }
    const int index = int(paths.indexOf(path));
    // The active line comes from the settings and may name a path that this dataset does not
    // contain.
    if (index < 0) {
        widget->clearWithMessage(MainWindow::tr("Line unavailable"));
        return;
    }
    QString name = m_window.neighbours().projectLoad->lineDisplayName(m_window, index);
    if (name.isEmpty())
        name = QFileInfo(path).fileName();
    if (name.isEmpty())
        name = QStringLiteral("line %1").arg(index + 1);
    // The histogram needs the line's values, so until they are in memory only the message appears,
    // and another refresh is needed once the line has arrived.
    if (!m_window.project().ensureLineLoaded(index)) {
        widget->clearWithMessage(MainWindow::tr("Loading %1...").arg(name));
        return;
    }
    const mainwindow::LineValueHistogram& histogram = feed.lines.lineValueHistogram(index, type, false);
    if (histogram.valid && histogram.total > 0)
        show(histogram.counts, histogram.minimum, histogram.maximum, histogram.total);
    else
        widget->clearWithMessage(MainWindow::tr("No samples for %1").arg(name));
}

mainwindow::WindowSectionHistogram::WindowSectionHistogram(MainWindow& window) : m_window(window)
{
}

// Defined here because the header only forward-declares the feed, and unique_ptr needs the
// complete type to delete it.
mainwindow::WindowSectionHistogram::~WindowSectionHistogram() = default;
