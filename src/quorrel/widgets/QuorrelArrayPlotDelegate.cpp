/*
 * Paints a table cell that holds an array of numbers as a small line plot and leaves other cells
 * to the standard delegate. The values come from the grid model behind the view's proxies, and
 * their finite range is stretched over the cell's height.
 */
#include "quorrel/widgets/QuorrelArrayPlotDelegate.h"

#include "quorrel/QuorrelGridModel.h"

#include <QAbstractProxyModel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorrel {

void QuorrelArrayPlotDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!painter || !index.isValid())
        return;
    // The view's index belongs to its proxy model, so it is mapped back through each proxy until
    // the grid model's own row and column are reached.
    QModelIndex source = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    const auto* model = qobject_cast<const QuorrelGridModelImpl*>(source.model());
    QList<double> values;
    if (!model || !source.isValid() || !model->arrayValuesForCell(source.row(), source.column(), &values)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem blank = option;
    initStyleOption(&blank, index);
    // Without its text the base class still draws the background and selection, and the plot goes
    // on top.
    blank.text.clear();
    QStyledItemDelegate::paint(painter, blank, QModelIndex());
    const QRectF plot = QRectF(option.rect).adjusted(4, 3, -4, -3);
    if (plot.width() < 8 || plot.height() < 8 || values.isEmpty())
        return;
    double lo = 0.0;
    double hi = 0.0;
    bool any = false;
    for (double v : values) {
        if (!std::isfinite(v))
            continue;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
    if (!any)
        return;
    // Equal values would divide by zero; with this floor they lie on the bottom edge. Values 2, 4,
    // 6 land at 0, half and full height.
    const double span = std::max(hi - lo, 1e-12);
    QPainterPath path;
    const qsizetype n = values.size();
    bool drawing = false;
    // A single value has no line, and n - 1 would be zero below.
    for (qsizetype i = 0; i < n && n >= 2; ++i) {
        const double v = values.at(i);
        if (!std::isfinite(v)) {
            // A missing value breaks the line, and the next finite one starts a new piece.
            drawing = false;
            continue;
        }
        const QPointF point(plot.left() + plot.width() * double(i) / double(n - 1),
                            plot.bottom() - plot.height() * (v - lo) / span);
        if (drawing)
            path.lineTo(point);
        else
            path.moveTo(point);
        drawing = true;
    }
    if (path.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(option.palette.color(QPalette::Text), 1.2));
    painter->drawPath(path);
    painter->restore();
}

}  // namespace quorrel
