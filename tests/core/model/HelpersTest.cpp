/*
 * Checks small core and platform helpers group by group: labels, a symmetric log scale, path
 * conversion, starting values of the model types, value sharing, and work handed to background
 * threads. Where a helper is a pure function, a table pairs inputs with expected results and a
 * loop streams the failing input into the message. The tests on threads, resident memory and
 * stored settings see their effect late, so they wait with a time limit or flush first. The
 * settings test also touches the real default QSettings store and clears its own keys from it.
 */
#include "core/ColumnLabels.h"
#include "core/DataWorkPool.h"
#include "core/LineLoadResult.h"
#include "core/Paths.h"
#include "core/SettingsWriter.h"
#include "core/ProjectDataset.h"
#include "core/SharedValue.h"
#include "core/SymmetricLogScale.h"
#include "platform/Allocator.h"
#include "platform/ProcessMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThreadPool>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <future>
#include <thread>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>
#include "ModelFixtures.h"

namespace {
using modeltest::NaN;
}

TEST(ColumnLabels, DefaultAndSynthesized)
{
    EXPECT_EQ(core::defaultColumnLabel(0), QStringLiteral("Column 1"));
    EXPECT_EQ(core::defaultColumnLabel(41), QStringLiteral("Column 42"));
    EXPECT_TRUE(core::synthesizeColumnLabels(0).isEmpty());
    EXPECT_TRUE(core::synthesizeColumnLabels(-3).isEmpty());
    EXPECT_EQ(core::synthesizeColumnLabels(3),
              (QStringList{QStringLiteral("Column 1"), QStringLiteral("Column 2"), QStringLiteral("Column 3")}));
}

