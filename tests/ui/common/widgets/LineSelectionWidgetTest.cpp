/*
 * Tests a widget that splits survey lines between an available and a selected list, with text and
 * direction filters applied to both. Each test feeds lines and selected ids through setLines(),
 * then changes filters or moves entries and reads back list texts, labels and ids. The point that
 * runs through them is the difference between what is shown and what is selected: a filter hides
 * selected lines without deselecting them, and the buttons act only on shown entries. The child
 * widgets are looked up by object name, so renaming one in the widget breaks these tests.
 */
#include "../QtPrinters.h"

#include "common/Screenshot.h"
#include "ui/common/widgets/LineSelectionWidget.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"
#include "common/ListTexts.h"

namespace {

using core::kNaN;

using ui::LineSelectionEntry;
using ui::LineSelectionFilterState;

// These pointers are borrowed from the widget under test and must not be used after it is gone.
struct LineParts {
    QLineEdit* filter;
    QListWidget* available;
    QListWidget* selected;
    QLabel* availableLabel;
    QLabel* selectedLabel;
    QWidget* azimuthRow;
};

LineParts partsOf(ui::LineSelectionWidget& widget)
{
    // The row is reached as the parent of the lineAzimuthFrom field. If that field is not found,
    // azimuthRow becomes null, which the azimuth row test asserts against before using it.
    auto* from = widget.findChild<QWidget*>(QStringLiteral("lineAzimuthFrom"));
    return {widget.findChild<QLineEdit*>(),
            widget.findChild<QListWidget*>(QStringLiteral("lineSelectionAvailableList")),
            widget.findChild<QListWidget*>(QStringLiteral("lineSelectionSelectedList")),
            widget.findChild<QLabel*>(QStringLiteral("lineSelectionAvailableLabel")),
            widget.findChild<QLabel*>(QStringLiteral("lineSelectionSelectedLabel")),
            from ? from->parentWidget() : nullptr};
}

using testsupport::texts;

void highlightTexts(QListWidget* list, const QStringList& itemTexts)
{
    // The old highlight is dropped first, so afterwards exactly the named items are highlighted. A
    // text that matches no item is passed over silently.
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i) {
        if (itemTexts.contains(list->item(i)->text()))
            list->item(i)->setSelected(true);
    }
}

// The two angles matter only when the index is Range; the defaults then cover the full circle.
LineSelectionFilterState directionFilter(int index, double from = 0.0, double to = 360.0)
{
    LineSelectionFilterState state;
    state.directionIndex = index;
    state.azimuthFrom = from;
    state.azimuthTo = to;
    return state;
}

// Sets only the two axis boxes and leaves the direction and text as a new state has them.
LineSelectionFilterState boxes(bool eastWest, bool northSouth)
{
    LineSelectionFilterState state;
    state.eastWest = eastWest;
    state.northSouth = northSouth;
    return state;
}

// The values are the positions of the entries in the direction combo box, so their order must
// match it.
enum { Any = 0, East, West, North, South, Range };

TEST(LineSelectionWidget, DirectionFilters)
{
    // Angles are wrapped to a full circle first: -90 counts as 270 and passes West, and -237
    // becomes 123, inside 100 to 130. The diagonals 45 and 135 belong to North and South, so East
    // begins just above 45. A range whose start exceeds its end runs through north: 300 to 60
    // takes 359 and 0 but not 61. Equal ends select a single direction, so 360 to 360 takes 0 and
    // 360 but not 0.5. With both boxes ticked either axis will do, yet an azimuth that is not
    // finite fails every active filter here.
    const struct {
        double azimuth;
        LineSelectionFilterState filter;
        bool passes;
    } cases[] = {
        {60, directionFilter(East), true},
        {240, directionFilter(West), true},
        {10, directionFilter(North), true},
        {350, directionFilter(North), true},
        {170, directionFilter(South), true},
        {-90, directionFilter(West), true},
        {-90, directionFilter(East), false},
        {45, directionFilter(North), true},
        {45, directionFilter(East), false},
        {46, directionFilter(East), true},
        {135, directionFilter(South), true},
        {135, directionFilter(East), false},
        {60, boxes(true, false), true},
        {10, boxes(true, false), false},
        {10, boxes(false, true), true},
        {60, boxes(false, true), false},
        {60, boxes(true, true), true},
        {10, boxes(true, true), true},
        {kNaN, boxes(true, true), false},
        {kNaN, directionFilter(East), false},
        {kNaN, boxes(false, true), false},
        {kNaN, directionFilter(Range), false},
        {std::numeric_limits<double>::infinity(), directionFilter(North), false},
        {300, directionFilter(Range, 300, 60), true},
        {359, directionFilter(Range, 300, 60), true},
        {0, directionFilter(Range, 300, 60), true},
        {60, directionFilter(Range, 300, 60), true},
        {61, directionFilter(Range, 300, 60), false},
        {299, directionFilter(Range, 300, 60), false},
        {123, directionFilter(Range, 0, 360), true},
        {-237, directionFilter(Range, 100, 130), true},
        {0, directionFilter(Range, 360, 360), true},
        {360, directionFilter(Range, 360, 360), true},
        {0.5, directionFilter(Range, 360, 360), false},
        {359, directionFilter(Range, 360, 360), false},
    };
    ui::LineSelectionWidget widget;
    const LineParts parts = partsOf(widget);
    for (const auto& c : cases) {
        // The filter is set before the lines, so setLines() has to apply the filter already in
        // force to the new lines.
        widget.setFilterState(c.filter);
        widget.setLines({{0, QStringLiteral("L100"), {}, c.azimuth}}, {});
        // There is only one line, so a count of 1 means it passed and 0 means it was hidden.
        EXPECT_EQ(parts.available->count() == 1, c.passes)
            << "azimuth " << c.azimuth << " direction " << c.filter.directionIndex << " E-W "
            << c.filter.eastWest << " N-S " << c.filter.northSouth;
    }
}

