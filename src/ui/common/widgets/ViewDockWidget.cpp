/*
 * Lets a view float in a main window of its own instead of Qt's floating dock frame. A docked view
 * is the dock's widget; a floating one is the central widget of the host window, while the dock
 * stays floating for Qt but hidden. hostHoldsView() tells the two states apart, and the host
 * accessors go through it. syncFloatingHost() moves the view to match isFloating(), with m_syncing
 * keeping it from being entered again during a move. The event filter turns host events into
 * signals and a grip dropped on the main window into dockBack().
 */
#include "ui/common/widgets/ViewDockWidget.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace ui {

// The floating window of a view; it can let its native window go while it is hidden.
class FloatingViewWindow : public QMainWindow {
public:
    FloatingViewWindow() : QMainWindow(nullptr, Qt::Window) {}
    // destroy() is protected in QWidget, hence the subclass. The widget itself lives on and gets a
    // new native window when it needs one.
    void releaseNativeWindow() { destroy(); }
};

namespace {

const QString kDockMimeType = QStringLiteral("application/x-tessaron-dock-view");

// Sets a flag for a scope and puts the previous value back.
class FlagScope {
public:
    // Scopes can nest: the inner one puts back true, so the outer one stays in force.
    explicit FlagScope(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~FlagScope() { m_flag = m_previous; }

private:
    bool& m_flag;
    bool m_previous;
};

}  // namespace

ViewDockWidget::ViewDockWidget(const QString& title, QMainWindow* mainWindow)
    : QDockWidget(title, mainWindow), m_mainWindow(mainWindow)
{
    if (m_mainWindow) {
        // The main window has to accept drops, or the filter would see no drag events from the
        // grip.
        m_mainWindow->setAcceptDrops(true);
        m_mainWindow->installEventFilter(this);
    }
    connect(this, &QDockWidget::topLevelChanged, this, [this] { scheduleSync(); });
    // Laid out first, then given room.
    connect(this, &QDockWidget::dockLocationChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { ensureUsableShare(); }); });
    // triggered() comes from the user's click and not from setChecked(), so the setChecked() calls
    // in this class do not end up here.
    connect(toggleViewAction(), &QAction::triggered, this, [this](bool checked) { toggleFromAction(checked); });
    connect(this, &QWidget::windowTitleChanged, this, [this](const QString& text) {
        if (m_host)
            m_host->setWindowTitle(text);
    });
}

ViewDockWidget::~ViewDockWidget()
{
    // The view goes back to the dock first, so it is deleted as the dock's child and not with the
    // host. The host has no parent and must be deleted here.
    FlagScope syncing(m_syncing);
    moveViewToDock();
    delete m_host.data();
}

void ViewDockWidget::setTitleActions(const ViewTitleActions& actions)
{
    // Read when the host window is built; a host that already exists keeps the actions it was
    // given.
    m_actions = actions;
}

bool ViewDockWidget::hostHoldsView() const
{
    // The host outlives docking and is then empty, so its existence alone does not mean that the
    // view floats.
    return m_host && m_host->centralWidget();
}

void ViewDockWidget::setViewWidget(QWidget* view)
{
    if (hostHoldsView()) {
        // Taken out first because setCentralWidget() would delete the old view. It then becomes a
        // child of the dock, which keeps it owned.
        QWidget* old = m_host->takeCentralWidget();
        m_host->setCentralWidget(view);
        if (view)
            view->show();
        if (old && old != view)
            old->setParent(this);
    } else {
        setWidget(view);
    }
    scheduleSync();
}

QWidget* ViewDockWidget::viewWidget() const
{
    return hostHoldsView() ? m_host->centralWidget() : widget();
}

QWidget* ViewDockWidget::hostWindow() const
{
    if (hostHoldsView())
        return m_host;
    return const_cast<ViewDockWidget*>(this);
}

bool ViewDockWidget::isHostVisible() const { return hostWindow()->isVisible(); }
bool ViewDockWidget::isHostMaximized() const { return hostWindow()->isMaximized(); }
bool ViewDockWidget::isHostActiveWindow() const { return hostWindow()->isActiveWindow(); }
Qt::WindowStates ViewDockWidget::hostWindowState() const { return hostWindow()->windowState(); }
QRect ViewDockWidget::hostGeometry() const { return hostWindow()->geometry(); }
QRect ViewDockWidget::hostFrameGeometry() const { return hostWindow()->frameGeometry(); }

void ViewDockWidget::raiseHost()
{
    // A sync may still be waiting in the event loop; doing it now makes the call reach the window
    // that really holds the view. The setters below do the same.
    syncFloatingHost();
    hostWindow()->raise();
}

