/*
 * Checks TEM number formatting and the multi-file export against real temporary folders. Small
 * datasets are built in memory, or loaded from a TEM text, and handed to the exporter; the results
 * are then compared as bytes, as folder listings or by reading the files back with the profile
 * reader. The export tests share one rule: the destination must exist and be empty at the start,
 * and a run that fails its checks or is cancelled leaves nothing in it or beside it. Progress and
 * cancel callbacks double as probes, as they run in the middle of an export.
 */
#include "core/ProjectDataset.h"
#include "datareaders/TemLine.h"
#include "datareaders/TemProfile.h"
#include "datareaders/TemWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include "SectionReaderTestSupport.h"

#include <charconv>
#include <cmath>
#include <random>
#include <limits>

using namespace qirdata;
using sectiontest::writeFile;

namespace {

// Stations lie at 100, 200 and so on, and each component becomes one series of three samples at
// times 0.1, 0.2 and 0.4. The middle reading is NaN, so datasets built here carry a missing value
// by default. An empty component list still makes the stations, but without any series.
core::Line temLine(const QString& id, std::initializer_list<const char*> components, int stations = 2)
{
    core::Line line;
    line.id = id;
    for (int i = 0; i < stations; ++i) {
        core::Station& s = line.stations.emplace_back();
        s.station = 100.0 * (i + 1);
        s.easting = 5000.0 + i;
        s.northing = 7000.0;
        s.rl = 300.0;
        for (const char* c : components) {
            core::StationSeries series;
            series.name = QString::fromLatin1(c);
            series.samples = {{0.1, 10.0 + i}, {0.2, std::nan("")}, {0.4, 1e-7}};
            s.series.append(series);
        }
    }
    return line;
}

// Hidden entries are listed too, so a leftover staging folder is seen even if its name starts with
// a dot.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(TemWriterTest, NumbersMatchTextStreamSmartNotation)
{
    // The reference is Qt's own output with 15 significant digits. The C locale is set so that the
    // decimal separator does not depend on the machine.
    const auto streamed = [](double v) {
        QString text;
        QTextStream stream(&text);
        stream.setLocale(QLocale::c());
        stream.setRealNumberNotation(QTextStream::SmartNotation);
        stream.setRealNumberPrecision(15);
        stream << v;
        stream.flush();
        return text.toStdString();
    };
    const auto written = [](double v) {
        std::string text;
        appendTemNumber(text, v);
        return text;
    };
    // Exact ties at the 16th digit (floats widened to double often end so) round away from zero.
    const double values[] = {0.0, -0.0, 1.0, -2.5, 0.1, 1.0 / 3.0, 123456.789, 1e-5, 1e-4, 6.02214076e23, 1e15,
                             1e16, 123456789012345678.0, -0.000123456789012345678, 5e-324, 2.2250738585072014e-309,
                             1.7976931348623157e308, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 100, 95.25, 0.0625, 1086.550048828125,
                             -1086.550048828125, 14479.7001953125, 9.9999999999999995e-5, 999999999999999.9,
                             99999999999999.99, std::numeric_limits<double>::min()};
    for (const double v : values)
        EXPECT_EQ(written(v), streamed(v)) << v;

    // Many values, floats widened to double among them.
    std::mt19937_64 random(15);
    // A mantissa below 10 in size times a power from -30 to 30 reaches both the plain and the
    // exponent form of smart notation, and stays below about 1e31, so narrowing to float cannot
    // overflow.
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 100000; ++i) {
        double v = mantissa(random) * std::pow(10.0, exponent(random));
        if (i % 2 == 1)
            v = double(float(v));
        // Values with three decimals are what a person would type. Small ones collapse to zero and
        // keep their sign: -0.0002 becomes -0.0, so negative zero is compared as well.
        if (i % 7 == 0)
            v = std::round(v * 1000.0) / 1000.0;
        // ASSERT stops at the first mismatch; with EXPECT one formatting error could print
        // thousands of failures.
        ASSERT_EQ(written(v), streamed(v)) << i;
    }

    // All three calls append to the same string. NaN gives "*" by default, then nothing when the
    // missing mark is empty, and 12.5 with two decimals gives "12.50", which together make
    // "*12.50".
    std::string missing;
    appendTemNumber(missing, std::nan(""));
    appendTemNumber(missing, std::nan(""), -1, "");
    appendTemNumber(missing, 12.5, 2, "");
    EXPECT_EQ(missing, "*12.50");
}