TEST(LineSelectionWidget, LineTextsAndTextFilter)
{
    ui::LineSelectionWidget widget;
    const LineParts parts = partsOf(widget);
    // Five lines go in and four come out: the one with a blank id is dropped. A blank display text
    // falls back to the id, as for L100, and NaN is shown as n/a. The azimuth is printed as given,
    // to one decimal, so -90 is not turned into 270 as it is for filtering.
    widget.setLines({{0, QStringLiteral("L100"), QStringLiteral("  "), kNaN},
                     {1, QStringLiteral("L1"), {}, 90.0},
                     {2, QStringLiteral("T5"), QStringLiteral("Tie L1"), -90.0},
                     {3, QStringLiteral("L200"), {}, 180.25},
                     {4, QStringLiteral("   "), QStringLiteral("blank id"), 0.0}},
                    {});
    EXPECT_EQ(texts(parts.available),
              QStringList({"L1 (Az 90.0°)", "L100 (Az n/a)", "L200 (Az 180.3°)", "Tie L1 (Az -90.0°)"}));
    // The item keeps the bare id in its user role, because the visible text also carries the
    // azimuth.
    EXPECT_EQ(parts.available->item(1)->data(Qt::UserRole).toString(), QStringLiteral("L100"));
    EXPECT_EQ(parts.available->item(1)->toolTip(), QStringLiteral("L100 (Az n/a)"));

    // The filter is trimmed, ignores case and matches anywhere in the text: l1 finds L1, L100 and
    // Tie L1, but not L200.
    parts.filter->setText(QStringLiteral(" l1 "));
    EXPECT_EQ(texts(parts.available), QStringList({"L1 (Az 90.0°)", "L100 (Az n/a)", "Tie L1 (Az -90.0°)"}));
    // The star is taken literally; as a wildcard it would have matched several lines.
    parts.filter->setText(QStringLiteral("L*"));
    EXPECT_EQ(parts.available->count(), 0);
}

TEST(LineSelectionWidget, ListsAreSortedLocaleAware)
{
    ui::LineSelectionWidget widget;
    const LineParts parts = partsOf(widget);
    QList<LineSelectionEntry> lines;
    const QStringList ids = {"b20", "A10", "a2", "Ä5", "c1", "B3", "_x"};
    for (int i = 0; i < ids.size(); ++i)
        lines.append({i, ids.at(i), {}, 0.0});
    widget.setLines(lines, {"B3", "c1", "A10"});
    for (const QListWidget* list : {parts.available, parts.selected}) {
        const QStringList shown = texts(list);
        // Only neighbours are compared, through the same locale-aware function, because the exact
        // order of names such as Ä5 and _x depends on the machine's locale.
        for (qsizetype i = 1; i < shown.size(); ++i)
            EXPECT_LE(QString::localeAwareCompare(shown.at(i - 1), shown.at(i)), 0) << shown.at(i).toStdString();
    }
    EXPECT_EQ(parts.selected->count(), 3);
}

