// The ".con" contour sidecar reader and the ".hst" histogram sidecar format.
#include "gridrecord/ContourSidecar.h"
#include "gridrecord/HistogramSidecar.h"

#include "GridFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using gridtest::kNaN;
using gridtest::kNaNf;
using gridtest::writeFile;

// A contour file: header, then per line a 38-byte header with the count at +12 and its points.
class ConBytes {
public:
    // The file header is 50 bytes: the 32-bit value 22, little-endian, then zeros. The reader
    // checks more than the first word, as the badHeader case shows.
    ConBytes()
    {
        m_bytes.fill('\0', 50);
        qToLittleEndian<qint32>(22, m_bytes.data());
    }
    // A negative count means "as many as there are points". Any other value is written as given,
    // so a header can promise points that do not follow, or hold the 0 that ends the file.
    ConBytes& line(const QList<QPointF>& points, qint32 count = -1)
    {
        QByteArray header(38, '\0');
        qToLittleEndian<qint32>(count < 0 ? qint32(points.size()) : count, header.data() + 12);
        m_bytes += header;
        for (const QPointF& p : points) {
            QByteArray point(12, '\0');
            // Each point takes 12 bytes: x, y and a third float, here 0.
            const float xy[3] = {float(p.x()), float(p.y()), 0.0f};
            for (int i = 0; i < 3; ++i) {
                quint32 raw = 0;
                // The float's bits are copied into an integer because the byte order is set on
                // integers; memcpy does this without breaking the aliasing rules.
                std::memcpy(&raw, &xy[i], 4);
                qToLittleEndian<quint32>(raw, point.data() + 4 * i);
            }
            m_bytes += point;
        }
        return *this;
    }
    // Appends bytes that need not form a line, for files that end in the middle of something.
    ConBytes& raw(const QByteArray& bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};



}  // namespace

TEST(ContourSidecar, EveryOutcomeFromByteFixtures)
{
    QTemporaryDir dir;
    // The reader gets the grid's path and looks for the .con file beside it. This local name does
    // not hide the namespace, since lookup before "::" passes over variables.
    const QString grid = dir.filePath(QStringLiteral("mag.grd"));
    const QString con = dir.filePath(QStringLiteral("mag.con"));
    // A missing sidecar is a normal state: no lines and no message.
    EXPECT_TRUE(grid::readContourSidecar(grid).lines.isEmpty());
    EXPECT_TRUE(grid::readContourSidecar(grid).message.isEmpty());

    const QList<QPointF> two = {{1, 2}, {3, 4}};
    QByteArray badHeader = ConBytes().line(two).bytes();
    // One non-zero byte among the header's zeros is enough for the file to be refused.
    badHeader[9] = 1;
    QByteArray truncatedSecond = ConBytes().line(two).line({{5, 6}, {7, 8}, {9, 10}}).bytes();
    // The second line holds 3 points, or 36 bytes. Cutting 14 leaves 22, which is one whole point
    // and part of the next.
    truncatedSecond.chop(14);
    const QList<QPointF> many(500000, QPointF(1, 1));
    // The header claims one point more than the accepted 500000. The extra 12 bytes bring the file
    // from 88 to 100 bytes; at 88 it would be refused as too small before the count is looked at.
    QByteArray overCount = ConBytes().line({}, 500001).bytes();
    overCount += QByteArray(12, '\0');
    struct Case {
        const char* name;
        QByteArray bytes;
        int lines;
        QString message;
    };
    // A line needs two usable points to be kept, so the three-point line with two NaN points is
    // dropped and reading goes on. Lines read before an error stay in the result next to the
    // message. The 10 loose bytes in one case are too few for a 38-byte line header.
    const Case cases[] = {
        {"too small", QByteArray(91, '\0'), 0, QStringLiteral("Contour sidecar exists but is too small")},
        {"header word", badHeader, 0, QStringLiteral("Contour sidecar format is not recognised")},
        {"single point", ConBytes().line({{1, 1}}).bytes().left(92), 0,
         QStringLiteral("Contour sidecar loaded but contained no renderable contours")},
        {"ends after last points", ConBytes().line(two).line({{5, 6}, {7, 8}}).bytes(), 2, QString()},
        {"terminated", ConBytes().line(two).line({}, 0).bytes(), 1, QString()},
        {"NaN points dropped", ConBytes().line({{kNaN, 1}, {2, kNaN}, {3, 3}}).line(two).bytes(), 1, QString()},
        {"first line truncated", ConBytes().line(two).bytes().left(95), 0,
         QStringLiteral("Contour sidecar ended unexpectedly while reading points")},
        {"later line truncated", truncatedSecond, 1,
         QStringLiteral("Contour sidecar ended unexpectedly while reading points")},
        {"no line kept before end", ConBytes().line({{kNaN, 1}, {kNaN, 2}}).raw(QByteArray(10, '\0')).bytes(), 0,
         QStringLiteral("Contour sidecar ended unexpectedly after line data")},
        {"500000 points", ConBytes().line(many).bytes(), 1, QString()},
        {"500001 points", overCount, 0, QStringLiteral("Contour sidecar contains an invalid contour point count")},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same sidecar, so each read depends on this write having
        // worked.
        ASSERT_TRUE(writeFile(con, c.bytes));
        const grid::ContourSidecar s = grid::readContourSidecar(grid);
        EXPECT_EQ(s.lines.size(), c.lines) << c.name;
        EXPECT_EQ(s.message, c.message) << c.name;
    }
    // The counterpart to the dropped line: after the NaN point is removed, two points are left and
    // the line stays.
    ASSERT_TRUE(writeFile(con, ConBytes().line({{kNaN, 1}, {2, 2}, {3, 3}}).bytes()));
    const grid::ContourSidecar kept = grid::readContourSidecar(grid);
    ASSERT_EQ(kept.lines.size(), 1);
    EXPECT_EQ(kept.lines[0], (QList<QPointF>{{2, 2}, {3, 3}}));

    QFile::remove(con);
    // A folder with the sidecar's name is treated as no sidecar, so there is no message.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("mag.con")));
    EXPECT_TRUE(grid::readContourSidecar(grid).message.isEmpty());
}

