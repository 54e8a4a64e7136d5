/*
 * Checks how the columns of a source are named and how the mappings of an import are then tied to
 * them. validateSourceColumns reads the names from a text file, a separate header file or a
 * database reader, and validateColumnMapping looks each mapped field up in the result and writes
 * the resolved column and name back into the mapping. Mappings hold zero-based columns while the
 * messages count from one. The error texts are mostly compared whole, so a change of wording has
 * to be made here too.
 */
#include "ImportTestSupport.h"

#include "import/ImportRequest.h"
#include "import/SourceColumns.h"

#include "common/FakeDatasetReader.h"
#include "geosoft/GeosoftRuntime.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using core::archive::ColumnMapping;
using core::archive::ImportMapping;
using core::archive::ImportRole;
using importtest::mapping;
using namespace qirdata;

namespace {

// The names serve both as column names and as header labels, as in a source whose header has no
// blank cells.
SourceColumns headerSource(const QStringList& names)
{
    SourceColumns s;
    s.columnNames = names;
    s.headerLabels = names;
    s.hasHeader = true;
    return s;
}

// Names are generated from position, counting from one, so index 0 is "Column 1". headerLabels
// stays empty and hasHeader keeps its default, which the validator takes as a source without names
// to look up.
SourceColumns headerless(int count)
{
    SourceColumns s;
    for (int i = 0; i < count; ++i)
        s.columnNames << QStringLiteral("Column %1").arg(i + 1);
    return s;
}

// Ties the return value to the message: success must leave the text empty and failure must fill
// it. The mapping is taken by reference because validation rewrites it, and callers look at the
// result.
QString validate(const SourceColumns& source, ImportMapping& m)
{
    QString error;
    const bool ok = validateColumnMapping(source, m, &error);
    EXPECT_EQ(ok, error.isEmpty());
    return error;
}

}  // namespace

TEST(ValidateColumnMapping, ExactMessages)
{
    // The header holds both "x" (third) and "X" (seventh), so a lookup that ignores case finds two
    // columns. It has 13 columns, which makes 12 the last valid index.
    const SourceColumns header = headerSource(
        {"Line", "Fid", "x", "E", "N", "Z_1", "X", "Z_2", "Z_3", "Z_4", "Z_5", "DEM", "Mag"});
    struct Case {
        const char* name;
        SourceColumns source;
        QList<ColumnMapping> mappings;
        // Zero leaves the column count unchecked; the other cases rely on this to reach their own
        // message.
        int expectedColumns;
        QString message;
    };
    // Index 9 is Z_4 and Z_2 sits at index 7, so this run would end before it starts. The mapping
    // has no field name, and the message has to take "Z_4" from the source.
    ColumnMapping lastBefore = mapping(ImportRole::TemComponent, QString(), 9);
    lastBefore.temLastChannel = QStringLiteral("Z_2");
    ColumnMapping lastMissing = mapping(ImportRole::TemComponent, QStringLiteral("Z_1"));
    lastMissing.temLastChannel = QStringLiteral("Z_9");
    // Index 4 is reported as column 5 and index 13 as column 14. In the column count case the
    // field is absent from the header as well, so its message also shows that the count is checked
    // before any name is looked up.
    const Case cases[] = {
        {"ambiguous any case", header, {mapping(ImportRole::Easting, QStringLiteral(" X "))}, 0,
         QStringLiteral("Mapped field 'X' is ambiguous (columns 3, 7). Select an explicit 1-based column.")},
        {"absent", header, {mapping(ImportRole::Dem, QStringLiteral("Elevation"))}, 0,
         QStringLiteral("Mapped field 'Elevation' is absent from the source.")},
        {"named without name", header, {mapping(ImportRole::Dem, QStringLiteral("  "))}, 0,
         QStringLiteral("A named source mapping requires fieldName or an explicit column.")},
        {"headerless needs column", headerless(3), {mapping(ImportRole::Easting, QStringLiteral("East"))}, 0,
         QStringLiteral("Headerless data requires an explicit 1-based column for 'East'.")},
        {"name against column", header, {mapping(ImportRole::Easting, QStringLiteral("Easting"), 4)}, 0,
         QStringLiteral("Field 'Easting' does not match column 5 ('N').")},
        {"outside", header, {mapping(ImportRole::Easting, QString(), 13)}, 0,
         QStringLiteral("Column 14 is outside the source's 13 columns.")},
        {"column count", header, {mapping(ImportRole::Easting, QStringLiteral("nothing-checked"))}, 12,
         QStringLiteral("Source has 13 columns; expectedColumnCount requires 12.")},
        {"last channel before", header, {lastBefore}, 0, QStringLiteral("Last channel 'Z_2' precedes field 'Z_4'.")},
        {"last channel missing", header, {lastMissing}, 0, QStringLiteral("Mapped field 'Z_9' is absent from the source.")},
    };
    for (const Case& c : cases) {
        // Each case gets a new mapping, as validation may change the one it is given.
        ImportMapping m;
        m.columnMappings = c.mappings;
        m.expectedColumnCount = c.expectedColumns;
        EXPECT_EQ(validate(c.source, m), c.message) << c.name;
    }
}

