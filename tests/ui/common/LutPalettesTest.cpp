/*
 * Checks how palette files become colour tables, what the palettes in the resources contain, and
 * how palette paths, favourites and the palette folder are stored and found again. The tests run
 * on a fixture that gives them a fresh project folder and a cleared application scope of the
 * process-wide settings store. Reader tests write small files and compare the colours through Rgb.
 * Resource tests read the files under :/app/lut either through readLutFile or as raw numbers
 * through lutRows. Path tests set LutDirectory before asking for a path, because the answer
 * depends on that setting.
 */
#include "PaletteTestSupport.h"

#include "ui/common/LutPalettes.h"

#include "settings/AppSettings.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QFileInfo>

#include <algorithm>

using palettetest::PaletteStoreTest;
using palettetest::WarningCatcher;

namespace {

struct Rgb {
    int r, g, b;
    // Lets EXPECT_EQ compare whole vectors of colours element by element.
    bool operator==(const Rgb&) const = default;
};

// Alpha is dropped here, so a comparison through this function says nothing about opacity.
// FilesFromReaderAreOpaque covers that separately.
std::vector<Rgb> rgbOf(const LutColourTable& table)
{
    std::vector<Rgb> out;
    for (QRgb c : table)
        out.push_back({qRed(c), qGreen(c), qBlue(c)});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Rgb.
// Failures then print colours such as (229,0,255) instead of raw bytes.
void PrintTo(const Rgb& c, std::ostream* os)
{
    *os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The three fixtures add nothing to their base. They only give the tests separate suite names,
// which can be filtered on their own.
class LutReaderTest : public PaletteStoreTest {};
class LutResourceTest : public PaletteStoreTest {};
class LutPathTest : public PaletteStoreTest {};

// The extension matters as well as the numbers. A .lut row needs four numbers, index first, so "10
// 20 30" gives nothing there, while the same three numbers in a .csv make a colour.
TEST_F(LutReaderTest, ParsesRowsByFileKindAndScale)
{
    struct Case {
        const char* name;
        const char* file;
        QByteArray content;
        // An empty list means that the reader found no colour, which is a valid outcome and not a
        // failure to read.
        std::vector<Rgb> expected;
    };
    // Scales are chosen for a whole file. In a .lut one colour value of 256 or more means 16-bit,
    // and values are divided by 256: 58624 gives 229 and 65535 gives 255. The index is left out of
    // that test. In other files, values up to 1 are fractions, so 0.5 becomes 127.5 and rounds to
    // 128, but a single 2 anywhere makes the same 0.5 round to 1. Twelve numbers could be split in
    // threes or fours, and fours win. In a long .lut row the leftover number, the 9 in e.LUT, is
    // dropped.
    const Case cases[] = {
        {"16-bit lut row", "a.lut", "LUT = {\n\t0\t58624\t0\t65280\n}\n", {{229, 0, 255}}},
        {"8-bit lut", "b.lut", "0 10 20 30\n1 255 0 5\n", {{10, 20, 30}, {255, 0, 5}}},
        {"one red of 256 makes the whole lut 16-bit", "c.lut", "0 256 0 0\n1 512 1024 65535\n",
         {{1, 0, 0}, {2, 4, 255}}},
        {"an index of 256 does not", "d.lut", "256 10 20 30\n", {{10, 20, 30}}},
        {"capital .LUT is a lut", "e.LUT", "7 1 2 3 8 4 5 6 9\n", {{1, 2, 3}, {4, 5, 6}}},
        {"lut rows of three numbers give nothing", "f.lut", "10 20 30\n40 50 60\n", {}},
        {"lut header lines and comments in the block are skipped", "g.lut",
         "LookUpTable Begin\nVersion = \"6.0\"\nNrEntries = 2\nLUT = {\n# 1 2 3 4\n// 5 6 7 8\n\n#0 9 9 9\n"
         "0 1 2 3\n}\nLookUpTable End\n",
         {{1, 2, 3}}},
        {"csv of integers", "h.csv", "0,15,93\n", {{0, 15, 93}}},
        {"csv of fractions", "i.csv", "0.5,0.25,1\n", {{128, 64, 255}}},
        {"one value of 2 puts the whole list on the 0-255 scale", "j.csv", "0.5,0.25,1\n2,0,0\n",
         {{1, 0, 1}, {2, 0, 0}}},
        {"five numbers: the last three", "k.txt", "1 2 3 4 5\n", {{3, 4, 5}}},
        {"four numbers: index and colour", "l.txt", "9 3 4 5\n", {{3, 4, 5}}},
        {"eight numbers: two groups of four", "m.txt", "0 1 0 0 1 0 0 1\n", {{255, 0, 0}, {0, 0, 255}}},
        {"twelve numbers: three groups of four", "n.txt", "0 10 20 30 1 40 50 60 2 70 80 90\n",
         {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}},
        {"six numbers: two groups of three", "o.txt", "10 20 30 40 50 60\n", {{10, 20, 30}, {40, 50, 60}}},
        {"keywords, quotes and exponents", "p.csv", "colour = 1e1, \"x\" +2.0e1 3E1\n", {{10, 20, 30}}},
        {"NaN becomes 0, infinities clamp", "q.csv", "nan,inf,-inf\n0,0,255\n", {{0, 255, 0}, {0, 0, 255}}},
        {"rows with fewer than three numbers are ignored", "r.csv", "1,2\n\n  4,5,6  \n", {{4, 5, 6}}},
        {"no colour at all", "s.csv", "# nothing\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases use different file names, so none reads what another has written.
        const QString path = writeFile(QString::fromLatin1(c.file), c.content);
        EXPECT_EQ(rgbOf(readLutFile(path)), c.expected);
    }
}

TEST_F(LutReaderTest, FilesFromReaderAreOpaque)
{
    const QString path = writeFile(QStringLiteral("o.csv"), "1,2,3\n");
    const LutColourTable table = readLutFile(path);
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(qAlpha(table.front()), 255);
}

// An empty path is silent, while a path that can't be read warns once per call. The catcher keeps
// adding to one list, hence the sizes 0, 1 and 2.
TEST_F(LutReaderTest, MissingOrUnreadableFileGivesEmptyTableAndOneWarning)
{
    const QString missing = temp.filePath(QStringLiteral("missing.lut"));
    const QString folder = temp.filePath(QStringLiteral("folder.lut"));
    // A folder with a .lut name exists, so it gets past the "not found" check and fails only when
    // it is opened. That reaches the second message.
    QDir().mkpath(folder);

    WarningCatcher catcher;
    EXPECT_TRUE(readLutFile(QString()).isEmpty());
    EXPECT_TRUE(catcher.warnings.isEmpty());

    EXPECT_TRUE(readLutFile(missing).isEmpty());
    ASSERT_EQ(catcher.warnings.size(), 1);
    EXPECT_EQ(catcher.warnings.at(0), QStringLiteral("Colour LUT file not found: ") + missing);

    EXPECT_TRUE(readLutFile(folder).isEmpty());
    ASSERT_EQ(catcher.warnings.size(), 2);
    // Only the start is compared, because the reason after the colon is not fixed by this test.
    EXPECT_TRUE(catcher.warnings.at(1).startsWith(QStringLiteral("Failed to open LUT file ") + folder + ": "))
        << catcher.warnings.at(1).toStdString();
}

// A table needs at least two colours to be used. Anything less, whether from an empty path, an
// unknown name or a file with too few colours, gives the built-in table, and the reverse flag
// applies to that table too.
TEST_F(LutReaderTest, LoadLutFallsBackToBuiltInTable)
{
    const LutColourTable builtIn = heatmap::buildDefaultColourTable();
    LutColourTable reversed = builtIn;
    std::reverse(reversed.begin(), reversed.end());

    EXPECT_EQ(loadLut(QString(), false), builtIn);
    EXPECT_EQ(loadLut(QString(), true), reversed);
    EXPECT_EQ(loadLut(QStringLiteral("no-such-palette.lut"), false), builtIn);
    // All rows have three numbers, so the reader returns an empty table for this .lut although the
    // file itself opens.
    const QString threeNumbers = writeFile(QStringLiteral("rgb-only.lut"), "10 20 30\n40 50 60\n");
    EXPECT_EQ(loadLut(threeNumbers, false), builtIn);
    // This file reads correctly but holds one colour, one short of what loadLut accepts.
    const QString single = writeFile(QStringLiteral("single.csv"), "1,2,3\n");
    EXPECT_EQ(loadLut(single, false), builtIn);

    // Two colours are just enough. Reversed, the second row comes first.
    const QString two = writeFile(QStringLiteral("two.csv"), "1,2,3\n4,5,6\n");
    EXPECT_EQ(rgbOf(loadLut(two, true)), (std::vector<Rgb>{{4, 5, 6}, {1, 2, 3}}));
}

TEST_F(LutResourceTest, EveryResourcePaletteLoads)
{
    QStringList csv;
    QStringList lut;
    // Without a subdirectory flag the iterator stays in the top folder. The suffix checks below
    // are case-sensitive.
    for (QDirIterator it(QStringLiteral(":/app/lut")); it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".csv")))
            csv.append(path);
        else if (path.endsWith(QLatin1String(".lut")))
            lut.append(path);
    }
    // The counts are exact, so adding or removing a palette in the resources means changing them
    // here.
    EXPECT_EQ(csv.size(), 59);
    EXPECT_EQ(lut.size(), 28);
    for (const QString& path : csv) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(readLutFile(path).size(), 256);
    }
    for (const QString& path : lut) {
        SCOPED_TRACE(path.toStdString());
        // Two files differ from the usual 256 colours, and their sizes are checked again row by
        // row in TellingRowsOfTheLutFiles.
        const qsizetype expected = path.endsWith(QLatin1String("/lutramp.lut"))      ? 255
                                   : path.endsWith(QLatin1String("/rgb_reduce.lut")) ? 216
                                                                                      : 256;
        EXPECT_EQ(readLutFile(path).size(), expected);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Each CR LF pair holds one LF, so equal counts mean that no LF stands alone. Endings
        // converted to plain LF would make the second count zero.
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "every line ends in CR LF";
    }
    EXPECT_EQ(rgbOf(readLutFile(QStringLiteral(":/app/lut/CET-L08.csv"))).front(), (Rgb{0, 15, 93}));
}

