/*
 * Arranges panels around a centre and keeps their mode, side and closed flag in step with the
 * widgets that host them. Apart from the one-time setup of the central panel, moves go through
 * place, which detaches the panel from its old host, builds or reuses a new one and then updates
 * side bars and overlays. setPanelOpen changes visibility and keeps the host. m_expanded tracks
 * the one slid-out container, and an application-wide event filter runs while it is set.
 * restoreState parses the bytes into a ParsedState first, then replays it through place.
 */
#include "ui/dock/DockWorkspace.h"

#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockArea.h"
#include "ui/dock/FloatingDockWindow.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QDataStream>
#include <QHBoxLayout>
#include <QHash>
#include <QIODevice>
#include <QMouseEvent>
#include <QSet>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {
namespace {

// Saved layout, a QDataStream of stream version Qt 6.0:
//   magic, format, caller's version, workspace object name;
//   panel count, then per panel: name, mode, side, open, auto-hide size, index in its bar or area;
//   per side (left, right): the pinned area's current panel name (may be empty), its width;
//   floating count, then per floating panel: name, normal geometry, visible, maximised.
constexpr quint32 kStateMagic = 0x54444B57;  // "TDKW"
constexpr quint16 kStateFormat = 1;
// Bounds the record counts and indices read from saved bytes, so a corrupt count ends the parse
// instead of driving a huge loop.
constexpr quint32 kMaxRecords = 4096;
constexpr qint32 kMaxPixels = 100000;

}  // namespace

// Carries a layout between the two halves of a restore, with names already resolved to live
// panels: parseState fills it without touching the workspace, and restoreState applies it.
struct DockWorkspace::ParsedState {
    struct Panel {
        DockPanel* panel = nullptr;
        int mode = 0;
        int side = 0;
        bool open = true;
        int size = 0;
        int index = 0;
    };
    struct Floating {
        DockPanel* panel = nullptr;
        QRect geometry;
        bool visible = false;
        bool maximised = false;
    };
    QList<Panel> panels;
    DockPanel* current[2] = {nullptr, nullptr};
    int width[2] = {0, 0};
    QList<Floating> floating;
};

DockWorkspace::DockWorkspace(QWidget* parent, const QString& objectName) : QWidget(parent)
{
    setObjectName(objectName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int side : {LeftSide, RightSide}) {
        auto* bar = new QWidget(this);
        bar->setObjectName(side == LeftSide ? QStringLiteral("DockSideBarLeft")
                                            : QStringLiteral("DockSideBarRight"));
        auto* barLayout = new QVBoxLayout(bar);
        barLayout->setContentsMargins(2, 4, 2, 4);
        barLayout->setSpacing(2);
        // Keeps the tabs at the top. It must stay the last item, because place counts back from
        // the end to find where tabs go.
        barLayout->addStretch();
        bar->hide();
        m_sideBars[side] = bar;
    }
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("DockSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->installEventFilter(this);
    m_centralArea = new DockArea(DockArea::CentreArea, LeftSide, this, m_splitter);
    m_splitter->addWidget(m_centralArea);
    // With the pinned areas at factor 0, extra width on a window resize goes to the centre.
    m_splitter->setStretchFactor(0, 1);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = m_splitter->sizes();
        for (int side : {LeftSide, RightSide}) {
            const int index = m_pinnedAreas[side] ? m_splitter->indexOf(m_pinnedAreas[side]) : -1;
            // A hidden area reports size 0, which must not replace the width remembered for its
            // return.
            if (index >= 0 && sizes.value(index) > 0)
                m_pinnedWidth[side] = sizes.value(index);
        }
    });
    layout->addWidget(m_sideBars[LeftSide]);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(m_sideBars[RightSide]);
}

DockWorkspace::~DockWorkspace()
{
    if (m_filtering)
        qApp->removeEventFilter(this);
    for (const QPointer<FloatingDockWindow>& window : std::as_const(m_floatingWindows))
        delete window.data();
}