void ViewDockWidget::setHostGeometry(const QRect& geometry)
{
    syncFloatingHost();
    hostWindow()->setGeometry(geometry);
}

void ViewDockWidget::setHostWindowState(Qt::WindowStates state)
{
    syncFloatingHost();
    // Qt's X11 backend maps a native window it takes out of the minimised state, shown or not: a
    // hidden floating window would be back on screen, never painted, its toggle unticked. A hidden
    // window leaves that state on a fresh native window, made when it is next needed.
    if (hostHoldsView() && m_host->isHidden() && m_host->isMinimized() && !state.testFlag(Qt::WindowMinimized))
        m_host->releaseNativeWindow();
    hostWindow()->setWindowState(state);
}

void ViewDockWidget::showHostMaximized()
{
    syncFloatingHost();
    hostWindow()->showMaximized();
}

void ViewDockWidget::showHostNormal()
{
    syncFloatingHost();
    hostWindow()->showNormal();
}

void ViewDockWidget::setViewFloating(bool floating)
{
    // Read before the move, which hides the host.
    const bool visible = isHostVisible();
    {
        // setFloating() shows the dock by way of setVisible(), which must not start a sync
        // halfway. The sync follows after this scope, as it returns at once while the flag is set.
        FlagScope syncing(m_syncing);
        if (!floating)
            moveViewToDock();
        setFloating(floating);
    }
    syncFloatingHost();
    setVisible(visible);
}

void ViewDockWidget::setVisible(bool visible)
{
    // Qt shows the dock as it floats it, also while the user is still dragging it out; moving
    // the view then would leave an empty frame under the pointer, so that waits for the release.
    if (!m_syncing) {
        if (isFloating() && !hostHoldsView() && QGuiApplication::mouseButtons() != Qt::NoButton)
            scheduleSync();
        else
            syncFloatingHost();
    }
    if (!m_syncing && hostHoldsView()) {
        // A window closed while minimised comes back on screen.
        if (visible && m_host->isHidden() && m_host->isMinimized())
            setHostWindowState(m_host->windowState() & ~Qt::WindowMinimized);
        // The dock itself stays hidden while the host holds the view, so its toggle action has to
        // be ticked by hand.
        m_host->setVisible(visible);
        toggleViewAction()->setChecked(visible);
        return;
    }
    QDockWidget::setVisible(visible);
}

void ViewDockWidget::moveViewToDock()
{
    if (!hostHoldsView())
        return;
    // Every caller holds m_syncing, so hiding the host below is not taken for the user closing it;
    // the blocker keeps the dock's own signals quiet as well.
    const QSignalBlocker blocker(this);
    QWidget* view = m_host->takeCentralWidget();
    m_host->hide();
    setWidget(view);
    // Changing the parent hides a widget, so the view needs an explicit show.
    view->show();
}

void ViewDockWidget::ensureFloatingHost()
{
    // Built once and reused each time the view floats again.
    if (m_host)
        return;
    // A window of its own, not a transient of the main window: window managers minimise a
    // transient's whole group, so minimising the floated view would hide the program. The dock
    // deletes it.
    m_host = new FloatingViewWindow;
    // Closing this window must not end the program, even when it is the last one visible.
    m_host->setAttribute(Qt::WA_QuitOnClose, false);
    m_host->setObjectName(objectName() + QStringLiteral("FloatingWindow"));
    m_host->setWindowTitle(windowTitle());
    if (m_mainWindow)
        m_host->setWindowIcon(m_mainWindow->windowIcon());
    m_host->installEventFilter(this);

    // Without a title menu of the view's own, the window offers the panel commands and docking back.
    ViewTitleActions strip = m_actions;
    QMenu* menu = m_actions.viewActions ? m_actions.viewActions->menu() : nullptr;
    if (!menu) {
        menu = new QMenu(m_host);
        for (QAction* action : {m_actions.leftPanel, m_actions.rightPanel, m_actions.maximize, m_actions.hide}) {
            if (action)
                menu->addAction(action);
        }
        menu->addSeparator();
        QAction* dock = menu->addAction(tr("Dock in Tessaron"));
        // Docking hides the window that owns this menu, so it waits until the menu's handler has
        // returned.
        connect(dock, &QAction::triggered, this, [this] {
            QTimer::singleShot(0, this, [this] { dockBack(false, Qt::BottomDockWidgetArea); });
        });
        // The menu button takes its menu from an action. Only the local copy gets this one;
        // m_actions stays as the owner set it.
        auto* carrier = new QAction(windowTitle(), m_host);
        carrier->setMenu(menu);
        strip.viewActions = carrier;
    }

    QMenuBar* bar = m_host->menuBar();
    auto* left = new QWidget(bar);
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(4, 0, 0, 0);
    leftLayout->setSpacing(2);
    addViewTitleMenuButton(leftLayout, this, strip);
    bar->setCornerWidget(left, Qt::TopLeftCorner);

    auto* right = new QWidget(bar);
    auto* rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(2);
    m_grip = new QToolButton(right);
    m_grip->setObjectName(QStringLiteral("ViewDragToDockGrip"));
    m_grip->setText(tr("Drag to dock"));
    m_grip->setToolTip(tr("Drag onto the Tessaron main window to dock this view"));
    m_grip->setAutoRaise(true);
    m_grip->installEventFilter(this);
    rightLayout->addWidget(m_grip);
    addViewActionButtons(rightLayout, m_actions);
    bar->setCornerWidget(right, Qt::TopRightCorner);
}

