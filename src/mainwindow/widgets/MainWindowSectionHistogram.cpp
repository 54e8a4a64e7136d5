// The section histogram panel: the active or hovered line's value histogram, or the project-wide
// histogram kept beside the project.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/MainWindowState.h"
#include "mainwindow/commands/SectionDisplayCommands.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "heatmap/ColourTable.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/CdiLineSelection.h"
#include "mainwindow/LineValueHistograms.h"
#include "mainwindow/SectionHistogramStore.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/MainWindowLeftColumn.h"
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

// Global and single-line counts are both rebinned to this number before drawing, so the panel has
// the same resolution in either mode.
constexpr int kPanelBins = 100;

}  // namespace

// The window's histogram caches: one per line and data types, one global per display type.
class MainWindow::HistogramFeed {
public:
    explicit HistogramFeed(MainWindow& window) : lines(store())
    {
        lines.setDataModel(window.d->m_dataModel);
        // The window is the context object, so Qt drops the connection when the window goes. Line
        // histograms are cleared on every change, the global one only when the dataset's name or
        // path list differs. A line loaded into the same project therefore keeps the global
        // histogram, and once all lines are in memory the store is told so.
        QObject::connect(window.d->m_dataModel, &core::DataModel::projectDatasetChanged, &window, [this, &window] {
            lines.clear();
            const core::ProjectDataset& dataset = window.d->m_dataModel->dataset();
            if (dataset.name != datasetName || dataset.linePaths() != datasetPaths) {
                datasetName = dataset.name;
                datasetPaths = dataset.linePaths();
                global.clear();
                hoverLineOverride.clear();
            } else if (window.allLinesInMemory()) {
                global.lineLoadsCompleted();
            }
        });
    }

    // What the global histogram is computed from, and the file kept beside the project.
    static mainwindow::SectionHistogramStore::Inputs inputs(const MainWindow& window, int displayDataType);

    mainwindow::LineValueHistograms lines;
    mainwindow::SectionHistogramStore global;
    // Path of the hovered line; empty means no hover, and the panel shows the active line.
    QString hoverLineOverride;
    // Started when a hover ends: the panel goes back to the active line on the next turn unless
    // another section's hover takes over first.
    QTimer* hoverEndTimer = nullptr;
    // Name and paths of the dataset that the global histogram belongs to, compared on each change
    // signal.
    QString datasetName;
    QStringList datasetPaths;
};

MainWindow::HistogramFeed& MainWindow::histogramFeed()
{
    // Built on first use. The feed takes its data model at that moment, so the model should
    // already be set.
    if (!d->m_histogramFeed)
        d->m_histogramFeed = std::make_shared<HistogramFeed>(*this);
    return *d->m_histogramFeed;
}

bool MainWindow::allLinesInMemory() const
{
    if (!d->m_dataModel)
        return false;
    // While hydration runs the answer is no, whatever the individual lines report.
    if (d->m_projectController && d->m_projectController->hydrationRunning())
        return false;
    const core::ProjectDataset& dataset = d->m_dataModel->dataset();
    // The controller's own record decides when there is one; without it, a line with no stations
    // counts as not loaded. A dataset without lines passes the loop and gives true.
    for (int i = 0; i < dataset.lines.size(); ++i)
        if (d->m_projectController ? !d->m_projectController->lineLoaded(i) : dataset.lines.at(i).stations.isEmpty())
            return false;
    return true;
}

mainwindow::SectionHistogramStore::Inputs MainWindow::HistogramFeed::inputs(const MainWindow& window,
                                                                           int displayDataType)
{
    const settings::CdiDataSettings cdi = store().cdiDataGroup();
    mainwindow::SectionHistogramStore::Inputs in;
    // Points into the model's current dataset, so the inputs are made afresh for each call and
    // must not be kept across a dataset change.
    in.lines = &window.d->m_dataModel->dataset().lines;
    in.allLinesLoaded = window.allLinesInMemory();
    in.file = window.d->m_projectController ? window.d->m_projectController->resolvePackagedFilePath(displayDataType)
                                         : QString();
    in.storedDataType = int(cdi.dataType);
    in.dataScalar = cdi.dataScalar;
    return in;
}

const heatmap::SectionHistogram& MainWindow::globalSectionHistogram(int displayDataType, bool recompute)
{
    HistogramFeed& feed = histogramFeed();
    // The reference leads into the store's cache; use it at once, since a project change or a new
    // histogram file clears that cache.
    return feed.global.histogram(displayDataType, recompute, HistogramFeed::inputs(*this, displayDataType));
}

