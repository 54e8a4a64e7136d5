/*
 * Turns legend entries into a picture in two passes: the entries are first reduced to rows of
 * label, pen and brush, then measured to fix the column count and picture size before anything is
 * painted. The second function is independent of the first and captures a widget. Both work on
 * QPixmap and therefore belong on the GUI thread, and both answer an empty input with a null
 * pixmap.
 */
#include "mainwindow/panels/LegendPicture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace mainwindow {

namespace {

constexpr int kMaxRows = 320;
constexpr int kMaxLabel = 72;

struct Row {
    QString label;
    QPen pen;
    QBrush brush;
};

// Rounds and clamps before the cast, because converting a double outside the range of int is
// undefined behaviour in C++.
int toIntSide(double value)
{
    const double rounded = std::round(value);
    return int(std::clamp(rounded, double(INT_MIN), double(INT_MAX)));
}

}  // namespace

QPixmap renderLegendPixmap(const QList<ui::ProfileLegendEntry>& entries, const QString& title, bool light)
{
    if (entries.isEmpty())
        return {};
    QList<Row> rows;
    const qsizetype taken = std::min<qsizetype>(entries.size(), kMaxRows);
    rows.reserve(taken + 1);
    for (qsizetype i = 0; i < taken; ++i) {
        QString label = entries.at(i).label.simplified();
        // Blank labels are dropped after the cap has been applied to the entries, so 320 taken
        // entries can give fewer than 320 rows.
        if (label.isEmpty())
            continue;
        // The ellipsis counts towards the limit: a label of 80 characters keeps its first 71 and
        // ends at 72.
        if (label.size() > kMaxLabel)
            label = label.left(kMaxLabel - 1) + QChar(0x2026);
        rows.append({label, entries.at(i).pen, entries.at(i).brush});
    }
    if (entries.size() > kMaxRows) {
        QPen grey(QColor(180, 180, 180));
        grey.setWidthF(2);
        rows.append({QStringLiteral("... +%1 more").arg(entries.size() - kMaxRows), grey, Qt::NoBrush});
    }
    if (rows.isEmpty())
        return {};

    QFont normal;
    {
        // The font comes from a painter on a throwaway pixmap, so the metrics below belong to the
        // font that the real painter starts with.
        QPixmap probe(1, 1);
        QPainter painter(&probe);
        normal = painter.font();
    }
    QFont bold = normal;
    bold.setWeight(QFont::Weight(700));
    const QFontMetrics normalMetrics(normal);
    const QFontMetrics boldMetrics(bold);

    const int h = std::max(normalMetrics.height(), 12);
    const int pitch = h + 4;
    int textWidth = boldMetrics.horizontalAdvance(title);
    for (const Row& row : rows)
        textWidth = std::max(textWidth, normalMetrics.horizontalAdvance(row.label));
    textWidth = std::clamp(textWidth, 160, 520);
    const int boldHeight = boldMetrics.height();
    // With a bold height of 16 and a pitch of 20 this gives 1566 / 20 = 78 rows in a column.
    int rowsPerColumn = (1582 - boldHeight) / pitch;
    if (rowsPerColumn < 2)
        rowsPerColumn = 1;
    const int rowCount = int(rows.size());
    const int visibleRows = std::min(rowsPerColumn, rowCount);
    // Rounds up: 100 rows at 78 per column give 177 / 78 = 2 columns.
    const int columns = std::max(1, (rowCount + rowsPerColumn - 1) / rowsPerColumn);
    const int columnWidth = textWidth + 68;
    const int width = std::min(2800, columnWidth * columns + 16 * (columns - 1));
    const int height = boldHeight + h * visibleRows + 4 * std::max(visibleRows - 1, 0) + 22;

    QPalette palette = QGuiApplication::palette();
    if (light) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Window, QColor(250, 250, 250));
            palette.setColor(group, QPalette::WindowText, QColor(25, 25, 25));
        }
    }
    QColor background = palette.color(QPalette::Window);
    background.setAlpha(light ? 236 : 220);
    const QColor text = palette.color(QPalette::WindowText);

    QPixmap pixmap(width, height);
    if (pixmap.isNull())
        return {};
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(0, 0, width - 1, height - 1), 6, 6);
    painter.setFont(bold);
    painter.setPen(text);
    painter.drawText(QRect(8, 8, width - 16, boldHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setFont(normal);
    for (int i = 0; i < rowCount; ++i) {
        const Row& row = rows.at(i);
        const int column = i / rowsPerColumn;
        const int position = i % rowsPerColumn;
        const int x = column * (columnWidth + 16);
        const int y = pitch * position + boldHeight + 14;
        QPen pen = row.pen;
        // A pen without a valid colour takes the text colour, and a zero width, which Qt draws as
        // a hairline, is raised to 2.
        if (!pen.color().isValid())
            pen.setColor(text);
        if (pen.widthF() <= 0)
            pen.setWidthF(2);
        // The brush wins over the pen: an entry with both is drawn as a filled swatch.
        if (row.brush.style() != Qt::NoBrush) {
            painter.fillRect(QRect(x + 8, y + 3, 42, h - 6), row.brush);
        } else {
            painter.setPen(pen);
            painter.drawLine(QPointF(x + 8, y + h / 2.0), QPointF(x + 50, y + h / 2.0));
        }
        painter.setPen(text);
        painter.drawText(QRect(x + 60, y, textWidth, h), Qt::AlignLeft | Qt::AlignVCenter, row.label);
    }
    return pixmap;
}

QPixmap grabWidgetPixmap(QWidget* widget)
{
    if (!widget)
        return {};
    QPixmap pixmap = widget->grab();
    // A widget without area has nothing to render, so its null grab is returned as it is.
    if (!pixmap.isNull() || widget->size().isEmpty())
        return pixmap;
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap rendered(toIntSide(widget->width() * ratio), toIntSide(widget->height() * ratio));
    if (rendered.isNull())
        return {};
    // The pixmap was sized in device pixels, so 300 units at a ratio of 1.5 give 450. Setting the
    // ratio before rendering lets the widget paint in its own units.
    rendered.setDevicePixelRatio(ratio);
    rendered.fill(Qt::transparent);
    widget->render(&rendered, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return rendered;
}

}  // namespace mainwindow