TEST(ContourSidecar, TooManyLinesStopsAtTheLimit)
{
    QTemporaryDir dir;
    const QByteArray header = ConBytes().bytes();
    // Cutting off the file header leaves one line of 38 + 2 * 12 = 62 bytes, which can be repeated
    // behind a single header.
    const QByteArray line = ConBytes().line({{1, 2}, {3, 4}}).bytes().mid(header.size());
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("big.con")), header + line.repeated(500001)));
    const grid::ContourSidecar s = grid::readContourSidecar(dir.filePath(QStringLiteral("big.ers")));
    // The lines up to the limit are kept; only the one beyond it is left out, and the message
    // reports that.
    EXPECT_EQ(s.lines.size(), 500000);
    EXPECT_EQ(s.message, QStringLiteral("Contour sidecar appears to contain too many contour lines"));
}

TEST(HistogramSidecar, LayoutReadBackAndRefusals)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.hst"));
    // The format has exactly 4096 bins; a list of 10 counts is refused further down.
    QList<qint32> counts(4096, 0);
    counts[10] = 5;
    counts[20] = -3;
    grid::HistogramSidecar s = grid::makeHistogramSidecar(0.1, 2.5, counts, 0);
    ASSERT_TRUE(s.valid && s.hasCounts);
    EXPECT_EQ(s.version, 1);
    // The negative count in bin 20 is taken as 0, so the total is 5 and not 2.
    EXPECT_EQ(s.totalCount, 5);
    EXPECT_EQ(s.counts[20], 0);
    // The index follows the running total, scaled to 1..4096. Nothing has been counted up to bin
    // 9, which gives 1; bin 10 brings in all 5, which gives 4096.
    EXPECT_EQ(s.equalisationIndex[9], 1);
    EXPECT_EQ(s.equalisationIndex[10], 4096);
    EXPECT_FALSE(grid::makeHistogramSidecar(0, 1, QList<qint32>(10, 1), 1).valid);

    // Version 0 is stored as 1, as the value read back shows.
    s.version = 0;
    QString error;
    ASSERT_TRUE(grid::writeHistogramSidecar(path, s, &error)) << qPrintable(error);
    // 10 bytes of header, then two arrays of 4096 four-byte integers: 10 + 2 * 16384 = 32778.
    EXPECT_EQ(QFileInfo(path).size(), 32778);
    grid::HistogramSidecar back;
    ASSERT_TRUE(grid::readHistogramSidecar(path, &back, &error));
    EXPECT_EQ(back.version, 1);
    // The limits are stored as 32-bit floats, so 0.1 comes back as its nearest float, while 2.5 is
    // exact.
    EXPECT_EQ(back.minimum, 0.10000000149011612);
    EXPECT_EQ(back.maximum, 2.5);
    EXPECT_EQ(back.counts, s.counts);
    EXPECT_EQ(back.equalisationIndex, s.equalisationIndex);
    EXPECT_EQ(back.totalCount, 5);

    // Legacy and partial layouts keep no counts; one byte short is refused.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // 16394 bytes is the header plus the index alone (10 + 16384). From there up to one byte short
    // of the full size the counts are ignored as a whole, not read in part.
    for (int size : {16394, 20000, 32777}) {
        ASSERT_TRUE(writeFile(path, whole.left(size)));
        ASSERT_TRUE(grid::readHistogramSidecar(path, &back, &error)) << size;
        EXPECT_TRUE(back.valid);
        EXPECT_FALSE(back.hasCounts);
        EXPECT_EQ(back.totalCount, 0);
    }
    ASSERT_TRUE(writeFile(path, whole.left(16393)));
    EXPECT_FALSE(grid::readHistogramSidecar(path, &back, &error));
    EXPECT_EQ(error, QStringLiteral("Histogram sidecar too small to contain legacy layout"));
    // The earlier reads left this true, so a failed read has to reset the output.
    EXPECT_FALSE(back.valid);
    // A negative count in the file reads as 0.
    QByteArray negative = whole;
    // The counts start at byte 16394, after the index, and bin 10 lies 40 bytes further on. It was
    // the only filled bin, so the total falls to 0.
    qToLittleEndian<qint32>(-8, negative.data() + 16394 + 4 * 10);
    ASSERT_TRUE(writeFile(path, negative));
    ASSERT_TRUE(grid::readHistogramSidecar(path, &back, &error));
    EXPECT_EQ(back.counts[10], 0);
    EXPECT_EQ(back.totalCount, 0);

    EXPECT_FALSE(grid::readHistogramSidecar(dir.filePath(QStringLiteral("none.hst")), &back, &error));
    EXPECT_EQ(error, QStringLiteral("Histogram sidecar not found"));
    // A null output pointer is reported through the error text and not dereferenced.
    EXPECT_FALSE(grid::readHistogramSidecar(path, nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Internal error: missing sidecar output container"));
}

TEST(HistogramSidecar, WritingChecksAndRebuildsTheIndex)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet; the writer has to create it.
    const QString path = dir.filePath(QStringLiteral("sub/b.hst"));
    grid::HistogramSidecar s;
    s.minimum = 0;
    s.maximum = 1;
    // Only the counts are filled. The index is left empty on purpose, so the writer must build it:
    // equal counts give a climb from 1 in the first bin to 4096 in the last.
    s.counts = QList<qint32>(4096, 1);
    QString error;
    ASSERT_TRUE(grid::writeHistogramSidecar(path, s, &error)) << qPrintable(error);
    grid::HistogramSidecar back;
    // The error pointer is optional.
    ASSERT_TRUE(grid::readHistogramSidecar(path, &back, nullptr));
    EXPECT_EQ(back.equalisationIndex[0], 1);
    EXPECT_EQ(back.equalisationIndex[4095], 4096);

    struct Case {
        QString path;
        double minimum, maximum;
        QList<qint32> index, counts;
        QString message;
    };
    // Equal limits are refused as well as NaN. With neither index nor counts there is nothing to
    // build an index from, and a count list of the wrong length is refused even though the index
    // is complete.
    const Case cases[] = {
        {QStringLiteral("  "), 0, 1, QList<qint32>(4096, 1), {}, QStringLiteral("No output path supplied")},
        {path, 1, 1, QList<qint32>(4096, 1), {}, QStringLiteral("Invalid sidecar value range")},
        {path, 0, kNaN, QList<qint32>(4096, 1), {}, QStringLiteral("Invalid sidecar value range")},
        {path, 0, 1, {}, {}, QStringLiteral("Histogram index array must contain exactly 4096 entries")},
        {path, 0, 1, QList<qint32>(4096, 1), QList<qint32>(5, 1),
         QStringLiteral("Histogram count array must contain exactly 4096 entries")},
    };
    for (const Case& c : cases) {
        grid::HistogramSidecar bad;
        bad.minimum = c.minimum;
        bad.maximum = c.maximum;
        bad.equalisationIndex = c.index;
        bad.counts = c.counts;
        EXPECT_FALSE(grid::writeHistogramSidecar(c.path, bad, &error));
        EXPECT_EQ(error, c.message);
    }
    // All-zero counts: an index of zeros, written and read back unchanged.
    grid::HistogramSidecar zeros = grid::makeHistogramSidecar(0, 1, QList<qint32>(4096, 0), 1);
    ASSERT_TRUE(grid::writeHistogramSidecar(path, zeros, &error));
    ASSERT_TRUE(grid::readHistogramSidecar(path, &back, nullptr));
    EXPECT_EQ(back.equalisationIndex, QList<qint32>(4096, 0));

    // A failed write leaves the earlier sidecar as it was.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    // A plain file stands where a folder is needed, so creating the folder fails whatever the
    // user's permissions are.
    ASSERT_TRUE(writeFile(blocked, "x"));
    EXPECT_FALSE(grid::writeHistogramSidecar(blocked + QStringLiteral("/c.hst"), zeros, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed creating output directory: ")));
    // Here the target itself is a folder. The write has to fail and leave it in place.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d.hst")));
    EXPECT_FALSE(grid::writeHistogramSidecar(dir.filePath(QStringLiteral("d.hst")), zeros, &error));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("d.hst"))).isDir());
}

TEST(HistogramSidecar, PathBesideTheGrid)
{
    QTemporaryDir dir;
    // The path is only given for a grid that exists; otherwise it is empty.
    EXPECT_TRUE(grid::histogramSidecarPath(dir.filePath(QStringLiteral("missing.grd"))).isEmpty());
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("survey.tar.gz")), "x"));
    // Only the last suffix is exchanged, so ".tar" stays in the name.
    EXPECT_EQ(grid::histogramSidecarPath(dir.filePath(QStringLiteral("survey.tar.gz"))),
              dir.filePath(QStringLiteral("survey.tar.hst")));
}
