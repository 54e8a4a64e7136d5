#pragma once

#include <QBrush>
#include <QPen>
#include <QString>

namespace ui {

// One row of a legend picture: a pen draws a line sample, a brush (other than none) a filled box.
struct ProfileLegendEntry {
    QString label;
    QPen pen;
    QBrush brush;
};

}  // namespace ui
