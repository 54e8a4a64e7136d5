// Feeds the program's profile window with the active line's series.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/WindowStationCdi.h"

#include "core/PerfLog.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "datareaders/TemLine.h"
#include "import/DatasetAssembly.h"
#include "mainwindow/ProfileSeries.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/ProfileWindowView.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"
#include "views/widgets/ProfileWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

// The window's side of the series builder. A line whose TEM channels sit in a separate file
// beside the project gets them attached the first time its series are built.
class MainWindowProfileFeed : public ProfileSeriesHost {
public:
    MainWindowProfileFeed(core::DataModel* model, const project::ProjectController* controller)
        : m_model(model), m_controller(controller)
    {
    }

    std::shared_ptr<const core::ProjectDataset> datasetSnapshot() const override
    {
        return m_model ? m_model->sharedDataset() : nullptr;
    }
    QString activeLinePath() const override { return windowhelpers::store().activeLine(); }
    QString cdiSelectionLinePath() const override { return {}; }
    QString lineDisplayName(const core::Line& line, int index) const override
    {
        if (!line.name.isEmpty())
            return line.name;
        const std::shared_ptr<const core::ProjectDataset> dataset = datasetSnapshot();
        return dataset ? QFileInfo(dataset->linePathAt(index)).completeBaseName() : QString();
    }
    QString temPathForLine(int index) const override
    {
        const std::shared_ptr<const core::ProjectDataset> dataset = datasetSnapshot();
        if (!m_controller || !dataset || index < 0 || index >= dataset->lines.size())
            return {};
        return m_controller->findTemFileForLine(index, dataset->lines.at(index));
    }
    int attachTemSeries(const QString& temPath, core::Line& line) override
    {
        return qirdata::loadTemSeriesFromFile(temPath, line).seriesAttached;
    }
    void replaceDataset(const core::ProjectDataset& dataset, int index, const core::Line& line,
                        const QString& linePath) override
    {
        if (m_model)
            m_model->replaceDataset(qirdata::placeLineInDataset(dataset, index, line, linePath));
    }

    ProfileSeriesBuilder builder{*this};
    QString settingsFolder;  // the project folder whose "profile/" keys the window holds
    QString shownLinePath;   // the line the window shows
    QString shownLineName;
    // What the shown series were built from, so a change to other lines' data builds nothing.
    bool fed = false;
    QString fedLinePath;
    quint64 fedLineRevision = 0;
    qsizetype fedLineCount = 0;
    // Series are built on a worker; only the newest request's series are installed, and while a
    // build runs a newer request waits for it instead of building beside it.
    quint64 generation = 0;
    bool building = false;
    bool rebuildAfter = false;
    // The station span of the shown line's series (NaN before there is one).
    QPair<double, double> shownSpan{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    // The first line's curves wait to be drawn until the section that brings their range shows.
    bool drawHeld = false;

private:
    core::DataModel* m_model;
    const project::ProjectController* m_controller;
};

}  // namespace mainwindow

QString mainwindow::WindowViewFeeds::profileLinePath() const
{
    return m_profileFeed ? m_profileFeed->shownLinePath : QString();
}

QPair<double, double> mainwindow::WindowViewFeeds::profileStationSpan() const
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return m_profileFeed ? m_profileFeed->shownSpan : QPair<double, double>(nan, nan);
}

bool mainwindow::WindowViewFeeds::profileSeriesBuilding() const
{
    return m_profileFeed && (m_profileFeed->building || m_profileFeed->drawHeld);
}

bool mainwindow::WindowViewFeeds::profileDrawHeld() const
{
    return m_profileFeed && m_profileFeed->drawHeld;
}

void mainwindow::WindowViewFeeds::releaseHeldProfileDraw()
{
    if (m_profileFeed && m_profileFeed->drawHeld) {
        m_profileFeed->drawHeld = false;
        if (auto* view = qobject_cast<mainwindow::ProfileWindowView*>(m_profileWindow.data()))
            view->profileWindow()->setRedrawsHeld(false);
    }
    releaseHeldLinePlotRefresh();
}

