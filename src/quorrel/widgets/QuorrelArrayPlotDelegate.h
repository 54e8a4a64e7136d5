#pragma once

#include <QStyledItemDelegate>

namespace quorrel {

// Draws the leader cell of an array channel group in Plot mode as a small line of the row's
// member values; every other cell as usual.
class QuorrelArrayPlotDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace quorrel