// The data rows of a resource LUT file as (index, red, green, blue) numbers.
std::vector<std::array<long, 4>> lutRows(const QString& name, QStringList* lines = nullptr)
{
    // A fatal assertion can't be used in a function that returns a value. If the file doesn't
    // open, the failure is recorded and the rows come back empty, which is why callers check the
    // size before indexing.
    QFile file(QStringLiteral(":/app/lut/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<std::array<long, 4>> rows;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Splitting at LF leaves the CR on each line, and trimming removes it.
        const QString line = QString::fromUtf8(raw).trimmed();
        // Lines are collected before the filtering below, so headers and comments are in the list
        // too.
        if (lines)
            lines->append(line);
        const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (parts.size() != 4)
            continue;
        std::array<long, 4> row{};
        bool ok = true;
        // Stops at the first part that isn't a number. A line such as "#0 9 9 9" has four parts,
        // but "#0" fails and the row is dropped.
        for (int i = 0; i < 4 && ok; ++i)
            row[i] = parts.at(i).toLong(&ok);
        if (ok)
            rows.push_back(row);
    }
    return rows;
}

TEST_F(LutResourceTest, TellingRowsOfTheLutFiles)
{
    const auto rainbow = lutRows(QStringLiteral("rainbow.lut"));
    // Guards the access to the last two rows below.
    ASSERT_GE(rainbow.size(), 2u);
    EXPECT_EQ(rainbow.front(), (std::array<long, 4>{0, 58624, 0, 65280}));
    // The last two rows hold the same colour. Starting at begin() + 1 leaves out the index, which
    // would differ.
    EXPECT_EQ(std::vector<long>(rainbow.end()[-1].begin() + 1, rainbow.end()[-1].end()),
              std::vector<long>(rainbow.end()[-2].begin() + 1, rainbow.end()[-2].end()));

    QStringList lines;
    lutRows(QStringLiteral("unique.lut"), &lines);
    const qsizetype open = lines.indexOf(QRegularExpression(QStringLiteral("^LUT\\s*=\\s*\\{")));
    const qsizetype close = lines.indexOf(QStringLiteral("}"));
    ASSERT_GE(open, 0);
    EXPECT_TRUE(lines.contains(QRegularExpression(QStringLiteral("^LoadMethod\\s*=\\s*Truncate$"))));
    // Looks for comment lines inside the braces, the kind that the reader has to skip between data
    // rows.
    EXPECT_TRUE(std::any_of(lines.begin() + open, lines.begin() + close,
                            [](const QString& l) { return l.startsWith(QLatin1Char('#')); }));

    // Three ramps of 85 rows follow one another, one for each channel: rows 0-84 red, 85-169 green
    // and 170-254 blue. Column 0 is the index, hence channel + 1.
    const auto ramp = lutRows(QStringLiteral("lutramp.lut"));
    ASSERT_EQ(ramp.size(), 255u);
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(ramp[channel * 85][channel + 1], 0);
        EXPECT_EQ(ramp[channel * 85 + 84][channel + 1], 65535);
        // Going from 0 to 65535 in 84 steps takes about 780.2 per step, so single steps may be off
        // by one after rounding.
        for (int k = 1; k < 85; ++k)
            EXPECT_NEAR(ramp[channel * 85 + k][channel + 1] - ramp[channel * 85 + k - 1][channel + 1], 780, 1);
    }

    // Here the number is already the column in the row, 1 for red and 2 for green.
    for (const auto& [name, channel] : {std::pair{QStringLiteral("red.lut"), 1}, {QStringLiteral("green.lut"), 2}}) {
        SCOPED_TRACE(name.toStdString());
        const auto rows = lutRows(name);
        ASSERT_EQ(rows.size(), 256u);
        // A factor of 257 spreads 0-255 over the full 16-bit range, as 255 * 257 = 65535.
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i][channel], static_cast<long>(i) * 257);
    }

    // The 216 rows are 6 * 6 * 6 colours. Blue changes fastest, in steps of a fifth of the range:
    // 5 * 13107 = 65535.
    const auto reduce = lutRows(QStringLiteral("rgb_reduce.lut"));
    ASSERT_EQ(reduce.size(), 216u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(reduce[i][3], i * 13107);
}