void MainWindow::recalculateSectionHistogram()
{
    const int type = int(store().sectionGroup().displayDataType);
    // The store talks to the user through these hooks. The question has No as its default button,
    // so pressing Enter does not agree by accident.
    mainwindow::SectionHistogramStore::RecalculateHooks hooks;
    hooks.inform = [this](const QString& title, const QString& text) {
        QMessageBox::information(this, title, text, QMessageBox::Ok);
    };
    hooks.ask = [this](const QString& title, const QString& text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    };
    const QString status = histogramFeed().global.recalculate(type, HistogramFeed::inputs(*this, type), hooks);
    // An empty status means there is no new result to show, so the sections and the panel are left
    // alone.
    if (status.isEmpty())
        return;
    // Slots are invalidated before the update, which could otherwise take their present images as
    // current.
    d->m_neighbours.sections->invalidateSectionSlots();
    d->m_neighbours.sections->updateVisibleLines();
    refreshSectionHistogramPanel();
    sendSectionViewer3DColours(std::nullopt);
    statusBar()->showMessage(status, 3000);
}

void MainWindow::setHoverLineOverride(const QString& linePath)
{
    HistogramFeed& feed = histogramFeed();
    // Repeated hover events over the same line stop here instead of redrawing the panel each time.
    if (feed.hoverLineOverride == linePath)
        return;
    feed.hoverLineOverride = linePath;
    refreshSectionHistogramPanel();
}

void MainWindow::hoverSectionLine(int datasetLine)
{
    const core::ProjectDataset* dataset = d->m_dataModel ? &d->m_dataModel->dataset() : nullptr;
    // An index outside the dataset, such as -1, is treated as the pointer leaving the section.
    if (!dataset || datasetLine < 0 || datasetLine >= dataset->lines.size()) {
        endSectionHover();
        return;
    }
    HistogramFeed& feed = histogramFeed();
    // Moving straight from one section to another cancels the pending return, so the active line
    // does not flash up in between.
    if (feed.hoverEndTimer)
        feed.hoverEndTimer->stop();
    setHoverLineOverride(dataset->linePathAt(datasetLine));
}

void MainWindow::endSectionHover()
{
    HistogramFeed& feed = histogramFeed();
    if (feed.hoverLineOverride.isEmpty())
        return;
    // The override is cleared at once but the redraw waits for the timer, which gives
    // hoverSectionLine() the chance to stop it first.
    feed.hoverLineOverride.clear();
    if (!feed.hoverEndTimer) {
        feed.hoverEndTimer = new QTimer(this);
        feed.hoverEndTimer->setSingleShot(true);
        // A zero interval fires as soon as control is back in the event loop and the waiting
        // events are handled.
        feed.hoverEndTimer->setInterval(0);
        connect(feed.hoverEndTimer, &QTimer::timeout, this, &MainWindow::refreshSectionHistogramPanel);
    }
    feed.hoverEndTimer->stop();
    feed.hoverEndTimer->start();
}