void DockWorkspace::setCentralPanel(DockPanel* panel)
{
    // Only the first central panel is accepted. It does not enter m_panels, so saved layouts leave
    // it out and findPanel does not see it.
    if (!panel || m_central)
        return;
    m_central = panel;
    panel->m_workspace = this;
    panel->m_mode = DockPanel::Central;
    panel->m_area = m_centralArea;
    m_centralArea->insertPanel(panel, 0);
    emit dockAreaCreated(m_centralArea);
}

void DockWorkspace::adopt(DockPanel* panel)
{
    if (panel->m_workspace == this)
        return;
    panel->m_workspace = this;
    m_panels.append(panel);
}

AutoHideContainer* DockWorkspace::addAutoHidePanel(DockPanel* panel, DockSide side)
{
    if (!panel || panel == m_central)
        return nullptr;
    place(panel, DockPanel::AutoHidden, side, -1);
    return panel->m_container;
}

DockArea* DockWorkspace::addPinnedPanel(DockPanel* panel, DockSide side)
{
    if (!panel || panel == m_central)
        return nullptr;
    place(panel, DockPanel::Pinned, side, -1);
    return panel->m_area;
}

FloatingDockWindow* DockWorkspace::addPanelFloating(DockPanel* panel)
{
    if (!panel || panel == m_central)
        return nullptr;
    place(panel, DockPanel::Floating, panel->m_side, -1);
    return panel->m_floating;
}

QList<DockPanel*> DockWorkspace::panels() const
{
    QList<DockPanel*> list;
    for (const QPointer<DockPanel>& panel : m_panels) {
        if (panel)
            list.append(panel);
    }
    return list;
}

DockPanel* DockWorkspace::findPanel(const QString& objectName) const
{
    for (DockPanel* panel : panels()) {
        if (panel->objectName() == objectName)
            return panel;
    }
    return nullptr;
}

DockArea* DockWorkspace::pinnedArea(DockSide side) const
{
    return m_pinnedAreas[side];
}

