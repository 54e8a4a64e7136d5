/*
 * Checks the histogram store against real files in a temporary folder, with lines built in memory
 * as the data source. A store is asked for a histogram with an Inputs value that points at the
 * lines and names the file, and the tests then look at the returned histogram, at the bytes on
 * disk and at what the store still holds. Later tests follow a recalculation through its ask and
 * inform hooks. The last one compares the histogram of a large survey with counts made by a plain
 * loop.
 */
#include "mainwindow/SectionHistogramStore.h"

#include "core/Line.h"
#include "core/Nan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using mainwindow::SectionHistogramStore;

// Resistivity cells 10, 20, ..., 10 * n on one line.
QList<core::Line> lines(int n, double first = 10.0)
{
    // With n = 0 the result is still one line with one station but no cells, which the no-samples
    // case relies on. lines(3, 1000.0) gives 1000, 1010 and 1020.
    core::Line line;
    core::Station station;
    station.station = 0;
    line.stations.append(station);
    for (int i = 0; i < n; ++i) {
        heatmap::HeatmapCell cell;
        cell.x = i;
        cell.y = 0;
        cell.width = 1;
        cell.height = 1;
        cell.value = first + 10.0 * i;
        line.cells.append(cell);
    }
    return {line};
}

// A file that is missing or cannot be opened comes back as an empty array, the same as an empty
// file. A test that compares bytes before and after should therefore first make sure that the
// first read was not empty.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// googletest builds a new fixture for each test, so each one starts with its own empty folder and
// cannot pick up a histogram file left by another. The folder goes away with the fixture.
class SectionHistogramStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    SectionHistogramStore::Inputs inputs(const QList<core::Line>& l, const QString& name = "res.hst")
    {
        SectionHistogramStore::Inputs in;
        // Only the address is kept, so the list passed in has to be a named variable that outlives
        // the Inputs value. A temporary would leave the pointer dangling.
        in.lines = &l;
        in.file = dir.filePath(name);
        in.storedDataType = 0;
        in.dataScalar = 1.0;
        return in;
    }
    QTemporaryDir dir;
};

TEST_F(SectionHistogramStoreTest, WrittenFileReadsBackWithTheMaximumInTheLastBin)
{
    const QList<core::Line> data = lines(5);
    SectionHistogramStore store;
    const heatmap::SectionHistogram& h = store.histogram(0, false, inputs(data));
    ASSERT_TRUE(h.valid);
    // The five cells run from 10 to 50. The smallest falls in the first bin and the largest in the
    // last one, not one past the end.
    EXPECT_EQ(h.total, 5);
    EXPECT_EQ(h.counts.first(), 1);
    EXPECT_EQ(h.counts.last(), 1);
    EXPECT_EQ(h.path, QDir::cleanPath(dir.filePath("res.hst")));
    // 24 bytes come ahead of 4096 entries of four bytes, 16408 bytes in all. A change to the width
    // of one field in the file shows up here.
    EXPECT_EQ(bytesOf(dir.filePath("res.hst")).size(), 4 + 2 + 2 + 4 + 4 + 4 + 4 + 4096 * 4);

    heatmap::SectionHistogram read;
    ASSERT_TRUE(heatmap::readSectionHistogramFile(dir.filePath("res.hst"), 0, 0, &read));
    EXPECT_EQ(read.counts, h.counts);
    EXPECT_DOUBLE_EQ(read.minimum, 10.0);
    EXPECT_DOUBLE_EQ(read.maximum, 50.0);
    // The same file is refused once the first of the two numbers differs from the one it was
    // written with.
    EXPECT_FALSE(heatmap::readSectionHistogramFile(dir.filePath("res.hst"), 1, 0, &read));

    // A new store reads the file instead of computing.
    const QList<core::Line> other = lines(3, 1000.0);
    SectionHistogramStore second;
    // The other data ends at 1020, so a maximum of 50 can only have come from the file.
    EXPECT_DOUBLE_EQ(second.histogram(0, false, inputs(other)).maximum, 50.0);

    EXPECT_EQ(mainwindow::sectionHistogramModeName(3), "logcond");
    // A number without a name of its own gets the general word.
    EXPECT_EQ(mainwindow::sectionHistogramModeName(9), "histogram");
}