TEST(TemWriterTest, ExportFailures)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    // The folder holds nothing but a dot file, so a check for emptiness that ignores hidden
    // entries would wrongly accept it.
    root.mkdir(QStringLiteral("full"));
    writeFile(root.filePath(QStringLiteral("full/.hidden")), "x");
    root.mkdir(QStringLiteral("out"));
    const QString out = root.filePath(QStringLiteral("out"));

    // The identifier "L10" is not an integer, yet the two folder cases below use this dataset as
    // well and expect the folder message. The destination is therefore checked before the line
    // identifiers.
    core::ProjectDataset named;
    named.lines = {temLine(QStringLiteral("L10"), {"Z"})};
    core::ProjectDataset empty;
    empty.lines = {core::Line{}};
    core::ProjectDataset partly;
    partly.lines = {temLine(QStringLiteral("10"), {"Z"}), temLine(QStringLiteral("20"), {})};
    core::ProjectDataset badTimes;
    badTimes.lines = {temLine(QStringLiteral("10"), {"Z"})};
    // The times of the second station become 0.1, 0.05, 0.4. The changed sample keeps its NaN
    // reading, so time order is checked for missing readings too, and beyond the first station.
    badTimes.lines[0].stations[1].series[0].samples.replace(1, QPointF(0.05, badTimes.lines[0].stations[1].series[0].samples[1].y()));
    core::ProjectDataset noPosition;
    noPosition.lines = {temLine(QStringLiteral("10"), {"Z"})};
    noPosition.lines[0].stations[1].easting = std::nan("");

    // The datasets are held by reference, so they must stay alive as long as this table; the
    // locals above do.
    const struct {
        const char* name;
        const core::ProjectDataset& dataset;
        QString destination;
        QString error;
    } cases[] = {
        {"missingFolder", named, root.filePath(QStringLiteral("none")), "TEM export requires an existing empty destination folder."},
        {"hiddenEntry", named, root.filePath(QStringLiteral("full")), "TEM export requires an existing empty destination folder."},
        {"nameNotNumber", named, out, "TEM export requires an integer line identifier: L10"},
        {"noTem", empty, out, "No TEM data available to export"},
        {"lineWithoutTem", partly, out, "Line 20 contains no TEM data to export"},
        {"timesDecrease", badTimes, out, "TEM channel times must be positive and increasing"},
        {"noPosition", noPosition, out, "Line 10 has a station without a position"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty braces pass no progress callback and the cancel argument is left out, so both
        // must be optional to the exporter.
        const TemExportResult result = exportTemFiles(c.dataset, c.destination, {});
        EXPECT_EQ(result.error, QStringLiteral("TEM export failed: ") + c.error);
        EXPECT_TRUE(entries(out).isEmpty());
        // The two entries are "full" and "out", made above. Their names are printed on failure,
        // which shows what was left behind.
        EXPECT_EQ(entries(dir.path()).size(), 2) << entries(dir.path()).join(' ').toStdString();  // no staging left
    }
}

