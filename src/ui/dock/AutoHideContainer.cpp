/*
 * Holds one dock panel in a frame over a workspace, opened and closed from a tab in a side bar.
 * Hovering over the tab, clicking it and the minimise button all lead to collapseView, which
 * switches the frame's visibility, informs the workspace and emits collapsedChanged. Dragging the
 * handle goes through setSize, which stores the width in the panel and has the workspace lay out
 * its overlays. The title bar and the tab take their title and icon from the panel through
 * updateTitle.
 */
#include "ui/dock/AutoHideContainer.h"

#include "ui/dock/DockPanel.h"
#include "ui/dock/DockTitleButton.h"
#include "ui/dock/DockWorkspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {
namespace {

// How long the pointer rests on a tab before its panel slides out.
constexpr int kHoverOpenMs = 250;
// Smallest width in pixels that setSize stores.
constexpr int kMinimumSize = 120;

// Opens the container after a hover and leaves clicks to the container's own handler. Leaving the
// tab before the timer fires cancels the opening.
class AutoHideTab final : public QToolButton {
public:
    AutoHideTab(AutoHideContainer* container, QWidget* parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("AutoHideTab"));
        setCheckable(true);
        setAutoRaise(true);
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setIconSize(QSize(20, 20));
        setFixedSize(30, 30);
        setFocusPolicy(Qt::NoFocus);
        m_timer.setSingleShot(true);
        m_timer.setInterval(kHoverOpenMs);
        connect(&m_timer, &QTimer::timeout, this, [container] { container->collapseView(false); });
    }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        m_timer.start();
        QToolButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        m_timer.stop();
        QToolButton::leaveEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // If the timer fired while the button was held down, the panel would open and the click on
        // release would toggle it shut again.
        m_timer.stop();
        QToolButton::mousePressEvent(event);
    }

private:
    QTimer m_timer;
};

}  // namespace

AutoHideContainer::AutoHideContainer(DockPanel* panel, DockSide side, DockWorkspace* workspace,
                                     QWidget* sideBar)
    : QFrame(workspace), m_panel(panel), m_side(side), m_workspace(workspace)
{
    setObjectName(QStringLiteral("AutoHideContainer"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    // An explicit hide keeps the frame from appearing along with its parent workspace;
    // collapseView shows it later.
    hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    auto* titleBar = new QWidget(column);
    titleBar->setObjectName(QStringLiteral("AutoHideTitleBar"));
    titleBar->setBackgroundRole(QPalette::Button);
    titleBar->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(titleBar);
    bar->setContentsMargins(6, 2, 2, 2);
    bar->setSpacing(4);
    m_iconLabel = new QLabel(titleBar);
    m_iconLabel->setFixedSize(16, 16);
    m_titleLabel = new QLabel(titleBar);
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    bar->addWidget(m_iconLabel);
    bar->addWidget(m_titleLabel, 1);
    auto* pin = makeDockTitleButton(titleBar, "AutoHidePinButton", QStringLiteral(":/app/icons/pin.svg"), tr("Pin"));
    auto* minimise = makeDockTitleButton(titleBar, "AutoHideMinimizeButton",
                               QStringLiteral(":/app/icons/minimize.svg"), tr("Minimise"));
    m_closeButton = makeDockTitleButton(titleBar, "AutoHideCloseButton", QStringLiteral(":/app/icons/x.svg"),
                              tr("Close"));
    bar->addWidget(pin);
    bar->addWidget(minimise);
    bar->addWidget(m_closeButton);
    connect(pin, &QToolButton::clicked, this, [this] {
        if (m_panel)
            m_panel->setAutoHide(false, m_side);
    });
    connect(minimise, &QToolButton::clicked, this, [this] { collapseView(true); });
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (m_panel && m_panel->isClosable())
            m_panel->toggleView(false);
    });

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(titleBar);
    columnLayout->addLayout(m_body, 1);

    m_resizeHandle = new QWidget(this);
    m_resizeHandle->setObjectName(QStringLiteral("AutoHideResizeHandle"));
    m_resizeHandle->setFixedWidth(5);
    m_resizeHandle->setCursor(Qt::SizeHorCursor);
    m_resizeHandle->installEventFilter(this);
    // The handle sits on the edge facing the middle of the workspace: right of the content for a
    // left container, left of it otherwise.
    if (side == LeftSide) {
        row->addWidget(column, 1);
        row->addWidget(m_resizeHandle);
    } else {
        row->addWidget(m_resizeHandle);
        row->addWidget(column, 1);
    }

    m_tab = new AutoHideTab(this, sideBar);
    // A click has already flipped the checkable tab when this runs, but collapseView may refuse to
    // open. With a closed panel the tab would stay checked over a hidden frame, so the check is
    // set again from m_collapsed.
    connect(m_tab, &QToolButton::clicked, this, [this] {
        collapseView(!m_collapsed);
        if (m_tab)
            m_tab->setChecked(!m_collapsed);
    });

    m_body->addWidget(panel);
    // Moving a widget to a new parent hides it. The frame is still hidden, so the panel becomes
    // visible only once the frame does.
    panel->show();
    connect(panel, &DockPanel::titleChanged, this, &AutoHideContainer::updateTitle);
    connect(panel, &DockPanel::iconChanged, this, &AutoHideContainer::updateTitle);
    connect(panel, &DockPanel::closableChanged, this, &AutoHideContainer::updateTitle);
    updateTitle();
}