TEST(ValidateColumnMapping, ResolvesAndRewritesNames)
{
    ImportMapping m;
    m.expectedColumnCount = 5;
    ColumnMapping tem = mapping(ImportRole::TemComponent, QStringLiteral("z_1"));
    // The end of the run is given by index alone. Validation has to fill in the channel name that
    // goes with it, here Z_2 at index 3.
    tem.temLastChannelColumn = 3;
    m.columnMappings = {mapping(ImportRole::LineId, QStringLiteral("line")), mapping(ImportRole::Easting, QString(), 1), tem};
    EXPECT_EQ(validate(headerSource({"Line", "East", "Z_1", "Z_2", "Z_3"}), m), QString());
    EXPECT_EQ(m.columnMappings[0].column, 0);
    // The mapping asked for "line"; afterwards it carries the spelling of the source, so later
    // lookups can match exactly.
    EXPECT_EQ(m.columnMappings[0].fieldName, QStringLiteral("Line"));
    EXPECT_EQ(m.columnMappings[1].fieldName, QStringLiteral("East"));
    EXPECT_EQ(m.columnMappings[2].column, 2);
    EXPECT_EQ(m.columnMappings[2].temLastChannel, QStringLiteral("Z_2"));
    EXPECT_EQ(m.columnLabels.size(), 5);

    // Headerless: an explicit column passes and keeps the configured name.
    ImportMapping h;
    // The second mapping has an index but no name, so it takes the generated one: index 2 becomes
    // "Column 3".
    h.columnMappings = {mapping(ImportRole::Easting, QStringLiteral("East"), 1), mapping(ImportRole::Northing, QString(), 2)};
    EXPECT_EQ(validate(headerless(3), h), QString());
    EXPECT_EQ(h.columnMappings[0].fieldName, QStringLiteral("East"));
    EXPECT_EQ(h.columnMappings[1].fieldName, QStringLiteral("Column 3"));
    EXPECT_TRUE(h.headerLabels.isEmpty());
}

TEST(ValidateSourceColumns, TextSources)
{
    QTemporaryDir dir;
    const QString csv = importtest::writeFile(dir, "a.csv", "Line,E,N\n1,2,3\n");
    const QString headerless = importtest::writeFile(dir, "b.csv", "1,2,3\n4,5,6\n");
    // The second header cell is blank. Its column is named by position so that it can still be
    // chosen.
    const QString blanks = importtest::writeFile(dir, "c.csv", "Line,,N\n1,2,3\n");

    ImportMapping m;
    m.sourcePath = csv;
    QString error;
    std::optional<SourceColumns> s = validateSourceColumns(m, &error);
    ASSERT_TRUE(s) << error.toStdString();
    EXPECT_EQ(s->columnNames, QStringList({"Line", "E", "N"}));
    EXPECT_TRUE(s->hasHeader);

    m.sourcePath = blanks;
    s = validateSourceColumns(m, &error);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->columnNames, QStringList({"Line", "Column 2", "N"}));

    m.sourcePath = headerless;
    m.textHasHeader = false;
    s = validateSourceColumns(m, &error);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->columnNames, QStringList({"Column 1", "Column 2", "Column 3"}));
    EXPECT_FALSE(s->hasHeader);
    // Configured labels replace the generated names only when there is one for each column. Two
    // labels for three columns are refused, since it would be unclear which column has none.
    m.columnLabels = {"a", "b"};
    EXPECT_FALSE(validateSourceColumns(m, &error));
    EXPECT_EQ(error, QStringLiteral("Headerless columnLabels has 2 entries; source has 3 columns."));
    m.columnLabels = {"a", "b", "c"};
    s = validateSourceColumns(m, &error);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->columnNames, QStringList({"a", "b", "c"}));

    m.sourcePath = dir.filePath("missing.csv");
    EXPECT_FALSE(validateSourceColumns(m, &error));
    EXPECT_EQ(error, QStringLiteral("Failed to open %1").arg(m.sourcePath));

    m.sourcePath = importtest::writeFile(dir, "empty.csv", "\n\n");
    // The three labels left from the case above are removed, so only the empty source itself can
    // be the reason for the failure.
    m.columnLabels.clear();
    EXPECT_FALSE(validateSourceColumns(m, &error));
    EXPECT_EQ(error, QStringLiteral("Source contains no columns: %1").arg(m.sourcePath));
}