TEST(ColumnLabels, FindColumnByName)
{
    // A name of the form "column N", in any case and spacing, gives N - 1 without a bounds check
    // against the labels: "Column 3" gives 2 although one label exists. Other names are compared
    // with the trimmed labels, ignoring case, and the first match wins, so " EASTING " at 1 beats
    // the exact "easting" at 2. A blank name gives -1 even when a blank label exists.
    const struct {
        const char* name;
        QStringList labels;
        int expected;
    } cases[] = {
        {"Column 3", {QStringLiteral("a")}, 2},             // the labels are not consulted
        {"COLUMN   2", {}, 1},
        {"column7", {}, 6},
        {" column 0 ", {QStringLiteral("x"), QStringLiteral("Column 0")}, 1},  // N must be > 0
        {"column -1", {QStringLiteral("column -1")}, 0},
        {"column", {QStringLiteral("x"), QStringLiteral(" COLUMN ")}, 1},
        {"Columns", {QStringLiteral("columns")}, 0},
        {"easting", {QStringLiteral("North"), QStringLiteral(" EASTING "), QStringLiteral("easting")}, 1},
        {"  Easting  ", {QStringLiteral("easting")}, 0},
        {"missing", {QStringLiteral("a")}, -1},
        {"", {QString()}, -1},
        {"   ", {QStringLiteral("   ")}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::findColumnByName(QString::fromLatin1(c.name), c.labels), c.expected) << c.name;
}

TEST(SymmetricLogScale, ThresholdFromLimit)
{
    // Zero, negative and NaN limits fall back to 1, and the rest are held between 1e-6 and 1e6.
    const struct {
        double limit, threshold;
    } cases[] = {{10, 10}, {0, 1}, {-5, 1}, {NaN, 1}, {1e9, 1e6}, {1e-9, 1e-6}, {0.5, 0.5}};
    for (const auto& c : cases) {
        const core::SymmetricLogScale s(c.limit);
        EXPECT_EQ(s.threshold, c.threshold) << c.limit;
        // The offset joins the two branches at the threshold. For a limit of 10 it is 1 - 1 = 0,
        // so log10(10) + 0 = 1, the same as the linear 10 / 10.
        EXPECT_DOUBLE_EQ(s.offset, 1.0 - std::log10(c.threshold)) << c.limit;
    }
}

TEST(SymmetricLogScale, ForwardInverseAndExtremes)
{
    // With threshold 10, values inside it map to x / 10 and larger ones to the signed log10 of the
    // magnitude: 5 gives 0.5 and -1000 gives -3. NaN and infinity map to 0, so a caller gets a
    // finite position.
    const core::SymmetricLogScale s(10);
    const struct {
        double x, y;
    } forward[] = {{5, 0.5}, {-10, -1}, {100, 2}, {-1000, -3}, {0, 0}, {NaN, 0}, {INFINITY, 0}};
    for (const auto& c : forward)
        EXPECT_DOUBLE_EQ(s.forward(c.x), c.y) << c.x;
    EXPECT_DOUBLE_EQ(s.inverse(2), 100);
    EXPECT_DOUBLE_EQ(s.inverse(-0.5), -5);
    EXPECT_EQ(s.inverse(NaN), 0);

    // The tolerance is relative because x runs from 1e-7 to 1e250; one absolute bound could not
    // suit both ends.
    for (double limit : {1e-6, 0.3, 10.0, 1e6}) {
        const core::SymmetricLogScale scale(limit);
        for (double x : {-1e12, -123.0, -1e-3, 1e-7, 0.2, 7.0, 12345.0, 1e250}) {
            EXPECT_NEAR(scale.inverse(scale.forward(x)), x, 1e-9 * std::abs(x)) << limit << " " << x;
            EXPECT_NEAR(scale.smoothInverse(scale.smoothForward(x)), x, 1e-9 * std::abs(x)) << limit << " " << x;
        }
    }

    // Unlike forward and inverse, the smooth pair passes NaN on instead of turning it into 0.
    EXPECT_TRUE(std::isnan(s.smoothForward(NaN)));
    EXPECT_TRUE(std::isnan(s.smoothInverse(INFINITY)));
    // signbit is needed here, since -0.0 == 0.0 would hide a lost sign.
    EXPECT_TRUE(std::signbit(s.smoothForward(-0.0)));
    // At x equal to the threshold the value is log10(1 + 10 / 10) = log10(2).
    EXPECT_NEAR(s.smoothForward(10), std::log10(2.0), 1e-15);
    // Largest doubles stay finite and ordered; beyond DBL_MAX the inverse overflows to inf.
    const double big = s.smoothForward(1.7e308);
    EXPECT_TRUE(std::isfinite(big));
    EXPECT_GT(big, s.smoothForward(1e308));
    // Dividing 1e305 by a threshold of 1e-6 would overflow a double, yet the result is just about
    // 311. Raising 10 to that power overflows too, so the inverse also has to avoid the direct
    // route.
    const core::SymmetricLogScale tiny(1e-6);
    const double y = tiny.smoothForward(1e305);
    EXPECT_GT(y * std::log(10.0), std::log(DBL_MAX)) << "exercises the large-argument branch";
    EXPECT_NEAR(tiny.smoothInverse(y), 1e305, 1e293);
    EXPECT_TRUE(std::isinf(tiny.smoothInverse(1000)));
}

TEST(SymmetricLogScale, SuggestLinearLimit)
{
    // The size is read before the append, so x counts 0, 1, 2 and the cases differ in y alone.
    auto pts = [](std::initializer_list<double> ys) {
        QList<QPointF> list;
        for (double y : ys)
            list.append(QPointF(list.size(), y));
        return list;
    };
    // The result is the power of ten at or below the lower quartile of the magnitudes, held to
    // 1e-6 and 1e6. For {0.05, 0.5, 5, 50, 500} the quartile is 0.5, which gives 0.1. A list
    // without a finite non-zero value gives 1.
    const struct {
        const char* name;
        QList<QPointF> points;
        double expected;
    } cases[] = {
        {"empty", {}, 1.0},
        {"nothing usable", pts({0, NaN, INFINITY}), 1.0},
        {"one value", pts({3}), 1.0},
        {"negative counts by magnitude", pts({-250}), 100.0},
        {"lower quartile", pts({800, 1, 700, 2, 600, 3, 500, 4}), 1.0},
        {"quartile of decades", pts({0.05, 0.5, 5, 50, 500}), 0.1},
        {"held to 1e-6", pts({1e-9}), 1e-6},
        {"held to 1e6", pts({5e8}), 1e6},
        {"small", pts({0.05}), 0.01},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(suggestLinearLimit(c.points), c.expected) << c.name;
}

TEST(Paths, NonAsciiFolderRoundTrips)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Latin, Greek and Japanese characters together fit in no single-byte code page, so a
    // conversion through one would lose some of them.
    const QString name = QStringLiteral("Güte Ω 測線 ß");
    const QString folder = root.path() + QLatin1Char('/') + name;

    std::filesystem::path path;
    ASSERT_NO_THROW(path = core::toFsPath(folder));
    std::error_code ec;
    // create_directories returns true when it made a folder, so this also shows that the folder
    // was not there before.
    ASSERT_TRUE(std::filesystem::create_directories(path, ec)) << ec.message();
    EXPECT_TRUE(QDir(folder).exists()) << "Qt and std::filesystem must name the same folder";
    EXPECT_EQ(core::fromFsPath(path), folder);

    // Names coming back from a directory listing convert too.
    { std::ofstream(path / "Stn Ü.csv") << "x"; }
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        QString back;
        ASSERT_NO_THROW(back = core::fromFsPath(entry.path().filename()));
        found = found || back == QStringLiteral("Stn Ü.csv");
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Stn Ü.csv")));
    // QString compares null and empty as equal, so this pins emptiness and not nullness.
    EXPECT_EQ(core::fromFsPath(core::toFsPath(QString())), QString());
}

TEST(ModelDefaults, ValueTypesStartUnknown)
{
    const core::Station s;
    EXPECT_TRUE(std::isnan(s.station));
    EXPECT_EQ(s.fid, 0);
    EXPECT_TRUE(std::isnan(s.easting)) << "unknown positions must not sit at (0, 0)";
    EXPECT_TRUE(std::isnan(s.northing));
    EXPECT_TRUE(std::isnan(s.rl));
    EXPECT_FALSE(s.demElevation.has_value());

    const core::Line line;
    // The value range starts as the valid interval 0 to 1, while the unknown measurements below
    // start as NaN.
    EXPECT_EQ(line.cellValueMin, 0);
    EXPECT_EQ(line.cellValueMax, 1);
    EXPECT_TRUE(std::isnan(line.lineNumber));
    EXPECT_TRUE(std::isnan(line.azimuthDegrees));
    EXPECT_TRUE(std::isnan(line.acquisitionAzimuthOrNaN()));
    EXPECT_FALSE(line.stationDefinition.has_value());

    const heatmap::HeatmapCell cell;
    EXPECT_TRUE(std::isnan(cell.x) && std::isnan(cell.value));
    EXPECT_FALSE(cell.productValue);

    core::ProjectDataset ds;
    EXPECT_TRUE(ds.timestamp.isNull());
    // Appending through linePaths() must change cdiFiles itself; a returned copy would fail the
    // next two checks.
    ds.linePaths() << QStringLiteral("a");
    EXPECT_EQ(ds.cdiFiles, QStringList{QStringLiteral("a")});
    EXPECT_EQ(ds.linePathAt(0), QStringLiteral("a"));
    // An index past the end or below zero gives an empty string instead of an out-of-range access.
    EXPECT_EQ(ds.linePathAt(1), QString());
    EXPECT_EQ(ds.linePathAt(-1), QString());

    const auto ok = qirdata::LineLoadResult::success(line);
    EXPECT_TRUE(ok.ok());
    EXPECT_TRUE(ok.error.isEmpty());
    // An empty message is replaced, so a failure still carries a text to show.
    const auto bad = qirdata::LineLoadResult::failure(QString());
    EXPECT_FALSE(bad.line.has_value());
    EXPECT_EQ(bad.error, QStringLiteral("Unknown error"));
    EXPECT_EQ(qirdata::LineLoadResult::failure(QStringLiteral("x")).error, QStringLiteral("x"));
}

// A walk over stations keeps one copy per slot: after an equal but separate copy it must hold that
// copy, or every later station of the line pays for a full comparison.
TEST(EqualAdopting, AnEqualCopyIsAdoptedAndADifferentOneIsNot)
{
    const QVariantMap first{{"component", "Z"}, {"times_msec", QVariantList{0.1, 0.2}}};
    const QVariantMap equalCopy{{"component", "Z"}, {"times_msec", QVariantList{0.1, 0.2}}};
    const QVariantMap other{{"component", "X"}, {"times_msec", QVariantList{0.1, 0.2}}};
    // The maps must start with separate storage, or the sharing checks below would pass without
    // any adoption.
    ASSERT_FALSE(first.isSharedWith(equalCopy));

    QVariantMap kept = first;
    EXPECT_TRUE(core::equalAdopting(kept, equalCopy));
    EXPECT_TRUE(kept.isSharedWith(equalCopy));
    EXPECT_FALSE(core::equalAdopting(kept, other));
    EXPECT_TRUE(kept.isSharedWith(equalCopy)) << "a different value leaves the kept copy alone";

    QString name = QStringLiteral("Z");
    // fromLatin1 builds its own buffer, apart from the literal's static data, so sharing
    // afterwards shows that name was switched over.
    const QString sameName = QString::fromLatin1("Z");
    EXPECT_TRUE(core::equalAdopting(name, sameName));
    EXPECT_TRUE(name.isSharedWith(sameName));
}

TEST(DataWorkPool, ReleaseFreesTheLastReferenceOnAWorkerThread)
{
    // Reports the thread on which its last live instance is destroyed. Declaring the move
    // constructor removes the copy operations, so there is a single owner at a time.
    struct Probe {
        std::shared_ptr<std::promise<std::thread::id>> freedOn = std::make_shared<std::promise<std::thread::id>>();
        Probe() = default;
        Probe(Probe&&) = default;
        ~Probe()
        {
            // A moved-from probe holds a null pointer and stays silent. Without this test its
            // destructor would dereference null.
            if (freedOn)
                freedOn->set_value(std::this_thread::get_id());
        }
    };
    Probe probe;
    // The future has to be taken before the move, which leaves probe.freedOn null.
    std::future<std::thread::id> freed = probe.freedOn->get_future();
    core::releaseOnDataWorker(std::move(probe));
    // The assertion ends the test on a timeout; get() would otherwise block without limit.
    ASSERT_EQ(freed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(freed.get(), std::this_thread::get_id());
}

// A large release on a data worker is followed, once things settle, by the freed heap going back
// to the system, which the tuned allocator would otherwise keep.
TEST(DataWorkPool, ALargeReleaseHandsTheFreedHeapBack)
{
    ASSERT_TRUE(platform::tuneAllocatorForLargeData());
    // As doubles, the differences below can drop under zero without unsigned wrap-around.
    const auto resident = [] { return double(platform::readProcessMemoryCounters().residentBytes); };
    constexpr std::size_t kBlock = 96u * 1024 * 1024;
    // Writing each byte makes the pages resident before the first reading is taken.
    std::vector<char> big(kBlock, 1);
    const double held = resident();
    core::releaseOnDataWorker(std::move(big));
    QElapsedTimer waited;
    waited.start();
    // A drop of 72 of the 96 MiB is enough, which leaves room for other allocations in the
    // process. Events are processed during the wait so that work queued to this thread can run.
    while (resident() > held - double(kBlock) * 3 / 4 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_LT(resident(), held - double(kBlock) * 3 / 4);
}

TEST(SettingsWriter, StoredValuesReadAtOnceAndReachTheFileOnAWorker)
{
    const QString key = QStringLiteral("settingsWriterTest/value");
    // Clears a value that an interrupted earlier run may have left.
    QSettings().remove(key);
    core::storeSettingsInBackground({{key, 1}});
    core::storeSettingsInBackground({{key, 2}, {key + QStringLiteral("Other"), QStringLiteral("x")}});
    // The later value stands, before and after the write.
    EXPECT_EQ(core::storedSetting(key).toInt(), 2);
    // The direct reads of the store below need the pending writes to be finished.
    core::flushBackgroundSettings();
    QSettings settings;
    settings.sync();
    EXPECT_EQ(settings.value(key).toInt(), 2);
    EXPECT_EQ(settings.value(key + QStringLiteral("Other")).toString(), QStringLiteral("x"));
    EXPECT_EQ(core::storedSetting(QStringLiteral("settingsWriterTest/none"), 7).toInt(), 7);
    // A fresh reader of the file, as another process sees it.
    QSettings file(settings.fileName(), QSettings::IniFormat);
    // This relies on the default settings living in an INI file; for a registry store fileName()
    // would name no file.
    EXPECT_EQ(file.value(key).toInt(), 2);
    // Removing the group takes both keys under it.
    settings.remove(QStringLiteral("settingsWriterTest"));
}