// Ten lines, four selected; the filter "L10" shows two available and one selected line.
class FilteredSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        QList<LineSelectionEntry> lines;
        for (const char* id : {"L100", "L101", "L102", "L200", "L201", "L202", "L300", "L301", "T1", "T2"})
            lines.append({int(lines.size()), QString::fromLatin1(id), {}, 0.0});
        // The ids are trimmed, so L100 is found despite its spaces, while Z999 and the empty id
        // match no line. That leaves four lines selected and six available.
        widget.setLines(lines, {" L100 ", "L200", "L201", "T1", "Z999", ""});
        parts.filter->setText(QStringLiteral("L10"));
    }

    ui::LineSelectionWidget widget;
    // Members are initialised in the order they are declared, so the widget must stay above the
    // parts taken from it.
    LineParts parts = partsOf(widget);
};

TEST_F(FilteredSelection, LabelsCountShownAgainstTotals)
{
    // Of the six available lines, L101 and L102 contain L10; of the four selected, only L100 does.
    // Without a filter the label gives just the total.
    EXPECT_EQ(parts.availableLabel->text(), QStringLiteral("Available lines (2 of 6 filtered)"));
    EXPECT_EQ(parts.selectedLabel->text(), QStringLiteral("Selected lines (1 of 4 filtered)"));
    parts.filter->clear();
    EXPECT_EQ(parts.availableLabel->text(), QStringLiteral("Available lines (6)"));
    EXPECT_EQ(parts.selectedLabel->text(), QStringLiteral("Selected lines (4)"));
}

TEST_F(FilteredSelection, HiddenSelectedLinesStaySelected)
{
    // selectedLineIds() reports only the selected lines that the filter lets through, while
    // allSelectedLineIds() ignores the filter.
    EXPECT_EQ(widget.selectedLineIds(), QStringList("L100"));
    EXPECT_TRUE(widget.hasSelection());
    ASSERT_EQ(widget.selectedLines().size(), 1);
    EXPECT_EQ(widget.selectedLines().first().index, 0);
    // Every selected line, in the order given, unknown ids left out.
    EXPECT_EQ(widget.allSelectedLineIds(), QStringList({"L100", "L200", "L201", "T1"}));

    // L3 matches only L300 and L301, neither of them selected, so hasSelection() is false although
    // four lines are still selected.
    parts.filter->setText(QStringLiteral("L3"));
    EXPECT_FALSE(widget.hasSelection());
    EXPECT_EQ(widget.allSelectedLineIds().size(), 4);
}

TEST_F(FilteredSelection, ClearAndAllActOnShownLinesOnly)
{
    QSignalSpy spy(&widget, &ui::LineSelectionWidget::selectionChanged);
    // Only L100 is shown in the selected list, so Clear removes that one and the three hidden
    // lines stay selected.
    widget.findChild<QPushButton*>(QStringLiteral("lineSelectionClear"))->click();
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(parts.selected->count(), 0);
    parts.filter->clear();
    EXPECT_EQ(widget.selectedLineIds(), QStringList({"L200", "L201", "T1"}));

    // The filter T leaves T2 as the only available line shown, so Add All moves it alone and puts
    // it after the ids already selected.
    parts.filter->setText(QStringLiteral("T"));
    widget.findChild<QPushButton*>(QStringLiteral("lineSelectionAddAll"))->click();
    EXPECT_EQ(widget.allSelectedLineIds(), QStringList({"L200", "L201", "T1", "T2"}));
}