TEST(TemWriterTest, ExportNamesFilesAndReportsWhatWasMoved)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    root.mkdir(QStringLiteral("out"));
    const QString out = root.filePath(QStringLiteral("out"));
    core::ProjectDataset dataset;
    const QString longComponent(100, QLatin1Char('x'));
    // The slash in "X/Y" cannot be part of a file name and becomes an underscore. The spaces
    // around 20 are dropped before it is read as a number.
    dataset.lines = {temLine(QStringLiteral("10"), {"Z", "X/Y"}), temLine(QStringLiteral(" 20 "), {"Z"})};
    // A second decay of Z at the same stations is a file of its own.
    for (core::Station& s : dataset.lines[0].stations) {
        core::StationSeries decay = s.series[0];
        decay.metadata.insert(QStringLiteral("decayIndex"), 1);
        decay.metadata.insert(QStringLiteral("component"), longComponent);
        s.series.append(decay);
        s.series.append(s.series[0]);
        s.series.last().metadata.insert(QStringLiteral("decayIndex"), 1);
    }
    QList<std::pair<int, int>> calls;
    const TemExportResult result = exportTemFiles(dataset, out, [&](int done, int total) { calls.append({done, total}); });
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    // The component part is cut to 80 characters, so this name has 3 + 80 + 4 = 87.
    const QString cut = QStringLiteral("10_") + longComponent.left(80) + QStringLiteral(".tem");
    // Files are listed line by line and, within a line, in the order of the series. The second Z
    // decay would collide with 10_Z.tem and so gets the suffix _2.
    EXPECT_EQ(result.files, (QStringList{root.filePath("out/10_Z.tem"), root.filePath("out/10_X_Y.tem"),
                                         root.filePath("out/" + cut), root.filePath("out/10_Z_2.tem"),
                                         root.filePath("out/20_Z.tem")}));
    // Progress counts finished lines and not files: five files from two lines make two calls.
    EXPECT_EQ(calls, (QList<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("out")});

    // Missing readings are written as "*" and read back as missing.
    const TemProfile z = readTemProfile(root.filePath("out/10_Z.tem").toUtf8());
    EXPECT_EQ(z.lineNumber, 10);
    ASSERT_EQ(z.stations.size(), 2);
    EXPECT_TRUE(std::isnan(z.stations[0].readings[0].values[1]));
    EXPECT_EQ(z.stations[0].readings[0].values[2], 1e-7);
    EXPECT_EQ(z.stations[1].readings[0].times, (QList<double>{0.1, 0.2, 0.4}));

    // A file appearing in the destination while the export runs stops the move.
    root.mkdir(QStringLiteral("late"));
    const QString late = root.filePath(QStringLiteral("late"));
    const TemExportResult blocked = exportTemFiles(dataset, late, [&](int done, int) {
        if (done == 1)
            root.mkpath(QStringLiteral("late/10_X_Y.tem"));
    });
    EXPECT_EQ(blocked.error, QStringLiteral("TEM export failed: Unable to move TEM output to %1\nFiles already written:\n%2")
                                 .arg(late, root.filePath("late/10_Z.tem")));
}

// A cancel before any line, between lines or just before the move leaves the destination empty
// and no staging folder behind, and reads as a cancel, not a failure.
TEST(TemWriterTest, CancelledExportLeavesNothing)
{
    core::ProjectDataset dataset;
    dataset.lines = {temLine(QStringLiteral("10"), {"Z"}), temLine(QStringLiteral("20"), {"Z"}),
                     temLine(QStringLiteral("30"), {"Z"})};
    // The exporter asks before each of the three lines and once more before the move, so question
    // 0, 1 or 3 comes when 0, 1 or 3 lines are done.
    for (int cancelAt : {0, 1, 3}) {
        SCOPED_TRACE(cancelAt);
        QTemporaryDir dir;
        const QDir root(dir.path());
        root.mkdir(QStringLiteral("out"));
        const QString out = root.filePath(QStringLiteral("out"));
        // The counter makes the callback answer yes to exactly one question, the one with index
        // cancelAt.
        int asked = 0;
        int written = 0;
        const TemExportResult result = exportTemFiles(
            dataset, out, [&](int done, int) { written = done; }, [&] { return asked++ == cancelAt; });
        EXPECT_TRUE(result.cancelled);
        // The text has no "TEM export failed: " prefix, which real failures carry, so a caller can
        // show it as it is.
        EXPECT_EQ(result.error, QStringLiteral("Export canceled"));
        EXPECT_TRUE(result.files.isEmpty());
        EXPECT_EQ(written, cancelAt);
        EXPECT_TRUE(entries(out).isEmpty());
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("out")});
    }
}