QList<DockPanel*> DockWorkspace::autoHidePanels(DockSide side) const
{
    // Tab order is the order of the tabs in the bar's layout.
    QList<QPair<int, DockPanel*>> ordered;
    auto* barLayout = m_sideBars[side]->layout();
    for (DockPanel* panel : panels()) {
        if (panel->m_mode == DockPanel::AutoHidden && panel->m_side == side && panel->m_container)
            ordered.append({barLayout->indexOf(panel->m_container->tab()), panel});
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<DockPanel*> list;
    for (const auto& entry : ordered)
        list.append(entry.second);
    return list;
}

DockArea* DockWorkspace::ensurePinnedArea(DockSide side)
{
    if (m_pinnedAreas[side])
        return m_pinnedAreas[side];
    auto* area = new DockArea(DockArea::PinnedArea, side, this, m_splitter);
    area->setObjectName(side == LeftSide ? QStringLiteral("DockAreaLeft") : QStringLiteral("DockAreaRight"));
    // Gives the order left, centre, right, whichever side is created first.
    if (side == LeftSide)
        m_splitter->insertWidget(0, area);
    else
        m_splitter->addWidget(area);
    m_splitter->setStretchFactor(m_splitter->indexOf(area), 0);
    area->hide();
    m_pinnedAreas[side] = area;
    emit dockAreaCreated(area);
    return area;
}

// Leaves the panel as a hidden child of the workspace with no host, ready for place. A floating
// panel has both m_area and m_floating set, so two of the blocks run for it.
void DockWorkspace::detach(DockPanel* panel)
{
    if (AutoHideContainer* container = panel->m_container) {
        container->collapseView(true);
        if (container->tab())
            container->tab()->hide();
        // A widget dies with its parent, so the panel moves out before the container is deleted.
        // deleteLater lets any handler of the container that led here finish first.
        panel->setParent(this);
        panel->hide();
        container->deleteLater();
        panel->m_container = nullptr;
    }
    if (DockArea* area = panel->m_area) {
        area->removePanel(panel);
        panel->setParent(this);
        panel->hide();
        panel->m_area = nullptr;
    }
    if (FloatingDockWindow* window = panel->m_floating) {
        // The window is kept through m_floatHost, so floating the panel again reuses it.
        window->hide();
        panel->m_floating = nullptr;
    }
}

// Runs in full even when mode and side stay the same, which moves the panel to the requested
// position. The closed flag is left alone and decides whether the tab, area or window becomes
// visible.
void DockWorkspace::place(DockPanel* panel, DockPanel::Mode mode, DockSide side, int index)
{
    if (!panel || panel == m_central || mode == DockPanel::Central)
        return;
    adopt(panel);
    detach(panel);
    panel->m_mode = mode;
    panel->m_side = side;
    switch (mode) {
    case DockPanel::AutoHidden: {
        auto* container = new AutoHideContainer(panel, side, this, m_sideBars[side]);
        auto* barLayout = static_cast<QVBoxLayout*>(m_sideBars[side]->layout());
        const int last = barLayout->count() - 1;  // the closing stretch
        // With two tabs the layout counts 3 items and last is 2: index -1 or 7 inserts at 2, index
        // 0 puts the tab first.
        barLayout->insertWidget(index < 0 ? last : std::min(index, last), container->tab());
        container->tab()->setVisible(!panel->m_closed);
        panel->m_container = container;
        break;
    }
    case DockPanel::Pinned: {
        DockArea* area = ensurePinnedArea(side);
        // Read before insertPanel adds the panel. Only an area that held no open panel may need a
        // first width; otherwise the splitter position stays as it is.
        const bool wasShown = !area->openedPanels().isEmpty();
        area->insertPanel(panel, index);
        panel->m_area = area;
        if (!wasShown && !panel->m_closed)
            showPinnedArea(side, panel->m_autoHideSize);
        break;
    }
    case DockPanel::Floating: {
        FloatingDockWindow* window = panel->m_floatHost;
        if (!window) {
            window = new FloatingDockWindow(this);
            window->setWindowTitle(panel->windowTitle());
            window->setWindowIcon(panel->icon());
            // Connected once, when the window is made, so repeated floating does not stack up
            // connections.
            connect(panel, &DockPanel::titleChanged, window, &QWidget::setWindowTitle);
            connect(panel, &DockPanel::iconChanged, window,
                    [window, panel] { window->setWindowIcon(panel->icon()); });
            window->resize(panel->sizeHint().expandedTo(QSize(400, 300)));
            panel->m_floatHost = window;
            m_floatingWindows.append(window);
        }
        window->m_area->insertPanel(panel, 0);
        panel->m_area = window->m_area;
        panel->m_floating = window;
        window->setVisible(!panel->m_closed);
        break;
    }
    case DockPanel::Central:
        break;
    }
    updateSideBars();
    layoutOverlays();
}

void DockWorkspace::showPinnedArea(DockSide side, int width)
{
    DockArea* area = m_pinnedAreas[side];
    if (!area)
        return;
    area->show();
    // The caller's width is a fallback; a width already remembered for this side wins.
    if (m_pinnedWidth[side] <= 0)
        m_pinnedWidth[side] = width;
    applySplitterWidths();
}

void DockWorkspace::applySplitterWidths()
{
    QList<int> sizes;
    int fixed = 0;
    for (int i = 0; i < m_splitter->count(); ++i) {
        QWidget* widget = m_splitter->widget(i);
        int size = 0;
        for (int side : {LeftSide, RightSide}) {
            if (widget == m_pinnedAreas[side] && !widget->isHidden())
                size = m_pinnedWidth[side];
        }
        fixed += size;
        sizes.append(size);
    }
    const int centre = m_splitter->indexOf(m_centralArea);
    // The centre gets what the pinned areas leave, but at least 200: with 250 pinned, a splitter
    // 1000 wide gives 750 and one 300 wide gives 200. QSplitter scales the list to the real width.
    sizes[centre] = std::max(1, std::max(m_splitter->width(), fixed + 200) - fixed);
    m_splitter->setSizes(sizes);
}

void DockWorkspace::setPanelOpen(DockPanel* panel, bool open, bool slideOut)
{
    if (!panel)
        return;
    // Already in the wanted state, for example closed false and open true. Such a request can
    // still slide a folded container out, but emits no viewToggled.
    if (panel->m_closed != open) {
        if (open && slideOut && panel->m_container)
            panel->m_container->collapseView(false);
        return;
    }
    // Set before the switch, because DockArea::refresh picks its tabs by this flag.
    panel->m_closed = !open;
    switch (panel->m_mode) {
    case DockPanel::AutoHidden:
        if (AutoHideContainer* container = panel->m_container) {
            container->tab()->setVisible(open);
            if (!open || !slideOut)
                container->collapseView(true);
            else
                container->collapseView(false);
        }
        break;
    case DockPanel::Pinned:
        if (DockArea* area = panel->m_area) {
            // Taken before refresh, which shows the area as soon as it has an open panel.
            const bool wasShown = !area->isHidden();
            area->refresh();
            // refresh keeps the earlier current panel if it is still open, so the reopened one is
            // brought forward explicitly.
            if (open)
                area->setCurrentPanel(panel);
            if (open && !wasShown)
                showPinnedArea(panel->m_side, panel->m_autoHideSize);
        }
        break;
    case DockPanel::Floating:
        if (DockArea* area = panel->m_area)
            area->refresh();
        if (FloatingDockWindow* window = panel->m_floating) {
            window->setVisible(open);
            // A window of its own: some window managers raise it only when it is also activated.
            if (open) {
                window->raise();
                window->activateWindow();
            }
        }
        break;
    case DockPanel::Central:
        m_centralArea->refresh();
        m_centralArea->setVisible(open);
        break;
    }
    panel->m_toggleAction->setChecked(open);
    updateSideBars();
    emit panel->viewToggled(open);
}

void DockWorkspace::updateSideBars()
{
    for (int side : {LeftSide, RightSide}) {
        bool any = false;
        for (DockPanel* panel : panels()) {
            if (panel->m_mode == DockPanel::AutoHidden && panel->m_side == side && !panel->m_closed)
                any = true;
        }
        m_sideBars[side]->setVisible(any);
    }
}

void DockWorkspace::containerExpanded(AutoHideContainer* container)
{
    if (m_expanded && m_expanded != container)
        m_expanded->collapseView(true);
    m_expanded = container;
    layoutOverlays();
    // Checked after the fold above: if that ran containerCollapsed, the filter was removed and
    // goes back on here. The flag keeps install and remove paired.
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    emit overlayChanged(container);
}

void DockWorkspace::containerCollapsed(AutoHideContainer* container)
{
    // A container that is not the tracked one must not clear m_expanded or the filter that serves
    // another.
    if (m_expanded != container)
        return;
    m_expanded = nullptr;
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    emit overlayChanged(nullptr);
}

// Containers are positioned by hand over the splitter, outside the workspace's layout, so a change
// of the splitter's geometry or of a panel's place has to end here.
void DockWorkspace::layoutOverlays()
{
    const QRect area = m_splitter->geometry();
    for (DockPanel* panel : panels()) {
        AutoHideContainer* container = panel->m_container;
        if (!container)
            continue;
        // Never narrower than the panel's contents need, so no text is cut at its edge.
        const int width =
            std::min(std::max(panel->m_autoHideSize, container->minimumSizeHint().width()), area.width());
        // A size of 360 with contents needing 420 gives width 420, or 300 in an area only 300
        // wide. On the right of an area at 40 with width 1000, a 360 wide panel gets x = 1040 -
        // 360 = 680. QRect::right() would be one less than left + width.
        const int x = panel->m_side == LeftSide ? area.left() : area.left() + area.width() - width;
        container->setGeometry(QRect(x, area.top(), width, area.height()));
    }
    if (m_expanded) {
        // Keeps the overlay above the splitter and the other containers; the repeated signal lets
        // listeners follow its new geometry.
        m_expanded->raise();
        emit overlayChanged(m_expanded);
    }
}

void DockWorkspace::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

bool DockWorkspace::eventFilter(QObject* watched, QEvent* event)
{
    // This filter is permanent, unlike the application one. The splitter can move or resize while
    // the workspace does not, for instance when a side bar appears, so resizeEvent alone is not
    // enough.
    if (watched == m_splitter) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            layoutOverlays();
        return QWidget::eventFilter(watched, event);
    }
    const QEvent::Type type = event->type();
    if (m_expanded && (type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress)) {
        // Presses travel up the parents, so judge by where they land, not by who sees them.
        // Clicks in other windows (dialogs, popup menus of the panel) leave the panel open.
        auto* widget = qobject_cast<QWidget*>(watched);
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        const auto inside = [&](const QWidget* w) {
            return w && w->isVisible() && QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(global);
        };
        // An application filter also sees events for objects that are not widgets; the cast gives
        // null for those and they are passed over. The press is not swallowed, so the clicked
        // widget still gets it.
        if (widget && widget->window() == m_expanded->window() && !inside(m_expanded)
            && !inside(m_expanded->tab()))
            m_expanded->collapseView(true);
    }
    return QWidget::eventFilter(watched, event);
}

