/*
 * Runs the real section pipeline inside a real window, with the project load replaced by a double
 * that installs a generated dataset. open() registers a factory, and the window built right after
 * it takes its neighbours from there, while the fixture keeps raw pointers to them. A test calls
 * open(), then waitFirstRender(), then changes something and calls waitRendered() before it reads
 * the slots. Surveys are generated once per size and shared, so tests that alter data work on a
 * copy.
 */
#pragma once

#include "FakeNeighbours.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "core/DataModel.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "settings/AppSettings.h"
#include "settings/SettingsLocation.h"

#include <QDir>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>

namespace sectiontest {

// Installs a generated project at the first load; lines named in `unloaded` are not loaded yet.
class SurveyLoad : public mainwindow::ProjectLoadPort {
public:
    // Keeps the pointer, so the dataset must still exist when the window loads. Null is allowed:
    // the model is left as it is and the load still counts as completed.
    explicit SurveyLoad(const core::ProjectDataset* dataset) : m_dataset(dataset) {}
    void loadData(MainWindow& window, bool) override
    {
        ++loads;
        if (m_dataset)
            window.dataModel()->replaceDataset(*m_dataset);
        m_state.firstLoadCompleted = true;
    }
    mainwindow::ProjectLoadState state() const override { return m_state; }
    bool restoringSnapshot() const override { return false; }
    void cancelBackgroundWork() override {}
    void releaseProjectCaches() override {}
    bool ensureLineLoaded(MainWindow& window, int line) override
    {
        // Recorded before the answer, so a refused line shows up in loadRequests too. A line in
        // `unloaded` is refused even when the dataset holds it.
        loadRequests.append(line);
        return !unloaded.contains(line) && mainwindow::lineInMemory(window, line);
    }
    QString loadedProjectFolder() const override { return {}; }
    QString lineDisplayName(const MainWindow& window, int line) const override
    {
        return mainwindow::datasetLineName(window, line);
    }
    QSet<int> unloaded;
    QList<int> loadRequests;
    int loads = 0;

private:
    const core::ProjectDataset* m_dataset;
    mainwindow::ProjectLoadState m_state;
};

// One generated survey per size, shared by the tests of a run.
// With stationFromEasting the lines share one station axis, as parallel lines keyed by easting do.
inline const testsupport::SurveyDataset& survey(int lines, int stations, bool stationFromEasting = false)
{
    // All three options are in the key, so surveys of equal size but different station axes stay
    // apart. Entries are not removed during the run, which keeps the returned references valid.
    static std::map<std::tuple<int, int, bool>, std::unique_ptr<testsupport::SurveyDataset>> made;
    static QTemporaryDir folder;
    auto& entry = made[{lines, stations, stationFromEasting}];
    if (!entry) {
        testsupport::SurveyProjectOptions options;
        options.lines = lines;
        options.stations = stations;
        options.stationFromEasting = stationFromEasting;
        // The folder name repeats the key: survey(12, 300) writes to survey_12_300_0. A survey
        // that failed is kept as well, so callers check its ok flag.
        entry = std::make_unique<testsupport::SurveyDataset>(testsupport::makeSurveyDataset(
            folder.filePath(QStringLiteral("survey_%1_%2_%3").arg(lines).arg(stations).arg(stationFromEasting)), options));
    }
    return *entry;
}

class SectionWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        qputenv("QT_LOGGING_RULES", "tessaron.import.info=false");
        QDir().mkpath(projectFolder());
        settings::AppSettings& s = store();
        s.setProjectFolder(projectFolder());
        s.save();
        // Starts each test from empty application settings, so that nothing an earlier test
        // stored, such as a window placement, carries over.
        QSettings app(settings::applicationSettingsFilePath(), QSettings::IniFormat);
        app.clear();
        app.sync();
    }

    void TearDown() override
    {
        // The window goes first, while the settings and the temporary folder it uses still exist.
        // The factory captures this fixture and is removed next. The settings instance outlives
        // the test, so it is detached from the folder before that is deleted.
        window.reset();
        mainwindow::ShellNeighbours::setFactory({});
        store().save();
        store().io().setProjectFolder(QString());
    }

    static settings::AppSettings& store() { return settings::AppSettings::instance(); }
    QString projectFolder() const { return temp.filePath(QStringLiteral("project")); }

    // A shown window on the dataset with the real section pipeline.
    void open(const core::ProjectDataset* dataset, int sectionCount, QSize size = QSize(1280, 720))
    {
        store().setSectionCount(sectionCount);
        mainwindow::ShellNeighbours::setFactory([this, dataset] {
            mainwindow::ShellNeighbours n;
            auto load_ = std::make_unique<SurveyLoad>(dataset);
            auto sections_ = std::make_unique<mainwindow::SectionPipeline>();
            auto views_ = std::make_unique<shelltest::RecordingViews>(log);
            // The raw pointers are taken before the moves below, which leave the unique_ptrs
            // empty.
            load = load_.get();
            sections = sections_.get();
            views = views_.get();
            n.projectLoad = std::move(load_);
            n.sections = std::move(sections_);
            n.views = std::move(views_);
            return n;
        });
        window = std::make_unique<MainWindow>(0, projectFolder(), nullptr);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The first show restores the stored placement (maximised on the small offscreen screen).
        window->setWindowState(Qt::WindowNoState);
        window->resize(size);
        QTest::qWait(50);
    }

    // The first load has arrived and the first slot shows its line.
    bool waitFirstRender(int timeoutMs = 15000)
    {
        // A rendered line of -1 means that a slot shows nothing yet. The two waits run one after
        // the other, so the whole call can take up to twice timeoutMs.
        return QTest::qWaitFor([this] { return !sections->plots().isEmpty() && sections->plots()[0].renderedLine >= 0; },
                               timeoutMs)
            && waitRendered(timeoutMs);
    }

    // Every slot that has a line shows it.
    bool waitRendered(int timeoutMs = 15000)
    {
        return QTest::qWaitFor(
            [this] {
                for (const auto& slot : sections->plots()) {
                    // An empty slot has -1 for both lines and counts as done. A slot whose line is
                    // refused by the load keeps its assigned line with -1 rendered, so waiting for
                    // it runs into the timeout.
                    if (slot.pendingWatcher || slot.renderedLine != slot.assignedLine)
                        return false;
                }
                return !sections->plots().isEmpty();
            },
            timeoutMs);
    }

    QList<int> shownLines() const
    {
        QList<int> lines;
        for (const auto& slot : sections->plots())
            lines.append(slot.renderedLine);
        return lines;
    }

    // Declared before the window, so it is destroyed after it.
    QTemporaryDir temp;
    std::shared_ptr<shelltest::CallLog> log = std::make_shared<shelltest::CallLog>();
    std::unique_ptr<MainWindow> window;
    // This pointer and the two below are not owned: they are null until open() and dangle once the
    // window is reset.
    SurveyLoad* load = nullptr;
    mainwindow::SectionPipeline* sections = nullptr;
    shelltest::RecordingViews* views = nullptr;
};

}  // namespace sectiontest
