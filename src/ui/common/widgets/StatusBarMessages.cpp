/*
 * Shows a bar's messages in an eliding label and decides when the cursor readout may be seen. The
 * object is stored on the bar as a dynamic property, which is how install and of find it again.
 * Message changes reach the label and then applyReadoutVisibility, which needs both a wanted
 * readout and an empty message. The event filter handles two sources: status tips sent to the
 * bar's parent, and Leave or Hide from the watched views.
 */
#include "ui/common/widgets/StatusBarMessages.h"

#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <QStatusTipEvent>

#include <algorithm>

namespace ui {

namespace {

constexpr const char* kProperty = "uiStatusBarMessages";

class StatusMessageLabel : public QLabel {
public:
    explicit StatusMessageLabel(QStatusBar* bar) : QLabel(bar)
    {
        setObjectName(QStringLiteral("StatusMessageLabel"));
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Takes the room left over, never more: the bar's other widgets keep their width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
    }

    // Keeps the full text apart from the label's own, which may be a shortened copy, so that a
    // later widening can bring the cut end back.
    void setMessage(const QString& text)
    {
        m_text = text;
        setToolTip(text);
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

StatusBarMessages::StatusBarMessages(QStatusBar* bar) : QObject(bar), m_bar(bar)
{
    setObjectName(QStringLiteral("StatusBarMessages"));
}

// A second call for the same bar returns the first object and ignores index and stretch. The bar
// must not be null here, unlike in of.
StatusBarMessages* StatusBarMessages::install(QStatusBar* bar, int index, int stretch)
{
    if (StatusBarMessages* existing = of(bar))
        return existing;
    auto* messages = new StatusBarMessages(bar);
    bar->setProperty(kProperty, QVariant::fromValue<QObject*>(messages));
    auto* label = new StatusMessageLabel(bar);
    messages->m_label = label;
    if (index < 0)
        bar->addPermanentWidget(label, stretch);
    else
        bar->insertPermanentWidget(index, label, stretch);
    connect(bar, &QStatusBar::messageChanged, messages, &StatusBarMessages::messageChanged);
    // The signal reports changes only, so a message already up has to be copied once.
    label->setMessage(bar->currentMessage());
    // The main window that owns the bar shows the status tips of its menus and widgets in it; a
    // window docked into another keeps its own.
    if (QWidget* owner = bar->parentWidget()) {
        messages->m_tipTarget = owner;
        owner->installEventFilter(messages);
    }
    return messages;
}

StatusBarMessages* StatusBarMessages::of(const QStatusBar* bar)
{
    return bar ? qobject_cast<StatusBarMessages*>(bar->property(kProperty).value<QObject*>()) : nullptr;
}

void StatusBarMessages::setReadout(QWidget* readout)
{
    m_readout = readout;
    // isHidden rather than isVisible: a readout in a window not yet on screen still counts as
    // shown.
    m_readoutShown = readout && !readout->isHidden();
    applyReadoutVisibility();
}

void StatusBarMessages::setReadoutShown(bool shown)
{
    m_readoutShown = shown;
    applyReadoutVisibility();
}

// Watching a view again keeps its first callback and drops the new one. Entries of destroyed views
// are cleared out on each addition.
void StatusBarMessages::watchReadoutView(QWidget* view, std::function<void()> ended)
{
    if (!view)
        return;
    for (const View& known : std::as_const(m_views))
        if (known.widget == view)
            return;
    m_views.removeIf([](const View& known) { return known.widget.isNull(); });
    m_views.append({view, std::move(ended)});
    view->installEventFilter(this);
}

bool StatusBarMessages::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // With "Saved" up and m_tip empty, a hover tip is swallowed. If the bar shows m_tip itself,
    // the next tip, even an empty one, goes through and replaces it.
    if (type == QEvent::StatusTip && watched == m_tipTarget) {
        // A command's message keeps the bar its time: hover tips neither cover nor clear it.
        const QString current = m_bar->currentMessage();
        if (!current.isEmpty() && current != m_tip)
            return true;
        m_tip = static_cast<QStatusTipEvent*>(event)->tip();
        return false;
    }
    if (type == QEvent::Leave || type == QEvent::Hide) {
        for (const View& view : std::as_const(m_views)) {
            if (view.widget != watched)
                continue;
            const std::function<void()> ended = view.ended;  // may watch or drop views
            setReadoutShown(false);
            if (ended)
                ended();
            // The callback may have changed m_views, so the loop must not go on.
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void StatusBarMessages::messageChanged(const QString& text)
{
    static_cast<StatusMessageLabel*>(m_label)->setMessage(text);
    applyReadoutVisibility();
}

void StatusBarMessages::applyReadoutVisibility()
{
    if (!m_readout)
        return;
    const bool visible = m_readoutShown && m_bar->currentMessage().isEmpty();
    if (m_readout->isHidden() == visible)
        m_readout->setVisible(visible);
}

}  // namespace ui
