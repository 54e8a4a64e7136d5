/*
 * Holds the line plot's stored JSON to a fixed form and checks how the reader copes with odd
 * input. The writer and reader are run against each other first, then the reader alone gets
 * damaged channels and documents. A bad detail inside a usable document falls back to a default,
 * whereas a document without usable rows is refused and leaves the caller's values alone. Palette
 * colours and source keys come last, because those defaults rest on them.
 */
#include "views/lineplot/LinePlotConfiguration.h"

#include <gtest/gtest.h>

namespace {

// The keys are in alphabetical order without blanks, as Qt writes a compact JSON object.
// Reordering them here would break the byte comparison.
const QString kExample = QStringLiteral(
    R"({"activeRow":0,"rows":[{"channels":[{"axis":"left","colour":"#1f77b4","name":"core:easting","source":"core"},)"
    R"({"axis":"right","colour":"#d62728","name":"core:dem","source":"core"}],"showLegend":true}]})");

TEST(LinePlotConfiguration, TheStoredExampleReadsAndWritesBackByteForByte)
{
    QList<LinePlotRow> rows;
    // Starting at -1 shows that the 0 expected below was really written by the parser.
    int active = -1;
    ASSERT_TRUE(parseLinePlotConfiguration(kExample, &rows, &active));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(active, 0);
    EXPECT_TRUE(rows[0].showLegend);
    ASSERT_EQ(rows[0].channels.size(), 2);
    EXPECT_EQ(rows[0].channels[0],
              (LinePlotChannel{int(LinePlotFieldSource::Core), "core:easting", QColor("#1f77b4"), false}));
    EXPECT_EQ(rows[0].channels[1], (LinePlotChannel{int(LinePlotFieldSource::Core), "core:dem", QColor("#d62728"), true}));
    EXPECT_EQ(linePlotConfigurationJson(rows, active), kExample);
}

TEST(LinePlotConfiguration, RowsFieldsAndActiveRowRoundTrip)
{
    // The blanks around TxHeight must survive because field names are not trimmed. The quotes in
    // the last name need escaping, and the middle row has no channels at all.
    const QList<LinePlotRow> rows = {
        {{{int(LinePlotFieldSource::Aux), QStringLiteral(" TxHeight "), QColor("#123456"), false},
          {int(LinePlotFieldSource::Tau), QStringLiteral("Tau CH03-CH10 Z"), QColor("#abcdef"), true}},
         false},
        {{}, true},
        {{{int(LinePlotFieldSource::Digitised), QStringLiteral("Basement \"A\""), QColor("#ff7f0e"), false}}, true},
    };
    const QString json = linePlotConfigurationJson(rows, 2);
    QList<LinePlotRow> read;
    int active = 0;
    ASSERT_TRUE(parseLinePlotConfiguration(json, &read, &active));
    EXPECT_EQ(read, rows);
    EXPECT_EQ(active, 2);
    // Writing what was read gives the same text, so repeated loading and saving does not alter the
    // setting.
    EXPECT_EQ(linePlotConfigurationJson(read, active), json);
}

TEST(LinePlotConfiguration, OddStoredTextsReadSafely)
{
    // Wraps the text as the channel list of a single row; several channels can be passed,
    // separated by commas.
    const auto channel = [](const char* fields) {
        return QStringLiteral(R"({"rows":[{"channels":[%1]}]})").arg(QString::fromUtf8(fields));
    };
    // Source keys are trimmed and read in any case, but the axis must be exactly "right" or the
    // channel stays on the left. A missing or empty colour comes from the palette by position: the
    // third channel, index 2, gets #2ca02c. An entry that is no object still takes its place as a
    // default channel.
    const struct {
        const char* name;
        QString text;
        int channelIndex;  // which channel of row 0 to check
        int source;
        bool right;
        QColor colour;
    } channelCases[] = {
        {"TAU in capitals", channel(R"({"source":" TAU "})"), 0, int(LinePlotFieldSource::Tau), false, QColor("#1f77b4")},
        {"source as a number", channel(R"({"source":3})"), 0, int(LinePlotFieldSource::Aux), false, QColor("#1f77b4")},
        {"unknown source", channel(R"({"source":"grid"})"), 0, int(LinePlotFieldSource::Aux), false, QColor("#1f77b4")},
        {"axis with a blank", channel(R"({"axis":" right"})"), 0, int(LinePlotFieldSource::Aux), false, QColor("#1f77b4")},
        {"axis capitalised", channel(R"({"axis":"Right"})"), 0, int(LinePlotFieldSource::Aux), false, QColor("#1f77b4")},
        {"axis right", channel(R"({"axis":"right","source":"digitised"})"), 0, int(LinePlotFieldSource::Digitised), true,
         QColor("#1f77b4")},
        {"colour name", channel(R"({"colour":"red"})"), 0, int(LinePlotFieldSource::Aux), false, QColor("#ff0000")},
        {"empty third colour", channel(R"({},{},{"colour":""})"), 2, int(LinePlotFieldSource::Aux), false, QColor("#2ca02c")},
        {"channel not an object", channel(R"(7,"x")"), 1, int(LinePlotFieldSource::Aux), false, QColor("#d62728")},
    };
    for (const auto& c : channelCases) {
        QList<LinePlotRow> rows;
        int active = 0;
        ASSERT_TRUE(parseLinePlotConfiguration(c.text, &rows, &active)) << c.name;
        // Stops before the index below could run past the list.
        ASSERT_GT(rows[0].channels.size(), c.channelIndex) << c.name;
        const LinePlotChannel& ch = rows[0].channels[c.channelIndex];
        EXPECT_EQ(ch.source, c.source) << c.name;
        EXPECT_EQ(ch.rightAxis, c.right) << c.name;
        EXPECT_EQ(ch.colour.name(), c.colour.name()) << c.name;
        EXPECT_TRUE(ch.name.isEmpty()) << c.name;
    }

    QString tenRows = QStringLiteral(R"({"activeRow":9,"rows":[)");
    for (int i = 0; i < 10; ++i)
        tenRows += QStringLiteral(R"({"channels":[{"name":"R%1"}]},)").arg(i + 1);
    // Removes the comma after the last row, which would make the JSON invalid.
    tenRows.chop(1);
    tenRows += QStringLiteral("]}");
    // The active row is clamped to the rows that were read: 5 of 2 gives 1, and -1 gives 0. A
    // fraction or a text counts as 0. Of ten rows eight are kept, so an active row of 9 becomes 7.
    const struct {
        const char* name;
        QString text;
        bool ok;
        int rows;
        int active;
    } documentCases[] = {
        {"blank", QStringLiteral("   "), false, 0, 0},
        {"array", QStringLiteral("[1,2]"), false, 0, 0},
        {"empty object", QStringLiteral("{}"), false, 0, 0},
        {"no rows", QStringLiteral(R"({"rows":[]})"), false, 0, 0},
        {"rows not an array", QStringLiteral(R"({"rows":{}})"), false, 0, 0},
        {"broken JSON", QStringLiteral(R"({"rows":[{})"), false, 0, 0},
        {"active 5 of 2", QStringLiteral(R"({"activeRow":5,"rows":[{},{}]})"), true, 2, 1},
        {"active -1", QStringLiteral(R"({"activeRow":-1,"rows":[{},{}]})"), true, 2, 0},
        {"active 1.5", QStringLiteral(R"({"activeRow":1.5,"rows":[{},{}]})"), true, 2, 0},
        {"active as text", QStringLiteral(R"({"activeRow":"1","rows":[{},{}]})"), true, 2, 0},
        {"ten rows", tenRows, true, 8, 7},
        {"a number as a row", QStringLiteral(R"({"rows":[4,{"showLegend":true}]})"), true, 2, 0},
    };
    for (const auto& c : documentCases) {
        // One row and the value 42 stand in the outputs beforehand, so a failed parse that touched
        // them would show.
        QList<LinePlotRow> rows = {LinePlotRow{{}, true}};
        int active = 42;
        EXPECT_EQ(parseLinePlotConfiguration(c.text, &rows, &active), c.ok) << c.name;
        if (!c.ok) {  // unchanged
            EXPECT_EQ(rows.size(), 1) << c.name;
            EXPECT_EQ(active, 42) << c.name;
            continue;
        }
        EXPECT_EQ(rows.size(), c.rows) << c.name;
        EXPECT_EQ(active, c.active) << c.name;
    }
    // The active row may be null when the caller does not need it. R8 at the end shows that the
    // first eight rows are the ones kept.
    QList<LinePlotRow> rows;
    ASSERT_TRUE(parseLinePlotConfiguration(tenRows, &rows, nullptr));
    EXPECT_EQ(rows.last().channels.first().name, QStringLiteral("R8"));
    ASSERT_TRUE(parseLinePlotConfiguration(QStringLiteral(R"({"rows":[4,{"showLegend":true}]})"), &rows, nullptr));
    // The number 4 becomes a default row instead of being skipped, so the rows after it keep their
    // index. The eight rows from the previous call are replaced, not added to.
    EXPECT_EQ(rows[0], LinePlotRow{});
    EXPECT_TRUE(rows[1].showLegend);
}

TEST(LinePlotConfiguration, PaletteAndSourceKeys)
{
    EXPECT_EQ(linePlotPaletteColour(0).name(), QStringLiteral("#1f77b4"));
    EXPECT_EQ(linePlotPaletteColour(3).name(), QStringLiteral("#ff7f0e"));
    // Index 10 gives the colour of index 0 again, and a negative index gives the first colour.
    EXPECT_EQ(linePlotPaletteColour(10).name(), QStringLiteral("#1f77b4"));
    EXPECT_EQ(linePlotPaletteColour(-4).name(), QStringLiteral("#1f77b4"));
    EXPECT_EQ(linePlotFieldSourceKey(2), QStringLiteral("digitised"));
    // An unknown source is written as "aux", the same fallback the reader uses.
    EXPECT_EQ(linePlotFieldSourceKey(9), QStringLiteral("aux"));
}

}  // namespace
