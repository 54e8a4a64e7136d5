/*
 * Derives header and cell colours for side-panel tables from a palette and fills single number
 * cells. The header path runs from palette to PanelHeaderColours to a style sheet, and
 * styleSidePanelTableHeader applies the result together with icons and item colours. The cell
 * palette is computed separately and handed back for the caller to set. Number cells keep their
 * raw value beside the displayed text, which is what the sortable item compares.
 */
#include "mainwindow/panels/PanelTableStyle.h"

#include "mainwindow/panels/PanelTables.h"
#include "ui/common/widgets/ThemedIcons.h"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>

#include <cmath>

namespace mainwindow {

namespace {

// A fully transparent colour counts as missing, just like an invalid one, since neither would be
// seen.
bool usableColour(const QColor& colour)
{
    return colour.isValid() && colour.alpha() > 0;
}

}  // namespace

PanelHeaderColours panelHeaderColours(const QPalette& palette)
{
    PanelHeaderColours c;
    c.text = palette.color(QPalette::WindowText);
    if (!usableColour(c.text))
        c.text = palette.color(QPalette::ButtonText);
    if (!usableColour(c.text))
        c.text = Qt::black;
    c.background = palette.color(QPalette::Button);
    if (!usableColour(c.background))
        c.background = palette.color(QPalette::Base);
    if (!usableColour(c.background))
        c.background = Qt::white;
    // The hover shade moves away from the background: darker from a lightness of 128 upwards,
    // lighter below it, so it stays visible in light and dark themes.
    c.hover = c.background.lightness() >= 128 ? c.background.darker(110) : c.background.lighter(120);
    c.border = palette.color(QPalette::Mid);
    if (!usableColour(c.border)) {
        c.border = c.text;
        c.border.setAlpha(90);
    }
    return c;
}

QString panelHeaderStyleSheet(const PanelHeaderColours& colours, int paddingPx)
{
    // The four-string arg call fills %1 to %4 in one step; the padding then takes the lowest
    // marker left, %5, although it stands before %4 in the text.
    return QStringLiteral("QHeaderView::section { background-color: %1; color: %2; border: 1px solid %3; padding: %5px; }"
                          "QHeaderView::section:pressed, QHeaderView::section:hover { background-color: %4; }")
        .arg(colours.background.name(QColor::HexRgb), colours.text.name(QColor::HexRgb),
             colours.border.name(QColor::HexRgb), colours.hover.name(QColor::HexRgb))
        .arg(paddingPx);
}

void styleSidePanelTableHeader(QTableWidget* table, const QPalette& palette, int paddingPx, int firstTextColumn,
                               int lastTextColumn)
{
    if (!table)
        return;
    // The icon set follows the application palette, not the `palette` argument, and gets it before
    // the icons are requested below.
    ui::ThemedIcons::instance().setPalette(QApplication::palette());
    const PanelHeaderColours colours = panelHeaderColours(palette);
    QHeaderView* header = table->horizontalHeader();
    if (header)
        header->setStyleSheet(panelHeaderStyleSheet(colours, paddingPx));
    const char* icons[] = {":/app/icons/digitise-visible.svg", ":/app/icons/digitise-palette.svg"};
    for (int column = 0; column < 2; ++column) {
        // Columns without a header item are skipped, so the header items must exist before this
        // call.
        if (QTableWidgetItem* item = table->horizontalHeaderItem(column)) {
            item->setData(Qt::DecorationRole, ui::ThemedIcons::instance().icon(QString::fromLatin1(icons[column]), 0));
            item->setForeground(colours.text);
        }
    }
    for (int column = firstTextColumn; column <= lastTextColumn; ++column)
        if (QTableWidgetItem* item = table->horizontalHeaderItem(column))
            item->setForeground(colours.text);
    if (header) {
        header->viewport()->update();
        header->update();
    }
}

QPalette sidePanelTablePalette(const QPalette& application, QPalette table)
{
    QColor base = application.color(QPalette::Base);
    const QColor window = application.color(QPalette::Window);
    if (window.isValid()) {
        const bool windowDark = window.lightness() < 128;
        // An invalid base is taken to match the window, so it falls through to the branch that
        // copies the window colour.
        const bool baseDark = base.isValid() ? base.lightness() < 128 : windowDark;
        if (windowDark && !baseDark)
            base = window.lighter(110);
        else if (!base.isValid())
            base = window;
    }
    if (!base.isValid())
        base = Qt::white;
    QColor alternate = application.color(QPalette::AlternateBase);
    // An alternate colour equal to the base would hide the row striping, so one is derived from
    // the base instead.
    if (!alternate.isValid() || alternate == base)
        alternate = base.lightness() >= 128 ? base.darker(105) : base.lighter(125);
    // Base and alternate are the same in all three groups, while the text and highlight colours
    // keep their differences between active, inactive and disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        table.setColor(group, QPalette::Base, base);
        table.setColor(group, QPalette::AlternateBase, alternate);
        table.setColor(group, QPalette::Text, application.color(group, QPalette::Text));
        table.setColor(group, QPalette::Highlight, application.color(group, QPalette::Highlight));
        table.setColor(group, QPalette::HighlightedText, application.color(group, QPalette::HighlightedText));
    }
    return table;
}

SortableTableWidgetItem* makeNumericTableItem(std::optional<double> value, int decimals, bool omitGroupSeparators)
{
    auto* item = new SortableTableWidgetItem;
    if (value && std::isfinite(*value)) {
        // The option changes this local copy alone. In an English locale 1234.5 with one decimal
        // reads "1,234.5", or "1234.5" when separators are omitted.
        QLocale locale;
        if (omitGroupSeparators)
            locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
        item->setText(locale.toString(*value, 'f', decimals));
        // Sorting uses this unrounded value, so two numbers that print alike still sort correctly.
        item->setData(Qt::UserRole, *value);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    return item;
}

}  // namespace mainwindow