TEST(LineSelectionWidget, MovesBetweenLists)
{
    ui::LineSelectionWidget widget;
    const LineParts parts = partsOf(widget);
    // Two lines share the id L2 but differ in text and azimuth, to show what happens with
    // duplicate ids.
    widget.setLines({{0, "L1", {}, 0.0}, {1, "L2", {}, 0.0}, {2, "L3", {}, 0.0}, {3, "L2", "L2 again", 5.0}}, {});
    QSignalSpy spy(&widget, &ui::LineSelectionWidget::selectionChanged);

    highlightTexts(parts.available, {"L1 (Az 0.0°)", "L2 (Az 0.0°)"});
    widget.handleAdd();
    EXPECT_EQ(spy.size(), 1);
    // Both lines with the id "L2" move: selection is by id.
    EXPECT_EQ(texts(parts.selected), QStringList({"L1 (Az 0.0°)", "L2 (Az 0.0°)", "L2 again (Az 5.0°)"}));
    // Ids are listed once each, so there are two, whereas selectedLines() returns one entry per
    // line and gives three.
    EXPECT_EQ(widget.selectedLineIds(), QStringList({"L1", "L2"}));
    EXPECT_EQ(widget.selectedLines().size(), 3);

    parts.selected->setCurrentRow(1);
    EXPECT_EQ(widget.currentSelectedLineId(), QStringLiteral("L2"));
    // selectionChanged covers a new current item as well as moved lines, so the count rises
    // although nothing was moved.
    EXPECT_EQ(spy.size(), 2);  // the current item changed

    highlightTexts(parts.selected, {"L1 (Az 0.0°)"});
    widget.findChild<QPushButton*>(QStringLiteral("lineSelectionRemove"))->click();
    EXPECT_EQ(widget.selectedLineIds(), QStringList("L2"));
    // Removing a line leaves no current item, even though the line that was current, L2, is still
    // selected.
    EXPECT_TRUE(widget.currentSelectedLineId().isEmpty());

    // A double-click on an available line adds it.
    widget.show();
    // The item rectangle used below is only reliable once the window is exposed and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // L1 has returned to the available list beside L3, so row 1 is L3. The rectangle is in
    // viewport coordinates, which is why the clicks go to the viewport and not to the list.
    const QRect rect = parts.available->visualItemRect(parts.available->item(1));
    QTest::mouseClick(parts.available->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(parts.available->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(widget.selectedLineIds(), QStringList({"L2", "L3"}));

    // Nothing highlighted: nothing moves, the lists still refresh.
    parts.available->clearSelection();
    // The clicks above may have emitted any number of signals, so only the increase is checked.
    const int before = spy.size();
    widget.handleAdd();
    EXPECT_EQ(spy.size(), before + 1);
    EXPECT_EQ(widget.selectedLineIds(), QStringList({"L2", "L3"}));
}

TEST(LineSelectionWidget, FilterStateRoundTripAndAzimuthRow)
{
    ui::LineSelectionWidget widget;
    const LineParts parts = partsOf(widget);
    ASSERT_TRUE(parts.azimuthRow);
    // The widget is never shown in this test, so isVisible() would be false for every child;
    // isHidden() tells whether the row itself was hidden.
    EXPECT_TRUE(parts.azimuthRow->isHidden());

    LineSelectionFilterState state;
    state.text = QStringLiteral(" L1 ");
    state.eastWest = true;
    state.directionIndex = Range;
    state.azimuthFrom = 300.0;
    state.azimuthTo = 60.5;
    widget.setFilterState(state);
    EXPECT_FALSE(parts.azimuthRow->isHidden());
    const LineSelectionFilterState back = widget.filterState();
    // The text comes back with its spaces: trimming happens when matching, not when the state is
    // stored.
    EXPECT_EQ(back.text, state.text);
    EXPECT_TRUE(back.eastWest);
    EXPECT_FALSE(back.northSouth);
    EXPECT_EQ(back.directionIndex, Range);
    EXPECT_DOUBLE_EQ(back.azimuthFrom, 300.0);
    EXPECT_DOUBLE_EQ(back.azimuthTo, 60.5);

    // Steps through the six combo entries; only Range, the last, may reveal the azimuth row.
    for (int index = 0; index < 6; ++index) {
        widget.findChild<QComboBox*>(QStringLiteral("lineDirectionFilter"))->setCurrentIndex(index);
        EXPECT_EQ(parts.azimuthRow->isHidden(), index != Range) << index;
    }
}

TEST(LineSelectionWidget, Picture)
{
    // A flight plan: traverse lines flown both ways near north-south, ties near east-west.
    const struct {
        const char* id;
        double azimuth;
    } plan[] = {
        {"L1000", 0.4},   {"L1010", 180.3}, {"L1020", 359.8}, {"L1030", 179.6},
        {"L1040", 0.9},   {"L1050", 180.1}, {"L1060", 359.5}, {"L1070", 179.8},
        {"T9000", 90.2},  {"T9010", 270.4}, {"T9020", 89.7},  {"L1080", kNaN},
    };
    QList<LineSelectionEntry> lines;
    for (const auto& line : plan)
        lines.append({int(lines.size()), QString::fromLatin1(line.id), {}, line.azimuth});

    ui::LineSelectionWidget widget;
    widget.setLines(lines, {"L1000", "L1010", "T9010"});
    // The filter arrives after the lines and narrows both lists: L1000 and L1010 are selected but
    // hidden, since they run near north-south, and L1080 is hidden because it has no azimuth.
    widget.setFilterState(boxes(true, false));
    const LineParts parts = partsOf(widget);
    EXPECT_EQ(texts(parts.available), QStringList({"T9000 (Az 90.2°)", "T9020 (Az 89.7°)"}));
    EXPECT_EQ(texts(parts.selected), QStringList("T9010 (Az 270.4°)"));
    widget.resize(620, 380);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    testsupport::saveScreenshot(&widget, QStringLiteral("line_selection"));
}

}  // namespace