TEST_F(SectionHistogramStoreTest, AnExistingMismatchingFileIsLeftAlone)
{
    const QString path = dir.filePath("shared.hst");
    {
        const QList<core::Line> data = lines(4);
        SectionHistogramStore store;
        auto in = inputs(data, "shared.hst");
        // This is the one input that differs in kind from the later request, which asks with type
        // 0. It makes the file on disk a mismatch while its path stays the same.
        in.storedDataType = 2;  // written for another source type
        store.histogram(0, false, in);
    }
    const QByteArray before = bytesOf(path);
    // Without this check the comparison at the end would also pass if no file had ever been
    // written, since both reads would then be empty.
    ASSERT_FALSE(before.isEmpty());

    const QList<core::Line> data = lines(6);
    SectionHistogramStore store;
    const heatmap::SectionHistogram& h = store.histogram(0, false, inputs(data, "shared.hst"));
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.total, 6);         // computed and kept in memory
    // An empty path tells the caller that no file stands behind this histogram, although its
    // counts are valid.
    EXPECT_TRUE(h.path.isEmpty());
    EXPECT_EQ(bytesOf(path), before);
}

TEST_F(SectionHistogramStoreTest, PartialProjectsAreCachedNotWrittenAndDroppedLater)
{
    const QList<core::Line> data = lines(4);
    SectionHistogramStore store;
    auto in = inputs(data);
    // A histogram of a partly loaded project covers only some of the data, so it may serve the
    // display for now but must not reach the file, where later sessions would take it for the
    // whole.
    in.allLinesLoaded = false;
    EXPECT_TRUE(store.histogram(0, false, in).valid);
    EXPECT_FALSE(QFile::exists(in.file));
    EXPECT_TRUE(store.contains(0));
    // Dropping the partial result here lets the next request compute again and, with all lines
    // loaded, write the file.
    store.lineLoadsCompleted();
    EXPECT_FALSE(store.contains(0));
    in.allLinesLoaded = true;
    store.histogram(0, false, in);
    EXPECT_TRUE(QFile::exists(in.file));
}

TEST_F(SectionHistogramStoreTest, DoiProjectsNeverTouchTheFile)
{
    QList<core::Line> data = lines(4);
    // This series is the only difference from a plain project, for which the same request would
    // write the file.
    core::StationSeries doi;
    doi.kind = 2;
    doi.name = "DOI_CDI";
    doi.metadata.insert("sectionProduct", "CDI");
    data[0].stations[0].series.append(doi);
    SectionHistogramStore store;
    const auto in = inputs(data);
    EXPECT_TRUE(store.histogram(0, false, in).valid);
    EXPECT_FALSE(QFile::exists(in.file));
}

TEST_F(SectionHistogramStoreTest, RecalculateAsksAndReportsEachOutcome)
{
    const QList<core::Line> data = lines(5);
    SectionHistogramStore store;
    QStringList asked;
    QStringList informed;
    // The hook captures this by reference, so setting it to true further down changes the reply
    // without building new hooks.
    bool answer = false;
    SectionHistogramStore::RecalculateHooks hooks;
    hooks.ask = [&](const QString& title, const QString& text) {
        asked << title + "|" + text;
        return answer;
    };
    hooks.inform = [&](const QString& title, const QString& text) { informed << title + "|" + text; };

    auto noFile = inputs(data);
    // With no path there is nowhere to write: the user is informed, no question is asked and the
    // returned status is empty.
    noFile.file.clear();
    EXPECT_TRUE(store.recalculate(0, noFile, hooks).isEmpty());
    EXPECT_EQ(informed, QStringList{"Recalculate histogram|No project folder is available for writing a histogram file."});

    const auto in = inputs(data);
    EXPECT_EQ(store.recalculate(0, in, hooks), "Recalculated global histogram: " + in.file);  // no question: new file
    EXPECT_TRUE(asked.isEmpty());

    const QByteArray before = bytesOf(in.file);
    // Seven cells instead of five, so that an overwritten file is sure to differ from the bytes
    // read before.
    const QList<core::Line> changed = lines(7);
    auto in2 = inputs(changed);
    // A refusal returns the same empty status as a missing folder. Only the hooks tell the two
    // apart, because here nothing further is sent to inform.
    EXPECT_TRUE(store.recalculate(0, in2, hooks).isEmpty());  // answered No
    // Has to stop the test on failure, as the next line reads the first element.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "Overwrite histogram file|Histogram file already exists:\n" + in.file + "\n\nOverwrite it?");
    EXPECT_EQ(bytesOf(in.file), before);

    answer = true;
    EXPECT_EQ(store.recalculate(0, in2, hooks), "Recalculated global histogram: " + in.file);
    EXPECT_NE(bytesOf(in.file), before);

    // A folder where the file must go: computed, kept, and the failure said.
    auto blocked = inputs(changed, "blocked.hst");
    // A directory at the file's own path makes the write fail on each platform without touching
    // permissions. The answer is still yes from above, so a question about the existing path does
    // not end the call early.
    ASSERT_TRUE(QDir().mkpath(blocked.file));
    const QString status = store.recalculate(0, blocked, hooks);
    EXPECT_TRUE(status.startsWith("Histogram computed but not saved: ")) << status.toStdString();
    // Some reason must follow the prefix. Its wording is left open because it may come from the
    // system.
    EXPECT_GT(status.size(), QString("Histogram computed but not saved: ").size());
    EXPECT_TRUE(store.contains(0));

    // One line with a station but no cells, so there is nothing finite to count.
    const QList<core::Line> flat = lines(0);
    EXPECT_EQ(store.recalculate(0, inputs(flat, "flat.hst"), hooks), "Global histogram recalculated but contains no finite samples");
}

