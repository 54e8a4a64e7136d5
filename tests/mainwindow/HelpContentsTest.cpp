/*
 * Checks the help table and the text built around it: the grouping and size of its rows, the
 * search over them, the lines of the about box and the turning of cell marks into plain and rich
 * text. The table tests share helpContentsRows(), so adding or moving a row means updating the
 * totals and fixed indexes here.
 */
#include "mainwindow/HelpContents.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(HelpContents, TableOfInteractions)
{
    const auto& rows = mainwindow::helpContentsRows();
    ASSERT_EQ(rows.size(), 177);
    QStringList sections;
    QList<int> counts;
    for (const auto& row : rows) {
        const QString section = QString::fromUtf8(row.section);
        // A section starts where the name differs from the row before; a name already seen at that
        // point means its rows were split.
        if (sections.isEmpty() || sections.last() != section) {
            EXPECT_FALSE(sections.contains(section)) << "rows of one section stay together: " << row.section;
            sections.append(section);
            counts.append(0);
        }
        ++counts.last();
        EXPECT_FALSE(QString::fromUtf8(row.action).trimmed().isEmpty()) << row.interaction;
        EXPECT_FALSE(QString::fromUtf8(row.interaction).contains(QLatin1String(".exe"))) << row.interaction;
    }
    // The counts follow table order and add up to 177. The first twelve make 129, so rows[129]
    // opens the thirteenth section, while rows[167] and rows[174] close the sixteenth and
    // seventeenth.
    EXPECT_EQ(counts, (QList<int>{28, 7, 5, 12, 3, 4, 14, 5, 5, 14, 26, 6, 18, 7, 3, 11, 7, 1, 1}));
    EXPECT_EQ(QString::fromUtf8(rows[129].interaction), "`tessaron`");
    EXPECT_EQ(QString::fromUtf8(rows[167].interaction), "Station decimation factor");
    EXPECT_EQ(QString::fromUtf8(rows[174].interaction), "Section Display data type");
    EXPECT_EQ(QString::fromUtf8(rows[4].action), "Open the Help Contents.");
}

TEST(HelpContents, SearchLooksInEveryCellIgnoringCase)
{
    const auto& rows = mainwindow::helpContentsRows();
    auto count = [&rows](const QString& text) {
        int n = 0;
        for (const auto& row : rows)
            n += mainwindow::helpRowMatches(row, text) ? 1 : 0;
        return n;
    };
    // Blank text filters nothing, so the whole table matches.
    EXPECT_EQ(count("   "), 177);
    EXPECT_EQ(count("EXAGGERATION"), 1) << "a word only in an Action text";
    EXPECT_EQ(count("Quorrel"), count("quorrel"));
    EXPECT_EQ(count("no such words here"), 0);
}

// Empty and "unknown" values give no line, and a tag equal to the commit apart from case is
// dropped, as with ABC1234 and abc1234.
TEST(HelpContents, AboutLines)
{
    const struct {
        QString commit, tag, built;
        QStringList tail;
    } cases[] = {
        {"9fc4896", "v4.1.14", "2026-12-11T04:18:44Z", {"Commit 9fc4896", "v4.1.14", "Built 2026-12-11T04:18:44Z"}},
        {"unknown", "v4.1.14", "", {"v4.1.14"}},
        {"ABC1234", "abc1234", "unknown", {"Commit ABC1234"}},
        {"", "", "", {}},
    };
    for (const auto& c : cases) {
        const QStringList lines = mainwindow::aboutBoxLines("4.1.14.19", c.commit, c.tag, c.built);
        EXPECT_EQ(lines.first(), "<b>Tessaron 4.1.14.19</b>");
        // The tail starts after the title and one further line.
        EXPECT_EQ(lines.mid(2), c.tail) << c.commit.toStdString();
    }
}

}  // namespace

namespace {

// Marks count only in pairs with text between them: a lone ** or backtick and an empty pair stay
// as typed. Backticks inside bold are kept too. Escaping applies to the rich text alone, so <
// stays < in the plain one.
TEST(HelpContents, CellMarksBecomeTextAndEscapedRichText)
{
    const struct {
        const char* marked;
        const char* plain;
        const char* html;
    } cases[] = {
        {"Floating-view **Drag to dock** grip", "Floating-view Drag to dock grip", "Floating-view <b>Drag to dock</b> grip"},
        {"`tessaron --import-json <file>`", "tessaron --import-json <file>", "<code>tessaron --import-json &lt;file&gt;</code>"},
        {"+ Component / remove component", "+ Component / remove component", "+ Component / remove component"},
        {"a ** b and `c", "a ** b and `c", "a ** b and `c"},
        {"**`x`** & ``", "`x` & ``", "<b>`x`</b> &amp; ``"},
    };
    for (const auto& c : cases) {
        const mainwindow::HelpCellText text = mainwindow::helpCellText(QString::fromUtf8(c.marked));
        EXPECT_EQ(text.plain, QString::fromUtf8(c.plain)) << c.marked;
        EXPECT_EQ(text.html, QString::fromUtf8(c.html)) << c.marked;
    }
}

}  // namespace