AutoHideContainer::~AutoHideContainer()
{
    // The tab is a child of the side bar, so it would not go with this frame by itself, and its
    // timer callback holds a plain pointer to this container.
    delete m_tab;
}

QAbstractButton* AutoHideContainer::tab() const
{
    return m_tab;
}

void AutoHideContainer::updateTitle()
{
    if (!m_panel)
        return;
    m_titleLabel->setText(m_panel->windowTitle());
    m_iconLabel->setPixmap(m_panel->icon().pixmap(QSize(16, 16)));
    m_closeButton->setVisible(m_panel->isClosable());
    if (m_tab) {
        m_tab->setIcon(m_panel->icon());
        m_tab->setToolTip(m_panel->windowTitle());
        // A tool button without an icon shows its text even in icon-only style, so a panel titled
        // "Layers" gets the tab "L".
        if (m_panel->icon().isNull())
            m_tab->setText(m_panel->windowTitle().left(1));
    }
}

// Raises small values to the minimum, so 80 is stored as 120. There is no upper limit here; the
// drag code applies its own.
void AutoHideContainer::setSize(int pixels)
{
    if (!m_panel)
        return;
    m_panel->m_autoHideSize = std::max(kMinimumSize, pixels);
    if (m_workspace)
        m_workspace->layoutOverlays();
}

int AutoHideContainer::panelSize() const
{
    return m_panel ? m_panel->m_autoHideSize : 0;
}

// Opening is refused without a panel or with a closed one, while collapsing is always allowed. A
// request for the current state emits nothing, though asking to open an open container still
// raises it.
void AutoHideContainer::collapseView(bool collapse)
{
    if (!collapse && (!m_panel || m_panel->isClosed()))
        return;
    if (collapse == m_collapsed) {
        if (!collapse)
            raise();
        return;
    }
    // Set before the workspace is called, so a nested call asking for the same state ends at the
    // check above.
    m_collapsed = collapse;
    if (collapse) {
        hide();
        if (m_workspace)
            m_workspace->containerCollapsed(this);
    } else {
        // The workspace is told before the frame is shown, so its response comes first and the
        // frame then goes on top.
        if (m_workspace)
            m_workspace->containerExpanded(this);
        show();
        raise();
    }
    // setChecked does not emit clicked, so this cannot re-enter the tab's click handler.
    if (m_tab)
        m_tab->setChecked(!collapse);
    emit collapsedChanged(collapse);
}

bool AutoHideContainer::eventFilter(QObject* watched, QEvent* event)
{
    // Only a mouse event may be taken as one: the handle gets paint, show and resize events too.
    if (watched == m_resizeHandle
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                // Global coordinates are used because the handle moves with the edge it resizes,
                // which would shift local positions during the drag.
                m_dragStartX = mouse->globalPosition().toPoint().x();
                m_dragStartSize = panelSize();
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (mouse->buttons() & Qt::LeftButton) {
                const int dx = mouse->globalPosition().toPoint().x() - m_dragStartX;
                // The size is worked out from the start of the drag, not from the last move, so
                // clamping does not build up an error. With a start size of 250 and the pointer 40
                // pixels further right, a left container becomes 290 wide and a right one 210.
                int size = m_side == LeftSide ? m_dragStartSize + dx : m_dragStartSize - dx;
                // Leaves 40 pixels of the workspace uncovered: a width of 800 caps the size at
                // 760. In a workspace only 100 wide the cap is the minimum of 120, not 60.
                if (m_workspace)
                    size = std::min(size, std::max(kMinimumSize, m_workspace->width() - 40));
                setSize(size);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace ui