bool mainwindow::WindowViewFeeds::attachLineTemSeries(const QString& linePath)
{
    if (!m_window.dataModel())
        return false;
    if (!m_profileFeed)
        m_profileFeed = std::make_shared<mainwindow::MainWindowProfileFeed>(m_window.dataModel(), m_window.projectController());
    return m_profileFeed->builder.ensureTemAttachment(linePath);
}

QList<ui::ProfileSeries> mainwindow::WindowViewFeeds::buildProfileSeries(const QString& linePath)
{
    if (!m_window.dataModel() || linePath.isEmpty())
        return {};
    if (!m_profileFeed)
        m_profileFeed = std::make_shared<mainwindow::MainWindowProfileFeed>(m_window.dataModel(), m_window.projectController());
    return mainwindow::buildRequestedProfileSeries(m_profileFeed->builder.prepare(linePath));
}

void mainwindow::WindowViewFeeds::feedProfileWindow(bool datasetChangeOnly)
{
    auto* view = qobject_cast<mainwindow::ProfileWindowView*>(m_profileWindow.data());
    if (!view || !m_window.dataModel())
        return;
    if (!m_profileFeed)
        m_profileFeed = std::make_shared<mainwindow::MainWindowProfileFeed>(m_window.dataModel(), m_window.projectController());
    ProfileWindow* window = view->profileWindow();

    const QString folder = mainwindow::windowhelpers::store().projectFolder();
    if (m_profileFeed->settingsFolder != folder) {
        // Another project: its own "profile/" keys first, then its series.
        window->reloadSettings();
        m_profileFeed->builder.forgetAttachments();
        m_profileFeed->settingsFolder = folder;
        m_profileFeed->fed = false;
    }

    const std::shared_ptr<const core::ProjectDataset> dataset = m_window.dataModel()->sharedDataset();
    const QString active = mainwindow::windowhelpers::store().activeLine();
    QStringList names;
    QStringList paths;
    for (qsizetype i = 0; i < dataset->lines.size(); ++i) {
        const QString path = dataset->linePathAt(int(i));
        paths.append(path);
        names.append(m_profileFeed->lineDisplayName(dataset->lines.at(i), int(i)));
    }
    int index = int(paths.indexOf(active));
    if (index < 0 && !paths.isEmpty() && !dataset->lines.first().stations.isEmpty())
        index = 0;
    const QString shown = index >= 0 ? paths.at(index) : QString();
    window->setLineChoices(names, paths, shown);

    // Lines loading in the background change the dataset again and again; the shown line's series
    // are built again only when that line itself changed.
    const quint64 lineRevision = m_window.dataModel()->lineRevision(index);
    if (datasetChangeOnly && m_profileFeed->fed && shown == m_profileFeed->fedLinePath
        && lineRevision == m_profileFeed->fedLineRevision && dataset->lines.size() == m_profileFeed->fedLineCount) {
        if (!m_profileFeed->building) {
            feedProfileStation();
            m_window.viewRefresh().scheduleLinePlotRefresh();
        }
        return;
    }
    m_profileFeed->fed = true;
    m_profileFeed->fedLinePath = shown;
    m_profileFeed->fedLineRevision = lineRevision;
    m_profileFeed->fedLineCount = dataset->lines.size();
    const quint64 generation = ++m_profileFeed->generation;
    if (m_profileFeed->building) {
        m_profileFeed->rebuildAfter = true;
        return;
    }
    startProfileSeriesBuild(generation, shown, index >= 0 ? names.at(index) : QString());
}

void mainwindow::WindowViewFeeds::startProfileSeriesBuild(quint64 generation, const QString& shown, const QString& shownName)
{
    // Attaching a line's TEM file may install a new dataset, whose handlers ask again: that newer
    // request supersedes this one.
    mainwindow::ProfileSeriesRequest request = m_profileFeed->builder.prepare(shown);
    if (generation != m_profileFeed->generation)
        return;
    m_profileFeed->building = true;
    m_profileFeed->rebuildAfter = false;
    const std::weak_ptr<mainwindow::MainWindowProfileFeed> feed = m_profileFeed;
    QThreadPool::globalInstance()->start([this, feed, generation, shown, shownName, request = std::move(request)] {
        auto series = std::make_shared<QList<ui::ProfileSeries>>();
        {
            // Named, so that the perf log says where a line's series time goes.
            const perf::ScopedTimer timer(QStringLiteral("ui.profile.buildSeries"), QStringLiteral("line=%1").arg(request.index));
            *series = mainwindow::buildRequestedProfileSeries(request);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, feed, generation, shown, shownName, series] {
                // The feed lives as long as the window: a closed window takes nothing.
                if (feed.lock())
                    finishProfileSeriesBuild(generation, shown, shownName, *series);
            },
            Qt::QueuedConnection);
    });
}

