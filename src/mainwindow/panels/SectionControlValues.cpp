/*
 * Supplies the fixed choices of the section controls and the texts and colours derived from them.
 * The lists are built on first use and live until the program ends, so the returned references
 * stay valid.
 */
#include "mainwindow/panels/SectionControlValues.h"

#include <QPalette>

#include <cmath>

namespace mainwindow {

const QList<double>& verticalExaggerationPresets()
{
    static const QList<double> presets{0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 10.0};
    return presets;
}

QString verticalExaggerationText(double value)
{
    // 3.0 gives "3 x" and 2.5 gives "2.5 x". A value just under a whole number is compared with
    // the one below it, so it takes the one-decimal form, such as "3.0 x".
    const double whole = std::floor(value);
    const QString number = qFuzzyCompare(value, whole) ? QString::number(qint64(whole)) : QString::number(value, 'f', 1);
    return QStringLiteral("%1 x").arg(number);
}

QColor defaultAuxiliaryColour(int index, const QPalette& palette)
{
    static const QList<QColor> colours{QColor(QStringLiteral("#1E88E5")), QColor(QStringLiteral("#E53935")),
                                       QColor(QStringLiteral("#43A047")), QColor(QStringLiteral("#FB8C00")),
                                       QColor(QStringLiteral("#8E24AA")), QColor(QStringLiteral("#00ACC1")),
                                       QColor(QStringLiteral("#FDD835")), QColor(QStringLiteral("#6D4C41"))};
    // The index wraps round the eight colours: 9 % 8 = 1 gives the second one.
    const QColor colour = colours.at(std::max(index, 0) % int(colours.size()));
    if (colour.isValid())
        return colour;
    const QColor highlight = palette.color(QPalette::Highlight);
    return highlight.isValid() ? highlight : QColor(Qt::cyan);
}

const QList<QString>& themeMenuValues()
{
    static const QList<QString> values{QStringLiteral("system"), QStringLiteral("fusion-system"),
                                       QStringLiteral("light"), QStringLiteral("dark")};
    return values;
}

}  // namespace mainwindow