TEST(SectionHistogramFiles, ChosenFilesAreStoredRelativeInsideTheProject)
{
    EXPECT_EQ(mainwindow::histogramFileSetting("/p/proj", "/p/proj/hist/a.hst"), "hist/a.hst");
    // Once cleaned, this path still begins with the characters of the project folder, /p/proj, yet
    // it lies in the sibling folder proj2. A plain prefix comparison would wrongly make it
    // relative.
    EXPECT_EQ(mainwindow::histogramFileSetting("/p/proj", "/p/other/../proj2/b.hst"), "/p/proj2/b.hst");
    // Without a project folder the path is only cleaned, never made relative.
    EXPECT_EQ(mainwindow::histogramFileSetting("", "/x/./c.hst"), "/x/c.hst");
}

}  // namespace

namespace {

// 64 lines of 40,000 cells: enough for the passes to split the lines between threads. Lines
// share their cells except the two given a zero.
QList<core::Line> manyLines(double firstZero, double laterZero)
{
    core::Line line;
    line.stations.append(core::Station{});
    line.cells.resize(40000);
    for (int i = 0; i < 40000; ++i) {
        heatmap::HeatmapCell& cell = line.cells[i];
        cell.x = i;
        cell.y = 0;
        cell.width = 1;
        cell.height = 1;
        cell.productValue = true;
        // Each seventh cell is NaN and the others lie between 0.5 and 5.502, so a zero placed in a
        // line is the minimum. That leaves 34285 finite cells in a line and 2194240 in all 64.
        cell.value = i % 7 == 0 ? core::kNaN : 0.001 * ((i * 37) % 5003) + 0.5;
    }
    QList<core::Line> result(64, line);
    result[0].cells[5].value = firstZero;
    result[50].cells[9].value = laterZero;
    return result;
}

}  // namespace

// The threaded passes give what one walk over the lines gives, down to which of 0 and -0 is
// the minimum: the first met.
TEST(SectionHistogramFiles, ManyLinesGiveTheSameHistogramAsOneWalk)
{
    // Both orders are needed: with only one, code that always preferred the same sign of zero
    // would pass.
    for (const auto& [firstZero, laterZero] : {std::pair{0.0, -0.0}, std::pair{-0.0, 0.0}}) {
        const QList<core::Line> data = manyLines(firstZero, laterZero);
        const heatmap::SectionHistogram h = mainwindow::computeSectionHistogram(data, 0, 1, 1.0);

        double lo = core::kInf;
        double hi = -core::kInf;
        for (const core::Line& line : data)
            for (const heatmap::HeatmapCell& cell : line.cells)
                if (std::isfinite(cell.value)) {
                    // std::min returns its first argument when the two compare equal, and 0.0
                    // equals -0.0, so the zero met first stays. Swapping the arguments would keep
                    // the last one instead.
                    lo = std::min(lo, cell.value);
                    hi = std::max(hi, cell.value);
                }
        QList<int> counts(heatmap::kSectionHistogramBins, 0);
        qint64 total = 0;
        for (const core::Line& line : data)
            for (const heatmap::HeatmapCell& cell : line.cells)
                if (std::isfinite(cell.value)) {
                    // The upper end is rounded to float and back, as in the histogram's own
                    // maximum. If the rounding goes down, the largest cells give a t slightly
                    // above 1, and the clamp keeps them in the last bin instead of past the end of
                    // the list.
                    const double t = std::clamp((cell.value - lo) / (double(float(hi)) - lo), 0.0, 1.0);
                    ++counts[int(t * (heatmap::kSectionHistogramBins - 1))];
                    ++total;
                }
        ASSERT_TRUE(h.valid);
        // An ordinary comparison cannot tell 0.0 from -0.0, so the sign bit is compared.
        EXPECT_EQ(std::signbit(h.minimum), std::signbit(firstZero));
        EXPECT_EQ(h.maximum, double(float(hi)));
        EXPECT_EQ(h.total, total);
        EXPECT_EQ(h.counts, counts);
    }
}