TEST(TemWriterTest, ExportKeepsTheFileLayout)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    // Station 200 has two Z rows and no X row, and one X reading is missing, so a single source
    // file has to be split into three outputs with different stations.
    const QByteArray source =
        "Ground loop survey, loop 3\n"
        "LINE:1001,UNITS:pV/A,&\n"
        "OPERATOR:kim\n"
        "/TIMES(ms)=0.1 0.2 0.4\n"
        "/TIMESWIDTH(ms)=0.05 0.1 0.2\n"
        "  Line Station     East    North    DTM  C      CH1      CH2      CH3\n"
        "  1001   100.0  5000.00  7000.00  320.5  Z    11.25    12.50    13.00\n"
        "  1001   100.0  5000.00  7000.00  320.5  X    21.00        *    23.00\n"
        "  1001   200.0  5100.00  7000.00  321.0  Z    31.00    32.00    33.00\n"
        "  1001   200.0  5100.00  7000.00  321.0  Z    51.00    52.00    53.00\n";
    // Only the loaded line reaches the exporter, so the description, header, column widths and
    // decimals must all travel inside it.
    const LineLoadResult loaded = loadTemLine(writeFile(root.filePath(QStringLiteral("L1001.tem")), source));
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    core::ProjectDataset dataset;
    dataset.lines = {*loaded.line};
    root.mkdir(QStringLiteral("out"));
    const TemExportResult result = exportTemFiles(dataset, root.filePath(QStringLiteral("out")), {});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    ASSERT_EQ(result.files.size(), 3);  // Z, X, then the second Z decay at 200

    // The comparison is byte for byte: 320.5 keeps one decimal and 11.25 keeps two, as in the
    // source. The X row and the repeated Z row are gone because they belong to the other files.
    QFile z(result.files[0]);
    ASSERT_TRUE(z.open(QIODevice::ReadOnly));
    EXPECT_EQ(z.readAll(), QByteArray("Ground loop survey, loop 3\n"
                                      "LINE:1001,UNITS:pV/A,&\n"
                                      "OPERATOR:kim\n"
                                      "/TIMES(ms)=0.1 0.2 0.4\n"
                                      "/TIMESWIDTH(ms)=0.05 0.1 0.2\n"
                                      "  Line Station     East    North    DTM  C      CH1      CH2      CH3\n"
                                      "  1001   100.0  5000.00  7000.00  320.5  Z    11.25    12.50    13.00\n"
                                      "  1001   200.0  5100.00  7000.00  321.0  Z    31.00    32.00    33.00\n"));
    const TemProfile x = readTemProfile(result.files[1].toUtf8());
    EXPECT_EQ(x.description, "Ground loop survey, loop 3");
    EXPECT_EQ(x.header.value("OPERATOR"), "kim");
    ASSERT_EQ(x.stations.size(), 1);
    EXPECT_EQ(x.stations[0].component, "X");
    EXPECT_EQ(x.stations[0].readings[0].values[0], 21.0);
    EXPECT_TRUE(std::isnan(x.stations[0].readings[0].values[1]));
    EXPECT_EQ(x.stations[0].readings[0].widths, (QList<double>{0.05, 0.1, 0.2}));
    const TemProfile second = readTemProfile(result.files[2].toUtf8());
    EXPECT_EQ(second.stations[0].readings[0].values, (QList<double>{51, 52, 53}));
}

// Times and gate values are kept as floats: the file states the decimals they stand for, and
// reading it gives the same floats back. Doubles keep every digit they have.
TEST(TemWriterTest, FloatKeptTimesAndValuesAreWrittenWithoutWideningNoise)
{
    QTemporaryDir dir;
    core::Line line = temLine(QStringLiteral("12"), {"Z"}, 1);
    core::StationSeries& series = line.stations[0].series[0];
    // A float such as 0.01155f is not exactly 0.01155. Widened to double and printed with 15
    // digits, it would show the difference as extra digits.
    const float times[] = {0.01155f, 0.0234f, 0.5f};
    const float values[] = {1.18835e-2f, 7.1e-6f, 3.0f};
    series.samples.clear();
    for (int k = 0; k < 3; ++k)
        series.samples.append({double(times[k]), double(values[k])});
    series.metadata.insert(QStringLiteral("times_msec"),
                           QVariantList{double(times[0]), double(times[1]), double(times[2])});
    // This is a true double. Near this size floats are 0.0625 apart, so a detour through float
    // would turn it into 644088.1875 and lose the .19.
    line.stations[0].easting = 644088.19;
    core::ProjectDataset dataset;
    dataset.lines = {line};
    // The temporary folder itself is the destination here, so nothing may be created in it before
    // the export.
    const TemExportResult result = exportTemFiles(dataset, dir.path(), {});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    ASSERT_EQ(result.files.size(), 1);
    QFile file(result.files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("/TIMES(ms)=0.01155 0.0234 0.5\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("0.0118835")) << text.toStdString();
    EXPECT_TRUE(text.contains("7.1e-06")) << text.toStdString();
    EXPECT_TRUE(text.contains("644088.19")) << text.toStdString();
    EXPECT_FALSE(text.contains("99999")) << text.toStdString();

    const TemProfile back = readTemProfile(result.files[0].toUtf8());
    ASSERT_EQ(back.stations.size(), 1);
    const auto& reading = back.stations[0].readings[0];
    ASSERT_EQ(reading.values.size(), 3);
    // The values are compared as floats on purpose. The decimal read back is a slightly different
    // double from the widened original, but both narrow to the same float.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(float(reading.values[k]), values[k]) << k;
        EXPECT_EQ(float(reading.times[k]), times[k]) << k;
    }
}