void ViewDockWidget::syncFloatingHost()
{
    if (m_syncing)
        return;
    FlagScope syncing(m_syncing);
    if (!isFloating()) {
        const bool held = hostHoldsView();
        // Read before the move, because hostWindow() means the dock afterwards. It is put back
        // only when the view did come from the host; otherwise the dock's visibility is left
        // alone.
        const bool visible = hostWindow()->isVisible();
        moveViewToDock();
        if (held)
            QDockWidget::setVisible(visible);
        return;
    }
    if (hostHoldsView() || !widget())
        return;
    const bool hidden = isHidden();
    // A second float returns to where the host last was, a first one takes the dock's place. This
    // is read before ensureFloatingHost(), which would make m_host non-null.
    const QRect geometry = m_host ? m_host->normalGeometry() : this->geometry();
    const Qt::WindowStates state = m_host ? m_host->windowState() : windowState();
    ensureFloatingHost();
    {
        // Hiding the dock is an inner step, so its signals are blocked and listeners get the one
        // visibilityChanged() sent at the end.
        const QSignalBlocker blocker(this);
        QWidget* view = widget();
        // Letting go of the view first keeps the dock from holding a widget that now belongs to
        // the host.
        setWidget(nullptr);
        m_host->setCentralWidget(view);
        view->show();
        QDockWidget::setVisible(false);
    }
    // The geometry goes before the state, so a maximised window has a normal size to return to.
    m_host->setGeometry(geometry);
    m_host->setWindowState(state);
    m_host->setVisible(!hidden);
    toggleViewAction()->setChecked(!hidden);
    emit visibilityChanged(!hidden);
}

void ViewDockWidget::scheduleSync()
{
    // Several requests in one pass of the event loop end in a single sync.
    if (m_syncing || m_syncScheduled)
        return;
    m_syncScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the button test, or the retry below would be turned away as already
        // scheduled.
        m_syncScheduled = false;
        // Still dragging the dock out: wait for the release.
        if (QGuiApplication::mouseButtons() != Qt::NoButton) {
            QTimer::singleShot(100, this, [this] { scheduleSync(); });
            return;
        }
        syncFloatingHost();
    });
}

// Without atArea the area is ignored and the dock returns to the place Qt remembers for it.
void ViewDockWidget::dockBack(bool atArea, Qt::DockWidgetArea area)
{
    const bool visible = isHostVisible();
    {
        FlagScope syncing(m_syncing);
        moveViewToDock();
        setFloating(false);
    }
    syncFloatingHost();
    setVisible(visible);
    if (atArea && m_mainWindow)
        m_mainWindow->addDockWidget(area, this);
    // Docking ends with the view on screen, even if it was hidden before.
    show();
    syncFloatingHost();
    raiseHost();
    // Waits for the layout, since the share is measured from the dock's real size.
    QTimer::singleShot(0, this, [this] { ensureUsableShare(); });
}

// A view docked into an area with next to no room (a first dock gives it its minimum height)
// takes two fifths of the main window across that area.
void ViewDockWidget::ensureUsableShare()
{
    if (!m_mainWindow || isFloating() || !isVisible())
        return;
    const Qt::DockWidgetArea area = m_mainWindow->dockWidgetArea(this);
    if (area == Qt::NoDockWidgetArea)
        return;
    const bool across = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
    const int extent = across ? height() : width();
    const int room = across ? m_mainWindow->height() : m_mainWindow->width();
    // Example: in a main window 1000 high, a bottom dock of 199 grows to 400, while one of 200
    // already has its fifth and stays.
    if (extent * 5 >= room)
        return;
    m_mainWindow->resizeDocks({this}, {room * 2 / 5}, across ? Qt::Vertical : Qt::Horizontal);
}

