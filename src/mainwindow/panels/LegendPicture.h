#pragma once

#include "ui/common/ProfileLegendEntry.h"

#include <QList>
#include <QPixmap>

class QWidget;

namespace mainwindow {

// The legend picture: a rounded panel with a bold title and one sample and label per entry, in
// as many columns as needed (at most 320 rows, then a grey "... +N more" row). With light, the
// panel uses light colours whatever the application theme is. Null without a row to draw.
QPixmap renderLegendPixmap(const QList<ui::ProfileLegendEntry>& entries, const QString& title, bool light);

// The widget as a pixmap; when a grab gives nothing, the widget is rendered into one.
QPixmap grabWidgetPixmap(QWidget* widget);

}  // namespace mainwindow