TEST_F(LutPathTest, ResolvesBareNamesInTheResourceFolder)
{
    // Set explicitly, since the result for a bare name depends on the folder setting.
    settings::AppSettings::instance().setTypedValue(settings::KeyId::LutDirectory, QString());
    EXPECT_EQ(lutDirectory(), QStringLiteral(":/app/lut"));
    EXPECT_EQ(resolveLutPath(QStringLiteral("CET-L08.csv")), QStringLiteral(":/app/lut/CET-L08.csv"));
    EXPECT_EQ(resolveLutPath(QStringLiteral("  :/app/lut/rainbow.lut ")), QStringLiteral(":/app/lut/rainbow.lut"));
    // A path is returned only if the file exists. Otherwise the result is empty, for resource and
    // disk paths alike.
    EXPECT_EQ(resolveLutPath(QStringLiteral(":/app/lut/none.lut")), QString());
    EXPECT_EQ(resolveLutPath(temp.filePath(QStringLiteral("none.lut"))), QString());
    EXPECT_EQ(resolveLutPath(QString()), QString());
}

// A file in the palette folder is stored relative to that folder, one in the project relative to
// the project, and any other with its full path. Resolving must lead back to the same file.
TEST_F(LutPathTest, StoredPathsRoundTrip)
{
    const QString paletteFolder = temp.filePath(QStringLiteral("palettes"));
    // The files are really written because resolving checks that they exist. The palette folder
    // lies beside the project folder, so the two relative forms can't be confused.
    const QString inFolder = writeFile(QStringLiteral("palettes/mine.csv"), "1,2,3\n4,5,6\n");
    const QString inProject = writeFile(QStringLiteral("project/luts/site.lut"), "0 1 2 3\n1 4 5 6\n");
    const QString elsewhere = writeFile(QStringLiteral("other/far.csv"), "1,2,3\n4,5,6\n");
    settings::AppSettings::instance().setTypedValue(settings::KeyId::LutDirectory, paletteFolder);

    EXPECT_EQ(toStoredLutPath(QStringLiteral(":/app/lut/CET-L08.csv")), QStringLiteral(":/app/lut/CET-L08.csv"));
    EXPECT_EQ(toStoredLutPath(QString()), QString());
    EXPECT_EQ(toStoredLutPath(inFolder), QStringLiteral("mine.csv"));
    EXPECT_EQ(toStoredLutPath(inProject), QStringLiteral("luts/site.lut"));
    EXPECT_EQ(toStoredLutPath(elsewhere), elsewhere);

    EXPECT_EQ(resolveLutPath(QStringLiteral("mine.csv")), inFolder);
    EXPECT_EQ(resolveLutPath(QStringLiteral("luts/site.lut")), inProject);
    EXPECT_EQ(resolveLutPath(elsewhere), elsewhere);
}