// The order of writes is the format parseState reads, so a change here needs the same change there
// and a new kStateFormat.
QByteArray DockWorkspace::saveState(int version) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kStateMagic << kStateFormat << qint32(version) << objectName();

    const QList<DockPanel*> all = panels();
    out << quint32(all.size());
    QList<DockPanel*> floating;
    for (DockPanel* panel : all) {
        int index = 0;
        if (panel->m_mode == DockPanel::AutoHidden)
            index = int(autoHidePanels(panel->m_side).indexOf(panel));
        else if (panel->m_mode == DockPanel::Pinned && panel->m_area)
            index = panel->m_area->indexOf(panel);
        else if (panel->m_mode == DockPanel::Floating)
            floating.append(panel);
        out << panel->objectName() << quint8(panel->m_mode) << quint8(panel->m_side)
            << bool(!panel->m_closed) << qint32(panel->m_autoHideSize) << qint32(index);
    }
    for (int side : {LeftSide, RightSide}) {
        DockArea* area = m_pinnedAreas[side];
        DockPanel* current = area ? area->currentPanel() : nullptr;
        out << (current ? current->objectName() : QString()) << qint32(m_pinnedWidth[side]);
    }
    out << quint32(floating.size());
    for (DockPanel* panel : floating) {
        FloatingDockWindow* window = panel->m_floating;
        // normalGeometry gives the unmaximised rectangle of a maximised window. Without a window
        // the rectangle is invalid, and restoreState then leaves the geometry alone.
        const QRect geometry = window ? window->normalGeometry() : QRect();
        out << panel->objectName() << geometry << bool(!panel->m_closed)
            << bool(window && window->isMaximized());
    }
    return bytes;
}