void mainwindow::WindowViewFeeds::finishProfileSeriesBuild(quint64 generation, const QString& shown, const QString& shownName,
                                          const QList<ui::ProfileSeries>& series)
{
    m_profileFeed->building = false;
    auto* view = qobject_cast<mainwindow::ProfileWindowView*>(m_profileWindow.data());
    if (generation != m_profileFeed->generation || !view) {
        // Superseded while it ran: the newest request builds now, from what is there now.
        if (view && m_profileFeed->rebuildAfter)
            feedProfileWindow();
        return;
    }
    ProfileWindow* window = view->profileWindow();
    // The first line's curves are drawn once the section the window is about to show is there:
    // drawn at their own span first, the whole profile would be drawn again at the section's
    // range a moment later.
    const bool nothingShown = !(m_profileFeed->shownSpan.first < m_profileFeed->shownSpan.second);
    if (nothingShown && !series.isEmpty() && m_window.neighbours().sections->leadingSectionPending()) {
        m_profileFeed->drawHeld = true;
        window->setRedrawsHeld(true);
        // A section that never comes (its line cannot be read) leaves the profile drawn anyway.
        QTimer::singleShot(2000, window, [this] { releaseHeldProfileDraw(); });
    }
    {
        const perf::ScopedTimer timer(QStringLiteral("ui.profile.setSeries"), QStringLiteral("series=%1").arg(series.size()));
        window->setSeries(series);
    }
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const ui::ProfileSeries& s : series)
        if (!s.points.isEmpty()) {
            lo = std::min(lo, s.points.first().x());
            hi = std::max(hi, s.points.last().x());
        }
    if (std::isfinite(lo) && std::isfinite(hi))
        window->setStationRange(lo, hi);
    m_profileFeed->shownSpan = {lo, hi};
    m_profileFeed->shownLinePath = shown;
    m_profileFeed->shownLineName = shownName;
    feedProfileStation();
    // The sections lead the station range once they show a line.
    m_window.neighbours().sections->syncStationRangeFromSections();
    // The line plot follows the profile's line.
    m_window.viewRefresh().scheduleLinePlotRefresh();
}

void mainwindow::WindowViewFeeds::feedProfileStation()
{
    auto* view = qobject_cast<mainwindow::ProfileWindowView*>(m_profileWindow.data());
    if (!view || !m_window.dataModel() || !m_profileFeed)
        return;
    ProfileWindow* window = view->profileWindow();
    // The picked station's own line: a pick on another section's line reads out that line's decays.
    const core::ProjectDataset& dataset = m_window.dataModel()->dataset();
    const QString& stationLine = m_window.stationCdi().profileStationLine();
    const double stationValue = m_window.stationCdi().profileStationValue();
    const int index = stationLine.isEmpty() ? -1 : int(dataset.linePaths().indexOf(stationLine));
    if (index < 0 || index >= dataset.lines.size() || !std::isfinite(stationValue)) {
        window->updateStationReadout();
        return;
    }
    ProfileStationData data;
    data.lineName = m_profileFeed->lineDisplayName(dataset.lines.at(index), index);
    const settings::CdiDataSettings cdi = mainwindow::windowhelpers::store().cdiDataGroup();
    const settings::SectionSettings section = mainwindow::windowhelpers::store().sectionGroup();
    const mainwindow::StationProfile station =
        mainwindow::buildStationProfile(dataset, stationLine, stationValue, data.lineName,
                                        int(cdi.dataType), cdi.dataScalar, int(section.displayDataType));
    if (!station.valid) {
        window->updateStationReadout();
        return;
    }
    data.station = station.station;
    data.east = station.easting;
    data.north = station.northing;
    data.rl = station.referenceRl;
    data.decays = station.temDecays;
    window->setStationData(data);
}