// Saving a shorter list leaves the old entries in the store. The loader must follow the list of
// ids and not whatever entries it can find.
TEST_F(LutPathTest, FavouritesFollowTheIdList)
{
    settings::SettingsIO& io = settings::AppSettings::instance().io();
    saveFavouriteLutPaths(io, {QStringLiteral("a.lut"), QStringLiteral("b.csv"), QStringLiteral("c.csv")});
    ASSERT_TRUE(io.flush());
    saveFavouriteLutPaths(io, {QStringLiteral("x.lut"), QStringLiteral(" y.csv ")});
    ASSERT_TRUE(io.flush());

    // Ids count from 0, so the third path of the first save is still stored under 2, although the
    // list now names two entries.
    EXPECT_EQ(io.value(settings::Scope::Application, QStringLiteral("application/favouriteLuts/2/path")).toString(),
              QStringLiteral("c.csv"));
    EXPECT_EQ(favouriteLutPaths(io), (QStringList{QStringLiteral("x.lut"), QStringLiteral("y.csv")}));

    saveFavouriteLutPaths(io, {});
    EXPECT_TRUE(favouriteLutPaths(io).isEmpty());
}

TEST_F(LutPathTest, PaletteFolderSetting)
{
    // A relative setting is joined to the project folder only if the result exists, so the folder
    // is made first.
    QDir().mkpath(projectFolder() + QStringLiteral("/luts"));
    struct Case {
        const char* name;
        QString setting;
        QString expected;
    };
    // Blank text counts as empty. An absolute path is cleaned without looking at the disk, so
    // "a/../b/" becomes "b" without its final slash. A relative path that isn't found comes back
    // unchanged.
    const Case cases[] = {
        {"empty: the resource folder", QStringLiteral("  "), QStringLiteral(":/app/lut")},
        {"resource path as it is", QStringLiteral(":/app/other"), QStringLiteral(":/app/other")},
        {"absolute, cleaned even when missing", temp.filePath(QStringLiteral("a/../b/")), temp.filePath(QStringLiteral("b"))},
        {"relative to the project", QStringLiteral("luts"), projectFolder() + QStringLiteral("/luts")},
        {"relative and nowhere", QStringLiteral("no-such-folder"), QStringLiteral("no-such-folder")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings::AppSettings::instance().setTypedValue(settings::KeyId::LutDirectory, c.setting);
        EXPECT_EQ(lutDirectory(), c.expected);
    }
}

}  // namespace