// Reads and checks the whole stream before anything is applied; a false return leaves the
// workspace as it was, whatever out already holds.
bool DockWorkspace::parseState(const QByteArray& state, int version, ParsedState& out) const
{
    QDataStream in(state);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 format = 0;
    qint32 callerVersion = 0;
    QString name;
    in >> magic >> format >> callerVersion >> name;
    if (in.status() != QDataStream::Ok || magic != kStateMagic || format != kStateFormat
        || callerVersion != version || name != objectName())
        return false;

    QSet<DockPanel*> seen;
    const auto known = [&](const QString& panelName) { return findPanel(panelName); };
    // A retired name has no present panel but is listed in m_retiredNames, so its records are
    // skipped; any other unknown name rejects the layout.
    const auto retired = [&](const QString& panelName) {
        return !findPanel(panelName) && m_retiredNames.contains(panelName);
    };
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > kMaxRecords)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QString panelName;
        quint8 mode = 0;
        quint8 side = 0;
        bool open = false;
        qint32 size = 0;
        qint32 index = 0;
        in >> panelName >> mode >> side >> open >> size >> index;
        if (in.status() != QDataStream::Ok)
            return false;
        // Skipped only after all its fields were read, which keeps the stream aligned on the next
        // record.
        if (retired(panelName))
            continue;
        DockPanel* panel = known(panelName);
        // Mode 3, Central, fails here since the highest accepted is Floating, 2; so does a panel
        // named twice.
        if (!panel || seen.contains(panel) || mode > DockPanel::Floating || side > RightSide || size <= 0
            || size > kMaxPixels || index < 0 || index > qint32(kMaxRecords))
            return false;
        seen.insert(panel);
        out.panels.append({panel, mode, side, open, size, index});
    }
    for (int side : {LeftSide, RightSide}) {
        QString current;
        qint32 width = 0;
        in >> current >> width;
        if (in.status() != QDataStream::Ok || width < 0 || width > kMaxPixels)
            return false;
        // The assignment is part of the test: it stores the panel and fails on null. An empty or
        // retired name leaves current at null and is accepted.
        if (!current.isEmpty() && !retired(current) && !(out.current[side] = known(current)))
            return false;
        out.width[side] = width;
    }
    in >> count;
    if (in.status() != QDataStream::Ok || count > kMaxRecords)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QString panelName;
        QRect geometry;
        bool visible = false;
        bool maximised = false;
        in >> panelName >> geometry >> visible >> maximised;
        if (in.status() != QDataStream::Ok)
            return false;
        if (retired(panelName))
            continue;
        DockPanel* panel = known(panelName);
        if (!panel || std::abs(geometry.width()) > kMaxPixels || std::abs(geometry.height()) > kMaxPixels
            || std::abs(geometry.x()) > kMaxPixels || std::abs(geometry.y()) > kMaxPixels)
            return false;
        out.floating.append({panel, geometry, visible, maximised});
    }
    // Bytes left over mean the data does not match the expected layout, so they count as failure.
    return in.atEnd();
}

