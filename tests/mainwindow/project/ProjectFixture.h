/*
 * Supplies the project tests with small predictable datasets, archives on disk, file helpers and a
 * test base class that runs a real controller over a fake host. A test typically writes an
 * archive, opens its folder through the fixture, waits for background work to settle and then
 * inspects the host's model. The settings store is one instance for the whole process, so setup
 * and teardown clear or detach what a test could pass on to the next.
 */
#pragma once

#include "FakeProjectHost.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/project/ProjectHost.h"
#include "mainwindow/project/ProjectIndexRefresh.h"
#include "mainwindow/project/ProjectMessages.h"
#include "settings/AppSettings.h"
#include "settings/SettingsLocation.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace projecttest {

using mainwindow::project::MessageBoxContent;

// Values depend only on the arguments, so expected results can be worked out by hand: station
// index 5 gets station 500, easting 500500 and 0.06 in its first layer. Zero stations gives a line
// that loadedLineCount does not count.
inline core::Line makeLine(const QString& id, int stations, double north)
{
    core::Line line;
    line.id = id;
    line.name = id;
    for (int i = 0; i < stations; ++i) {
        core::Station s;
        s.station = 100.0 * i;
        s.fid = i;
        s.lineId = id;
        s.easting = 500000.0 + 100.0 * i;
        s.northing = north;
        s.rl = 250.0;
        s.layers = {core::CdiLayer{250.0, 240.0f, float(0.01 * (i + 1))}, core::CdiLayer{240.0, 220.0, 0.02}};
        line.stations.append(s);
    }
    return line;
}

// Lines lie 200 apart in northing, so the third id gets 7000400.
inline core::ProjectDataset makeDataset(const QStringList& ids, int stations = 6)
{
    core::ProjectDataset dataset;
    for (int i = 0; i < ids.size(); ++i)
        dataset.lines.append(makeLine(ids.at(i), stations, 7000000.0 + 200.0 * i));
    return dataset;
}

// Writes an archive project with the archive writer; returns its folder.
inline QString writeArchive(const QString& folder, const QStringList& ids, int stations = 6)
{
    QDir().mkpath(folder);
    std::error_code ec;
    core::archive::ArchiveMetadata meta;
    meta.projectLabel = "Fixture";
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed write is recorded
    // as a test failure and the folder is still returned.
    EXPECT_TRUE(core::archive::writeDatasetArchive(makeDataset(ids, stations), core::toFsPath(folder), meta, ec))
        << ec.message();
    return folder;
}

// Looks the id up in the archive's manifest, by exact match, and returns the first hit; an id that
// is not listed gives an empty string.
inline QString blobPath(const QString& folder, const QString& id)
{
    std::error_code ec;
    const auto manifest = core::archive::loadManifest(
        core::toFsPath(QDir(folder).filePath(QStringLiteral("project.archive"))), ec);
    for (const auto& entry : manifest.lines) {
        if (QString::fromStdString(entry.lineId) == id)
            return QDir(folder).filePath(QString::fromStdString(entry.blobFilename));
    }
    return {};
}

// A file that cannot be opened gives the same empty result as an empty file.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces existing content; a short write counts as failure. The file is closed on return, so the
// bytes can be read back at once.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Keeps the event loop running while it polls, so queued signals still arrive; returns false if
// the condition has not come true in time.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// A fresh settings store and a controller over a fake window.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QSettings app(settings::applicationSettingsFilePath(), QSettings::IniFormat);
        app.clear();
        // Writes the cleared settings to disk before the controller is built.
        app.sync();
        controller = std::make_unique<mainwindow::project::ProjectController>(host);
    }
    void TearDown() override
    {
        // The controller goes first, while the host, the hook and the store's project folder are
        // still in place.
        controller.reset();
        mainwindow::project::detail::setTaskFaultHook({});
        // Saved before the folder is detached on the next line, while the store still has its
        // project.
        store().save();
        store().io().setProjectFolder(QString());
        QTest::qWait(1);
    }

    static settings::AppSettings& store() { return settings::AppSettings::instance(); }
    QString path(const QString& name) const { return temp.filePath(name); }

    // Points the store at the folder and opens it; waits until it is installed.
    void open(const QString& folder, bool subprojectSwitch = false)
    {
        // loadData takes no path, so the folder must be in the store before the call.
        store().setProjectFolder(folder);
        controller->loadData(subprojectSwitch);
        settle();
    }
    // Waits until the load, the hydration and the line watchers have all finished, since one can
    // end while another still runs. A timeout fails the test but returns only from this helper, so
    // the caller's next lines still run.
    void settle()
    {
        ASSERT_TRUE(waitFor([this] { return !controller->projectLoadInProgress() && !controller->hydrationRunning()
                                             && controller->lineLoadWatchers().isEmpty(); }));
        QTest::qWait(5);
    }
    // A line may be listed before its stations are there; only lines that have stations count.
    int loadedLineCount() const
    {
        int n = 0;
        for (const core::Line& line : host.model.dataset().lines)
            n += line.stations.isEmpty() ? 0 : 1;
        return n;
    }

    // Members are destroyed in reverse order, so the folder is removed after the controller and
    // host are gone.
    QTemporaryDir temp;
    FakeHost host;
    std::unique_ptr<mainwindow::project::ProjectController> controller;
};

}  // namespace projecttest
