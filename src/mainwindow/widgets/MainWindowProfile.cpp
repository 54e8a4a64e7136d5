// Feeds the program's profile window with the active line's series.
#include "mainwindow/widgets/MainWindow.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "mainwindow/ProfileSeries.h"
#include "mainwindow/widgets/ProfileWindowView.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "views/widgets/ProfileWindow.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

// The window's side of the series builder. Lines carry their TEM channels from the import;
// no separate TEM file is attached here.
class MainWindowProfileFeed : public ProfileSeriesHost {
public:
    // The model is borrowed, not owned, and may be null: datasetSnapshot() then returns null.
    explicit MainWindowProfileFeed(core::DataModel* model) : m_model(model) {}

    std::shared_ptr<const core::ProjectDataset> datasetSnapshot() const override
    {
        return m_model ? m_model->sharedDataset() : nullptr;
    }
    QString activeLinePath() const override { return windowhelpers::store().activeLine(); }
    QString cdiSelectionLinePath() const override { return {}; }
    QString lineDisplayName(const core::Line& line, int index) const override
    {
        // An unnamed line takes its file name without the last suffix, so "L100.2.xyz" shows as
        // "L100.2". The index must be that of the line passed in, since the path is looked up by
        // it.
        if (!line.name.isEmpty())
            return line.name;
        const std::shared_ptr<const core::ProjectDataset> dataset = datasetSnapshot();
        return dataset ? QFileInfo(dataset->linePathAt(index)).completeBaseName() : QString();
    }
    QString temPathForLine(int) const override { return {}; }
    int attachTemSeries(const QString&, core::Line&) override { return 0; }
    void replaceDataset(const core::ProjectDataset&, int, const core::Line&, const QString&) override {}

    // Members are initialised in declaration order, so m_model is not set yet when the builder
    // receives this feed; the builder may call back only once the feed is complete.
    ProfileSeriesBuilder builder{*this};
    QString settingsFolder;  // the project folder whose "profile/" keys the window holds

private:
    core::DataModel* m_model;
};

}  // namespace mainwindow

void MainWindow::feedProfileWindow()
{
    auto* view = qobject_cast<mainwindow::ProfileWindowView*>(m_profileWindow.data());
    if (!view || !m_dataModel)
        return;
    if (!m_profileFeed)
        m_profileFeed = std::make_shared<mainwindow::MainWindowProfileFeed>(m_dataModel);
    ProfileWindow* window = view->profileWindow();

    const QString folder = mainwindow::windowhelpers::store().projectFolder();
    // The stored folder starts out empty, so a first call with no project folder compares equal
    // and skips the reload.
    if (m_profileFeed->settingsFolder != folder) {
        // Another project: its own "profile/" keys first, then its series.
        window->reloadSettings();
        m_profileFeed->builder.forgetAttachments();
        m_profileFeed->settingsFolder = folder;
    }

    // The shared snapshot is held to the end, so names, paths and series all come from the same
    // dataset.
    const std::shared_ptr<const core::ProjectDataset> dataset = m_dataModel->sharedDataset();
    const QString active = mainwindow::windowhelpers::store().activeLine();
    QStringList names;
    QStringList paths;
    for (qsizetype i = 0; i < dataset->lines.size(); ++i) {
        const QString path = dataset->linePathAt(int(i));
        paths.append(path);
        names.append(m_profileFeed->lineDisplayName(dataset->lines.at(i), int(i)));
    }
    // An active line outside the dataset gives -1. The first line stands in if it has stations;
    // otherwise the index stays -1 and the window gets an empty path.
    int index = int(paths.indexOf(active));
    if (index < 0 && !paths.isEmpty() && !dataset->lines.first().stations.isEmpty())
        index = 0;
    const QString shown = index >= 0 ? paths.at(index) : QString();
    window->setLineChoices(names, paths, shown);

    const QList<ui::ProfileSeries> series = m_profileFeed->builder.buildProfileSeries(shown);
    window->setSeries(series);
    // Starting from an inverted infinite range, series spanning 0 to 500 and 100 to 800 give 0 to
    // 800. Only end points are read, so points must run in ascending x. With no points both ends
    // stay infinite and the window keeps its range.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const ui::ProfileSeries& s : series)
        if (!s.points.isEmpty()) {
            lo = std::min(lo, s.points.first().x());
            hi = std::max(hi, s.points.last().x());
        }
    if (std::isfinite(lo) && std::isfinite(hi))
        window->setStationRange(lo, hi);
    ProfileStationData data;
    if (index >= 0)
        data.lineName = names.at(index);
    window->setStationData(data);
    // The line plot follows the profile's line.
    scheduleLinePlotRefresh();
}