bool DockWorkspace::restoreState(const QByteArray& state, int version)
{
    ParsedState parsed;
    if (!parseState(state, version, parsed))
        return false;

    // Folds the overlay while its container is still in place, since place replaces containers.
    if (m_expanded)
        m_expanded->collapseView(true);
    // Bars and areas fill in saved order.
    std::stable_sort(parsed.panels.begin(), parsed.panels.end(), [](const auto& a, const auto& b) {
        // Panels are appended one by one with index -1, so they must arrive by rising index. Saved
        // indices 2, 0, 1 on one bar are placed as 0, 1, 2; gaps left by retired panels do no
        // harm.
        return std::tie(a.mode, a.side, a.index) < std::tie(b.mode, b.side, b.index);
    });
    QList<DockPanel*> changed;
    for (const ParsedState::Panel& record : std::as_const(parsed.panels)) {
        DockPanel* panel = record.panel;
        // Equal values mean the open state flips. The panel is noted now and announced at the end.
        if (panel->m_closed == record.open)
            changed.append(panel);
        // Both fields are set before place, which reads them for visibility and for a first pinned
        // width.
        panel->m_closed = !record.open;
        panel->m_autoHideSize = record.size;
        place(panel, DockPanel::Mode(record.mode), DockSide(record.side), -1);
    }
    for (int side : {LeftSide, RightSide}) {
        m_pinnedWidth[side] = parsed.width[side];
        if (DockArea* area = m_pinnedAreas[side]) {
            area->refresh();
            if (parsed.current[side])
                area->setCurrentPanel(parsed.current[side]);
            if (m_pinnedWidth[side] <= 0 && area->currentPanel())
                m_pinnedWidth[side] = area->currentPanel()->m_autoHideSize;
        }
    }
    applySplitterWidths();
    for (const ParsedState::Floating& record : std::as_const(parsed.floating)) {
        FloatingDockWindow* window = record.panel->m_floatHost;
        if (!window)
            continue;
        // Back to normal first, so that the rectangle becomes the geometry to which a maximised
        // window returns.
        window->setWindowState(Qt::WindowNoState);
        if (record.geometry.isValid())
            window->setGeometry(record.geometry);
        if (record.maximised)
            window->setWindowState(Qt::WindowMaximized);
        // Follows the panel's new mode and open state, so a window whose panel is now docked stays
        // hidden.
        window->setVisible(record.panel->m_mode == DockPanel::Floating && !record.panel->m_closed);
    }
    for (DockPanel* panel : panels()) {
        if (panel->m_container)
            panel->m_container->collapseView(true);
    }
    updateSideBars();
    layoutOverlays();
    // Sent once everything is in place, so that a listener reading the layout sees its final form.
    for (DockPanel* panel : std::as_const(changed)) {
        panel->m_toggleAction->setChecked(!panel->m_closed);
        emit panel->viewToggled(!panel->m_closed);
    }
    emit stateRestored();
    return true;
}

}  // namespace ui
