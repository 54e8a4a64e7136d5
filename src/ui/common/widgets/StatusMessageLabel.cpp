/*
 * Builds a label that follows a status bar's messages and inserts it among the bar's permanent
 * widgets, cutting the text again on each message and each resize.
 */
#include "ui/common/widgets/StatusMessageLabel.h"

#include <QEvent>
#include <QLabel>
#include <QStatusBar>

#include <algorithm>

namespace ui {

namespace {

class StatusMessageLabel : public QLabel {
public:
    explicit StatusMessageLabel(QStatusBar* bar) : QLabel(bar)
    {
        setObjectName(QStringLiteral("StatusMessageLabel"));
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Takes the room left over, never more: the bar's other widgets keep their width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
        // The label is the connection's context object, so the link ends when the label is
        // destroyed. The full text stays in m_text because the label's own text may be cut.
        connect(bar, &QStatusBar::messageChanged, this, [this](const QString& text) {
            m_text = text;
            setToolTip(text);
            showElided();
        });
        // Picks up a message shown before the connection was made.
        m_text = bar->currentMessage();
        showElided();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        showElided();
    }

private:
    void showElided()
    {
        const int room = std::max(0, contentsRect().width());
        setText(fontMetrics().elidedText(m_text, Qt::ElideRight, room));
    }

    QString m_text;
};

}  // namespace

QLabel* insertStatusMessageLabel(QStatusBar* bar, int index, int stretch)
{
    auto* label = new StatusMessageLabel(bar);
    bar->insertPermanentWidget(index, label, stretch);
    return label;
}

}  // namespace ui