void MainWindow::selectSectionHistogramFile()
{
    QString start = projectFolder();
    // Without a project folder the dialog starts beside the packaged data file: "/p/data/a.hst"
    // would open "/p/data".
    if (start.isEmpty() && d->m_projectController) {
        const QString file =
            d->m_projectController->resolvePackagedFilePath(int(store().sectionGroup().displayDataType));
        if (!file.isEmpty())
            start = QFileInfo(file).absolutePath();
    }
    QFileDialog dialog(this, tr("Select histogram file"), start, tr("Histogram files (*.hst);;All files (*.*)"));
    dialog.setObjectName(QStringLiteral("SectionHistogramFileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    useSectionHistogramFile(dialog.selectedFiles().constFirst());
}

bool MainWindow::useSectionHistogramFile(const QString& chosenPath)
{
    if (chosenPath.trimmed().isEmpty())
        return false;
    const QString setting = mainwindow::histogramFileSetting(projectFolder(), chosenPath);
    // Compared in the form in which it is stored, so choosing the current file again changes
    // nothing and returns false.
    if (setting == store().sectionGroup().histogramFile)
        return false;
    store().setHistogramFile(setting);
    // The global histogram and section caches may rest on the previous file, so they go before
    // anything is redrawn.
    histogramFeed().global.clear();
    d->m_neighbours.sections->clearSectionCaches();
    d->m_neighbours.sections->invalidateSectionSlots();
    d->m_neighbours.sections->updateVisibleLines();
    refreshSectionHistogramPanel();
    sendSectionViewer3DColours(std::nullopt);
    return true;
}

void MainWindow::refreshSectionHistogramPanel()
{
    ui::HistogramWidget* widget = controlColumns().controlColumn() ? controlColumns().controlColumn()->histogram : nullptr;
    // A hidden panel is not kept up to date, so whoever shows it must call this afterwards.
    if (!widget || !widget->isVisible())
        return;
    // Reset first, so that the returns below that only show a message leave no range from an
    // earlier histogram; show() sets it again.
    commandModules().sectionDisplayCommands().setHistogramDataRange(std::nullopt);
    // Checked before the feed is fetched, because the feed binds to the model when it is built.
    if (!d->m_dataModel) {
        widget->clearWithMessage(tr("No project loaded"));
        return;
    }
    HistogramFeed& feed = histogramFeed();
    const settings::SectionSettings section = store().sectionGroup();
    const int type = int(section.displayDataType);
    const core::ProjectDataset& dataset = d->m_dataModel->dataset();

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
    // The fixed limits apply only if the maximum exceeds the minimum, so 0 and 0 leave them unset,
    // as do lines with DOI layer sets.
    if (!heatmap::hasDoiCdiLayerSets(dataset.lines) && section.dataMax > section.dataMin) {
        fixedLow = section.dataMin;
        fixedHigh = section.dataMax;
    }
    // A table with fewer than two entries cannot form a colour scale, so the default one takes its
    // place.
    const LutColourTable colours =
        d->m_sectionColourTable.size() >= 2 ? d->m_sectionColourTable : heatmap::buildDefaultColourTable();
    // Captures by reference and is called only within this method. The range is published along
    // with the drawing, so the display commands and the panel agree.
    const auto show = [&](const QList<int>& counts, double minimum, double maximum, qint64 total) {
        commandModules().sectionDisplayCommands().setHistogramDataRange(QPair<double, double>(minimum, maximum));
        widget->setSampleValues(heatmap::rebinHistogram(counts, kPanelBins), minimum, maximum, total, colours,
                                fixedLow, fixedHigh, low, high, section.histogramEqualized);
    };

    // In global mode the hovered and active lines play no part, and the method returns before
    // looking at either.
    if (mainwindow::sectionHistogramGlobalMode(section)) {
        if (dataset.lines.isEmpty()) {
            widget->clearWithMessage(tr("No project loaded"));
            return;
        }
        const heatmap::SectionHistogram& global = globalSectionHistogram(type, false);
        if (global.valid && global.total > 0)
            show(global.counts, global.minimum, global.maximum, global.total);
        else
            widget->clearWithMessage(tr("Load at least one CDI line"));
        return;
    }

    const QStringList paths = dataset.linePaths();
    // A hovered line that is no longer in the dataset is forgotten, and the active line is used
    // instead.
    if (!feed.hoverLineOverride.isEmpty() && !paths.contains(feed.hoverLineOverride))
        feed.hoverLineOverride.clear();
    const QString path = feed.hoverLineOverride.isEmpty() ? store().activeLine() : feed.hoverLineOverride;
    if (path.isEmpty()) {
        widget->clearWithMessage(tr("Select a CDI file"));
        return;
    }
    const int index = int(paths.indexOf(path));
    if (index < 0) {
        widget->clearWithMessage(tr("Line unavailable"));
        return;
    }
    QString name = d->m_neighbours.projectLoad->lineDisplayName(*this, index);
    if (name.isEmpty())
        name = QFileInfo(path).fileName();
    if (name.isEmpty())
        name = QStringLiteral("line %1").arg(index + 1);
    // The panel does not wait for a line that is not in memory: it shows the message and returns,
    // and a later refresh draws the histogram.
    if (!ensureLineLoaded(index)) {
        widget->clearWithMessage(tr("Loading %1...").arg(name));
        return;
    }
    const mainwindow::LineValueHistogram& histogram = feed.lines.lineValueHistogram(index, type, false);
    // A valid histogram can still have counted nothing, so the total is checked as well.
    if (histogram.valid && histogram.total > 0)
        show(histogram.counts, histogram.minimum, histogram.maximum, histogram.total);
    else
        widget->clearWithMessage(tr("No samples for %1").arg(name));
}