TEST(ValidateSourceColumns, HeaderFileNamesReplaceTheText)
{
    // The header file lists 12 names, one per line, while the first data file has 11 columns: "A"
    // plus A2 to A11. The second data file adds A12, so the counts agree and the names F1 to F12
    // take the place of the labels in the text.
    QTemporaryDir dir;
    QByteArray names;
    for (int i = 1; i <= 12; ++i)
        names += "F" + QByteArray::number(i) + "\n";
    const QString hdr = importtest::writeFile(dir, "fields.hdr", names);
    QByteArray header = "A";
    for (int i = 2; i <= 11; ++i)
        header += ",A" + QByteArray::number(i);
    ImportMapping m;
    m.sourcePath = importtest::writeFile(dir, "data.csv", header + "\n" + QByteArray("1,").repeated(10) + "1\n");
    m.defnPath = hdr;
    QString error;
    EXPECT_FALSE(validateSourceColumns(m, &error));
    EXPECT_EQ(error, QStringLiteral("Header has 12 fields; source has 11 columns."));

    m.sourcePath = importtest::writeFile(dir, "data12.csv", header + ",A12\n" + QByteArray("1,").repeated(11) + "1\n");
    const std::optional<SourceColumns> s = validateSourceColumns(m, &error);
    ASSERT_TRUE(s) << error.toStdString();
    EXPECT_EQ(s->columnNames.first(), QStringLiteral("F1"));
    EXPECT_EQ(s->columnNames.last(), QStringLiteral("F12"));

    QString namesError;
    EXPECT_TRUE(readDefinitionFieldNames(dir.filePath("nope.hdr"), &namesError).isEmpty());
    // The message goes on with a reason after the colon, so only its fixed start is compared.
    EXPECT_TRUE(namesError.startsWith(QStringLiteral("Cannot read header %1: ").arg(dir.filePath("nope.hdr"))));
}

TEST(ValidateSourceColumns, GeosoftDatabasesThroughTheReader)
{
    ImportMapping m;
    // No such file is needed, because the fake reader answers for it. The suffix in capitals shows
    // that the database type is recognised in any letter case.
    m.sourcePath = QStringLiteral("/data/survey.GDB");
    QString error;
    // Without a reader argument the call depends on the Geosoft runtime and has to pass on the
    // runtime's own explanation.
    EXPECT_FALSE(validateSourceColumns(m, &error));
    EXPECT_EQ(error, datareaders::geosoftRuntimeUnavailableText());

    testsupport::FakeDatasetReader reader;
    reader.addChannel("X");
    reader.addChannel("Y");
    reader.addChannel("EM");
    reader.addLine("L10");
    const std::optional<SourceColumns> s = validateSourceColumns(m, &error, &reader);
    ASSERT_TRUE(s);
    // The line name is no channel of the database. It is put before the channels as a column of
    // its own, so channel X has index 1.
    EXPECT_EQ(s->columnNames, QStringList({"LINE", "X", "Y", "EM"}));
    EXPECT_EQ(s->headerLabels, s->columnNames);
    reader.inspectError = QStringLiteral("Failed while inspecting Geosoft database via GX API: damaged");
    EXPECT_FALSE(validateSourceColumns(m, &error, &reader));
    EXPECT_EQ(error, reader.inspectError);
}

TEST(ChannelRuns, FindAndTruncate)
{
    // A run goes on while the base name stays the same and the numbers follow one another, so the
    // step from Z_3 to Z_5 ends it. Numbers with a suffix may jump, as from Z4ms to Z9ms. A name
    // without a number forms a run of one, and a start outside the list gives no run at all.
    EXPECT_EQ(findChannelRun(0, {"Z_1", "Z_2", "Z_3", "Z_5"}), QList<int>({0, 1, 2}));
    EXPECT_EQ(findChannelRun(0, {"Z3ms", "Z4ms", "Z9ms", "X"}), QList<int>({0, 1, 2}));
    EXPECT_EQ(findChannelRun(1, {"E", "z_1", "Z_2", "X_3"}), QList<int>({1, 2}));
    EXPECT_EQ(findChannelRun(0, {"Gamma", "Z_1"}), QList<int>({0}));
    EXPECT_EQ(findChannelRun(4, {"Z_1"}), QList<int>());
    EXPECT_EQ(findChannelRun(-1, {"Z_1"}), QList<int>());
    EXPECT_EQ(findChannelRun(0, {"Z[1]", "Z[2]", "Z_3"}), QList<int>({0, 1, 2}));  // styles may mix

    QList<int> run;
    for (int c = 10; c <= 29; ++c)
        run << c;
    const QList<int> whole = run;
    QList<int> cut = run;
    truncateChannelRun(cut, 14);
    EXPECT_EQ(cut, QList<int>({10, 11, 12, 13, 14}));
    // A last column that is not in the run leaves it whole: 9 lies before it, 40 after it, and -1
    // is no column.
    for (int last : {9, 40, -1}) {
        QList<int> same = run;
        truncateChannelRun(same, last);
        EXPECT_EQ(same, whole) << last;
    }
    EXPECT_EQ(syntheticColumnLabel(7), QStringLiteral("__qir_colidx:7"));
}
