/*
 * Checks how panel tables get their colours, header style sheet and number cells. The palette
 * tests build an application palette from a few roles and compare the derived colours, including
 * the cases where a role cannot be used as it is. The number test runs the items through a real
 * QTableWidget sort, so formatting and order are checked together.
 */
#include "mainwindow/panels/PanelTableStyle.h"
#include "mainwindow/panels/PanelTables.h"

#include <QLocale>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// setColor without a group sets the role for the active, inactive and disabled groups alike. Roles
// not listed keep the values of a default QPalette.
QPalette paletteWith(std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles)
{
    QPalette palette;
    for (const auto& [role, colour] : roles)
        palette.setColor(role, colour);
    return palette;
}

TEST(SidePanelTablePalette, FollowsADarkWindowAndKeepsAlternateRowsApart)
{
    struct Case {
        QColor window, base, alternate;
        QColor expectedBase, expectedAlternate;
    };
    const QColor darkWindow(40, 40, 40);
    const QColor light(250, 250, 250);
    const QColor dark(30, 30, 30);
    // In the first row the light base is replaced by the window colour made lighter, while the
    // alternate colour already differs and is kept. In the other two the base is kept and only the
    // alternate colour moves.
    const Case cases[] = {
        // A dark window with a light base: the base follows the window.
        {darkWindow, light, QColor(1, 2, 3), darkWindow.lighter(110), QColor(1, 2, 3)},
        // An alternate equal to the base is made to differ: darker on light, lighter on dark.
        {light, light, light, light, light.darker(105)},
        {darkWindow, dark, dark, dark, dark.lighter(125)},
    };
    for (const Case& c : cases) {
        const QPalette application = paletteWith({{QPalette::Window, c.window},
                                                  {QPalette::Base, c.base},
                                                  {QPalette::AlternateBase, c.alternate},
                                                  {QPalette::Text, Qt::green}});
        const QPalette result = mainwindow::sidePanelTablePalette(application, QPalette());
        // Both groups are checked so that the table keeps its colours when its window loses focus.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(result.color(group, QPalette::Base), c.expectedBase) << c.base.name().toStdString();
            EXPECT_EQ(result.color(group, QPalette::AlternateBase), c.expectedAlternate);
            // Equal colours would make alternating rows indistinguishable, whatever the exact
            // shades are.
            EXPECT_NE(result.color(group, QPalette::Base), result.color(group, QPalette::AlternateBase));
            EXPECT_EQ(result.color(group, QPalette::Text), QColor(Qt::green));
        }
    }
}

TEST(SidePanelHeaderStyle, UnusableRolesFallBackAndAlphaIsNotWritten)
{
    // A fully transparent role counts as unusable. With all of these gone the text falls back to
    // black, the background to white and the border to a translucent black.
    const QPalette empty = paletteWith({{QPalette::WindowText, Qt::transparent},
                                        {QPalette::ButtonText, Qt::transparent},
                                        {QPalette::Button, Qt::transparent},
                                        {QPalette::Base, Qt::transparent},
                                        {QPalette::Mid, Qt::transparent}});
    const mainwindow::PanelHeaderColours fallback = mainwindow::panelHeaderColours(empty);
    EXPECT_EQ(fallback.text, QColor(Qt::black));
    EXPECT_EQ(fallback.background, QColor(Qt::white));
    EXPECT_EQ(fallback.border, QColor(0, 0, 0, 90));
    // The hover colour is derived from the background: darker on a light one, as here, and lighter
    // on a dark one, as in the second half.
    EXPECT_EQ(fallback.hover, QColor(Qt::white).darker(110));

    const QPalette dark = paletteWith({{QPalette::WindowText, QColor(220, 220, 220)},
                                       {QPalette::Button, QColor(50, 50, 50)},
                                       {QPalette::Mid, QColor(10, 20, 30, 100)}});
    const mainwindow::PanelHeaderColours colours = mainwindow::panelHeaderColours(dark);
    EXPECT_EQ(colours.hover, QColor(50, 50, 50).lighter(120));
    // The sheet takes colours as #rrggbb, so the border QColor(10, 20, 30, 100) is written as
    // #0a141e and its alpha of 100 is lost. The second argument becomes the padding in pixels.
    const QString sheet = mainwindow::panelHeaderStyleSheet(colours, 4);
    EXPECT_EQ(sheet,
              QStringLiteral("QHeaderView::section { background-color: #323232; color: #dcdcdc; border: 1px solid "
                             "#0a141e; padding: 4px; }QHeaderView::section:pressed, QHeaderView::section:hover { "
                             "background-color: %1; }")
                  .arg(QColor(50, 50, 50).lighter(120).name()));
}

TEST(NumericTableItem, FormatsInTheLocaleAndEmptyCellsSortLast)
{
    // The default locale is shared by the whole process, so the last line sets it back. The checks
    // between are EXPECTs, which do not leave the function before that.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The second argument is the number of decimals and the third turns grouping off: 12345.678
    // gives "12,345.7" with one decimal and grouping, and "12345.68" with two and none.
    std::unique_ptr<SortableTableWidgetItem> grouped(mainwindow::makeNumericTableItem(12345.678, 1, false));
    std::unique_ptr<SortableTableWidgetItem> plain(mainwindow::makeNumericTableItem(12345.678, 2, true));
    EXPECT_EQ(grouped->text(), QStringLiteral("12,345.7"));
    EXPECT_EQ(plain->text(), QStringLiteral("12345.68"));
    EXPECT_EQ(plain->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));

    QTableWidget table(0, 1);
    // A missing value and a NaN both give an empty cell. The numbers are chosen so that sorting by
    // text would fail: as text, "10" and "100" come before "9".
    const std::optional<double> values[] = {std::nullopt, 10.0, std::nan(""), 9.0, 100.0};
    for (const std::optional<double>& value : values) {
        // The row has to exist before setItem, which ignores a row outside the table. The table
        // then owns the item.
        table.insertRow(table.rowCount());
        table.setItem(table.rowCount() - 1, 0, mainwindow::makeNumericTableItem(value, 0, true));
    }
    table.sortItems(0, Qt::AscendingOrder);
    QStringList order;
    for (int row = 0; row < table.rowCount(); ++row)
        order.append(table.item(row, 0)->text());
    EXPECT_EQ(order, (QStringList{"9", "10", "100", "", ""}));
    QLocale::setDefault(QLocale::c());
}

}  // namespace