void ViewDockWidget::toggleFromAction(bool checked)
{
    // With the view in the dock, Qt's own handling of the action is enough.
    if (!hostHoldsView())
        return;
    if (checked)
        setVisible(true);
    else
        m_host->close();
    // The close may have been refused by the event filter, so the tick follows what is really
    // visible.
    toggleViewAction()->setChecked(m_host->isVisible());
}

bool ViewDockWidget::otherViewVisible() const
{
    if (!m_mainWindow)
        return false;
    const auto docks = m_mainWindow->findChildren<ViewDockWidget*>();
    for (const ViewDockWidget* dock : docks) {
        if (dock != this && dock->isHostVisible())
            return true;
    }
    return false;
}

Qt::DockWidgetArea ViewDockWidget::dropArea(const QSize& mainWindowSize, const QPoint& position)
{
    // Example for 1000 by 800: (100, 50) is left, because the sides are tested before the top;
    // (500, 100) is top, and the middle counts as bottom.
    const int quarter = mainWindowSize.width() / 4;
    const int heightQuarter = mainWindowSize.height() / 4;
    if (position.x() < quarter)
        return Qt::LeftDockWidgetArea;
    if (position.x() > mainWindowSize.width() - quarter)
        return Qt::RightDockWidgetArea;
    if (position.y() < heightQuarter)
        return Qt::TopDockWidgetArea;
    return Qt::BottomDockWidgetArea;
}

bool ViewDockWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Changes made during a sync are the class's own and are not reported.
    if (m_host && watched == m_host && !m_syncing) {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::StyleChange:
        case QEvent::ThemeChange:
            emit floatingPaletteChanged();
            break;
        case QEvent::Close:
            // A view that is not closable may still be closed while another one is visible.
            // Otherwise the ignored event leaves the window open, and a message says why.
            if (!features().testFlag(QDockWidget::DockWidgetClosable) && !otherViewVisible()) {
                event->ignore();
                if (m_mainWindow)
                    m_mainWindow->statusBar()->showMessage(
                        tr("Section cannot be hidden while no other view is visible."), 3000);
                return true;
            }
            break;
        case QEvent::Show:
        case QEvent::Hide: {
            const bool shown = event->type() == QEvent::Show;
            // Minimising sends a hide too; a minimised window is not closed, so it stays ticked.
            if (shown || m_host->isHidden())
                toggleViewAction()->setChecked(shown);
            emit visibilityChanged(shown);
            break;
        }
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // The normal geometry goes with the maximised flag, so a listener can restore both.
            emit floatingGeometryChanged(m_host->normalGeometry(), m_host->isMaximized());
            break;
        default:
            break;
        }
    } else if (m_grip && watched == m_grip) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Only noted; the press still goes on to the button.
            m_pressPosition = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if ((mouse->buttons() & Qt::LeftButton)
                && (mouse->position().toPoint() - m_pressPosition).manhattanLength()
                       >= QApplication::startDragDistance()) {
                // exec() runs an event loop in which the dock or the drag may be deleted, hence
                // the QPointers. The dock is tested before m_grip, which is its member.
                QPointer<ViewDockWidget> self(this);
                QPointer<QDrag> drag = new QDrag(m_grip);
                auto* data = new QMimeData;
                data->setData(kDockMimeType, objectName().toUtf8());
                drag->setMimeData(data);
                drag->exec(Qt::MoveAction);
                if (drag)
                    drag->deleteLater();
                // The drag takes the mouse release, so the grip would stay pressed without this.
                if (self && m_grip)
                    m_grip->setDown(false);
                return true;
            }
        }
    } else if (m_mainWindow && watched == m_mainWindow && hostHoldsView()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            // Every view dock filters the same main window, so each answers only to its own grip.
            if (m_grip && drop->source() == m_grip && drop->mimeData()->hasFormat(kDockMimeType)) {
                drop->setDropAction(Qt::MoveAction);
                drop->accept();
                if (type == QEvent::Drop) {
                    const Qt::DockWidgetArea area =
                        dropArea(m_mainWindow->size(), drop->position().toPoint());
                    // Left to the event loop, so the drop has been handled before the window the
                    // drag came from is hidden.
                    QTimer::singleShot(0, this, [this, area] { dockBack(true, area); });
                }
                return true;
            }
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

}  // namespace ui
