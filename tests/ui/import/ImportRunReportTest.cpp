/*
 * Checks how a list of import warnings becomes one summary sentence and a detail text, in both
 * count styles, with the cut after ten entries and the merging of repeats.
 */
#include "ui/import/ImportRunReport.h"

#include <gtest/gtest.h>

namespace {

// Numbering makes the entries all different, so none of them merge and the line counts below stay
// predictable.
QStringList numberedWarnings(int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out.append(QStringLiteral("w%1").arg(i));
    return out;
}

}  // namespace

TEST(ImportWarningNote, CountsShowsTenAndSaysWhenMoreWereLeftOut)
{
    using ui::WarningCount;
    // With 12 warnings the detail holds w1 to w10 plus the closing note, hence 11 lines. At 150
    // the WithShown style writes "100+", while CountOnly gives the exact number.
    const struct {
        int count;
        WarningCount style;
        const char* informative;
        int detailLines;
        bool more;
    } cases[] = {
        {0, WarningCount::WithShown, "", 0, false},
        {1, WarningCount::WithShown, "1 warnings were recorded during import (showing first 1).", 1, false},
        {10, WarningCount::WithShown, "10 warnings were recorded during import (showing first 10).", 10, false},
        {12, WarningCount::WithShown, "12 warnings were recorded during import (showing first 10).", 11, true},
        {99, WarningCount::WithShown, "99 warnings were recorded during import (showing first 10).", 11, true},
        {150, WarningCount::WithShown, "100+ warnings were recorded during import (showing first 10).", 11, true},
        // The new-project start gives the plain count.
        {0, WarningCount::CountOnly, "", 0, false},
        {12, WarningCount::CountOnly, "12 warnings were recorded during import.", 11, true},
        {150, WarningCount::CountOnly, "150 warnings were recorded during import.", 11, true},
    };
    for (const auto& c : cases) {
        const ui::ImportWarningNote note = ui::importWarningNote(numberedWarnings(c.count), c.style);
        EXPECT_EQ(note.informative, QString::fromLatin1(c.informative)) << c.count;
        // Splitting an empty string yields one empty entry, so no detail has to be mapped to no
        // lines by hand.
        const QStringList lines = note.detail.isEmpty() ? QStringList() : note.detail.split(u'\n');
        EXPECT_EQ(lines.size(), c.detailLines) << c.count;
        // first() must not be called on an empty list, which is what zero warnings give.
        if (c.count > 0) {
            EXPECT_EQ(lines.first(), QStringLiteral("w1"));
        }
        EXPECT_EQ(!lines.isEmpty() && lines.last() == QLatin1String("...additional warnings not shown."), c.more)
            << c.count;
    }
}

TEST(ImportWarningNote, AWarningRepeatedEveryRowIsOneLineWithItsCount)
{
    QStringList warnings{QStringLiteral("first")};
    for (int i = 0; i < 38; ++i)
        warnings.append(QStringLiteral("TEM times missing; channels kept unscaled"));
    warnings.append(QStringLiteral("last"));
    const ui::ImportWarningNote note = ui::importWarningNote(warnings, ui::WarningCount::WithShown);
    // The sentence counts raw warnings, 1 + 38 + 1 = 40, while the detail merges them into three
    // lines. Three is below the limit of ten, so no closing note follows.
    EXPECT_EQ(note.informative, QStringLiteral("40 warnings were recorded during import (showing first 10)."));
    EXPECT_EQ(note.detail, QStringLiteral("first\nTEM times missing; channels kept unscaled (38 times)\nlast"));
}
