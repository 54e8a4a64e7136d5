// The fixed shell: menus of the shell, the centre and side panels and their persisted state.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewFeeds.h"

#include "mainwindow/ShellLayout.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockPanel.h"

#include <QAction>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "mainwindow/widgets/WindowHelpers.h"

using mainwindow::kFixedShellPanelNames;

namespace {

// Minimum width in pixels of each side column; setupCentralPanels uses the same 325 for the
// columns' starting sizes.
constexpr int kSideMinimumWidth = 325;

using mainwindow::windowhelpers::io;

using mainwindow::windowhelpers::projectValue;

using mainwindow::windowhelpers::setProjectValue;

// Tests the widget's own hidden flag instead of isVisible(), which is false for every child while
// the main window itself is not on screen. State saved or synced before the window appears would
// otherwise record all panels as off. Null counts as not shown.
bool shown(const QWidget* widget)
{
    return widget && !widget->isHidden();
}

using mainwindow::windowhelpers::setCheckedQuietly;

// A centre panel: a framed host whose content the views put in later.
QWidget* makePanel(const QString& objectName, const QString& title, QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(objectName);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* placeholder = new QLabel(title, panel);
    // The name is derived from the panel's, for example "ProfilePanelPlaceholder", so the label
    // can be found by name later.
    placeholder->setObjectName(objectName + QStringLiteral("Placeholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setEnabled(false);
    layout->addWidget(placeholder);
    return panel;
}

// A side-panel section: a titled box with an inner container that receives tool content.
QWidget* makeSection(const QString& objectName, const QString& title, QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(objectName);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    auto* heading = new QLabel(title, section);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* content = new QWidget(section);
    // sectionHasContent finds this container by the same "Content" suffix; change both together or
    // sections will look empty and stay hidden.
    content->setObjectName(objectName + QStringLiteral("Content"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return section;
}

// Builds one side column: a vertical splitter holding a scroll area, whose inner widget stacks the
// sections. The layout for those sections is returned through sectionsLayout, since the caller
// adds them later.
QSplitter* makeSideControls(const QString& name, const QString& scrollName, QVBoxLayout*& sectionsLayout,
                            QWidget* parent)
{
    auto* controls = new QSplitter(Qt::Vertical, parent);
    controls->setObjectName(name);
    controls->setMinimumWidth(kSideMinimumWidth);
    auto* scroll = new QScrollArea(controls);
    scroll->setObjectName(scrollName);
    // The holder follows the viewport's width, which goes with the horizontal bar being switched
    // off below: only height can scroll.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* holder = new QWidget(scroll);
    sectionsLayout = new QVBoxLayout(holder);
    sectionsLayout->setContentsMargins(0, 0, 0, 0);
    sectionsLayout->setSpacing(0);
    // The trailing stretch keeps sections packed at the top. Sections must therefore be inserted
    // by index in front of it, not appended.
    sectionsLayout->addStretch(1);
    scroll->setWidget(holder);
    controls->addWidget(scroll);
    // Index 0 is the scroll area just added; dragging a handle cannot squeeze it to nothing.
    controls->setCollapsible(0, false);
    controls->setHandleWidth(4);
    controls->setProperty("qirSplitHandleWidth", 4);
    return controls;
}

}  // namespace

// Builds the shell from the outside in: container, horizontal splitter of left column, centre and
// right column, then the centre panels and the side sections. The final sync calls read these
// widgets, so they have to stay after everything is created.
void MainWindow::setupCentralPanels()
{
    QWidget* central = centralWidget();
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    d->m_shell.container = new QWidget(central);
    d->m_shell.container->setObjectName(QStringLiteral("ShellContainer"));
    centralLayout->addWidget(d->m_shell.container);
    auto* shellLayout = new QVBoxLayout(d->m_shell.container);
    shellLayout->setContentsMargins(0, 0, 0, 0);

    d->m_shell.outerSplitter = new QSplitter(Qt::Horizontal, d->m_shell.container);
    d->m_shell.outerSplitter->setObjectName(QStringLiteral("MainShellSplitter"));
    d->m_shell.outerSplitter->setChildrenCollapsible(false);
    d->m_shell.outerSplitter->setHandleWidth(4);
    d->m_shell.outerSplitter->setProperty("qirSplitHandleWidth", 4);
    shellLayout->addWidget(d->m_shell.outerSplitter);

    // The right column's layout is needed only while building, so it stays local; the left one is
    // kept because syncSidePanelSections reorders it.
    QVBoxLayout* rightSections = nullptr;
    d->m_shell.leftControls = makeSideControls(QStringLiteral("LeftControls"), QStringLiteral("SectionLeftControlsScroll"),
                                      d->m_shell.leftSectionsLayout, d->m_shell.outerSplitter);
    d->m_shell.centerSplitter = new QSplitter(Qt::Vertical, d->m_shell.outerSplitter);
    d->m_shell.centerSplitter->setObjectName(QStringLiteral("CenterPanels"));
    d->m_shell.centerSplitter->setChildrenCollapsible(true);
    d->m_shell.centerSplitter->setHandleWidth(4);
    d->m_shell.centerSplitter->setProperty("qirSplitHandleWidth", 4);
    d->m_shell.rightControls = makeSideControls(QStringLiteral("RightControls"), QStringLiteral("SectionRightControlsScroll"),
                                       rightSections, d->m_shell.outerSplitter);
    // This order gives the indexes used just below: 0 left, 1 centre, 2 right. Only index 1 has a
    // stretch factor, so widening the window widens the centre and leaves the columns as they are.
    d->m_shell.outerSplitter->addWidget(d->m_shell.leftControls);
    d->m_shell.outerSplitter->addWidget(d->m_shell.centerSplitter);
    d->m_shell.outerSplitter->addWidget(d->m_shell.rightControls);
    d->m_shell.outerSplitter->setStretchFactor(0, 0);
    d->m_shell.outerSplitter->setStretchFactor(1, 1);
    d->m_shell.outerSplitter->setStretchFactor(2, 0);
    d->m_shell.outerSplitter->setSizes({325, 1200, 325});

    d->m_shell.profilePanel = makePanel(QStringLiteral("ProfilePanel"), tr("Profile"), d->m_shell.centerSplitter);
    d->m_shell.linePlotPanel = makePanel(QStringLiteral("LinePlotPanel"), tr("Line plot"), d->m_shell.centerSplitter);
    d->m_shell.lineContextPanel = makePanel(QStringLiteral("LineContextPanel"), tr("Line context map"), d->m_shell.centerSplitter);
    d->m_shell.sectionPanel = makePanel(QStringLiteral("SectionPanel"), tr("Section"), d->m_shell.centerSplitter);
    // The same order as the default panelOrder in restoreFixedShellState: profile, line plot, line
    // context map, section.
    for (QWidget* panel : {d->m_shell.profilePanel, d->m_shell.linePlotPanel, d->m_shell.lineContextPanel, d->m_shell.sectionPanel})
        d->m_shell.centerSplitter->addWidget(panel);
    for (int i = 0; i < 4; ++i)
        d->m_shell.centerSplitter->setStretchFactor(i, 1);
    setupLineContextMap();
    d->m_shell.lineContextPanel->hide();
    // Sizes are relative weights here. The 0 at index 2 belongs to the hidden line context panel,
    // and the other three share the height equally.
    d->m_shell.centerSplitter->setSizes({1, 1, 0, 1});

    // The layout's parent widget is the holder inside the scroll area, so the sections become
    // children of the scrolled content.
    QWidget* leftHolder = d->m_shell.leftSectionsLayout->parentWidget();
    d->m_shell.profileTools = makeSection(QStringLiteral("ProfileTools"), tr("Profile"), leftHolder);
    d->m_shell.sectionTools = makeSection(QStringLiteral("SectionTools"), tr("Section"), leftHolder);
    d->m_shell.linePlotTools = makeSection(QStringLiteral("LinePlotTools"), tr("Line plot"), leftHolder);
    d->m_shell.lineContextTools = makeSection(QStringLiteral("LineContextTools"), tr("Line context map"), leftHolder);
    int position = 0;
    for (QWidget* section : {d->m_shell.profileTools, d->m_shell.linePlotTools, d->m_shell.lineContextTools, d->m_shell.sectionTools})
        d->m_shell.leftSectionsLayout->insertWidget(position++, section);
    QWidget* rightHolder = rightSections->parentWidget();
    d->m_shell.profileProperties = makeSection(QStringLiteral("ProfileProperties"), tr("Profile properties"), rightHolder);
    d->m_shell.sectionProperties = makeSection(QStringLiteral("SectionProperties"), tr("Section properties"), rightHolder);
    rightSections->insertWidget(0, d->m_shell.profileProperties);
    rightSections->insertWidget(1, d->m_shell.sectionProperties);

    // Either splitter dragged: the layout is stored.
    connect(d->m_shell.centerSplitter, &QSplitter::splitterMoved, this, &MainWindow::persistFixedShellState);
    connect(d->m_shell.outerSplitter, &QSplitter::splitterMoved, this, &MainWindow::persistFixedShellState);
    for (QWidget* panel : {d->m_shell.profilePanel, d->m_shell.linePlotPanel, d->m_shell.sectionPanel})
        panel->installEventFilter(this);
    syncSidePanelSections();
    syncViewActionChecks();
}

// Maps the names used in stored settings to panels. These strings are a storage format: renaming
// one makes saved layouts lose that panel. An unknown name gives null, which callers skip.
QWidget* MainWindow::fixedShellPanelByName(const QString& name) const
{
    if (name == QLatin1String("profile"))
        return d->m_shell.profilePanel;
    if (name == QLatin1String("section"))
        return d->m_shell.sectionPanel;
    if (name == QLatin1String("lineplot"))
        return d->m_shell.linePlotPanel;
    if (name == QLatin1String("linecontext"))
        return d->m_shell.lineContextPanel;
    return nullptr;
}

// Reads the order from the splitter itself, top to bottom, so there is no second list to keep in
// step. A widget without a known name is left out, and a missing splitter gives an empty list.
QStringList MainWindow::fixedShellPanelOrder() const
{
    QStringList order;
    if (!d->m_shell.centerSplitter)
        return order;
    for (int i = 0; i < d->m_shell.centerSplitter->count(); ++i) {
        QWidget* widget = d->m_shell.centerSplitter->widget(i);
        for (const QString& name : kFixedShellPanelNames) {
            if (fixedShellPanelByName(name) == widget)
                order.append(name);
        }
    }
    return order;
}

// Stores the whole layout in the project settings. Call it after a change is complete, because it
// reads the live widgets.
void MainWindow::persistFixedShellState()
{
    QStringList order;
    QStringList shownNames;
    if (d->m_shell.centerSplitter) {
        order = fixedShellPanelOrder();
        // shownPanels remembers panels that have already been given a height, not those visible
        // now. A panel that was shown and then hidden stays listed, so showing it again does not
        // reset the user's sizes.
        for (const QString& name : order) {
            if (d->m_shell.shownPanels.contains(fixedShellPanelByName(name)))
                shownNames.append(name);
        }
    }
    setProjectValue(QStringLiteral("fixedShell/panelOrder"), order.join(QLatin1Char(',')));
    setProjectValue(QStringLiteral("fixedShell/shownPanels"), shownNames.join(QLatin1Char(',')));
    setProjectValue(QStringLiteral("fixedShell/profileVisible"), shown(d->m_shell.profilePanel));
    setProjectValue(QStringLiteral("fixedShell/sectionVisible"), shown(d->m_shell.sectionPanel));
    setProjectValue(QStringLiteral("fixedShell/linePlotVisible"), shown(d->m_shell.linePlotPanel));
    setProjectValue(QStringLiteral("fixedShell/lineContextVisible"), shown(d->m_shell.lineContextPanel));
    // saveState() is binary, so it is stored as Base64 text and decoded again on restore.
    if (d->m_shell.centerSplitter)
        setProjectValue(QStringLiteral("fixedShell/centerSplitterState"),
                        QString::fromLatin1(d->m_shell.centerSplitter->saveState().toBase64()));
    if (d->m_shell.outerSplitter)
        setProjectValue(QStringLiteral("fixedShell/outerSplitterState"),
                        QString::fromLatin1(d->m_shell.outerSplitter->saveState().toBase64()));
}

// Rebuilds the layout in a fixed sequence: panel order, view settings, splitter sizes, the
// shownPanels set, then balancing. Splitter state is stored by position, so restoring it before
// the panels are in order would give heights to the wrong ones.
void MainWindow::restoreFixedShellState()
{
    d->m_neighbours.views->ensureProfileWindow();
    d->m_neighbours.views->ensureLinePlotWindow();
    const QStringList order = mainwindow::parsePanelOrder(
        projectValue(QStringLiteral("fixedShell/panelOrder"), QStringLiteral("profile,lineplot,linecontext,section"))
            .toString());
    if (d->m_shell.centerSplitter) {
        // insertWidget moves a panel that is already in the splitter, so after step i the rows up
        // to i are settled.
        for (int i = 0; i < order.size(); ++i) {
            if (QWidget* panel = fixedShellPanelByName(order[i]))
                d->m_shell.centerSplitter->insertWidget(i, panel);
        }
    }
    applyViewSettings();

    bool centerRestored = false;
    const QString centerState = projectValue(QStringLiteral("fixedShell/centerSplitterState")).toString().trimmed();
    if (!centerState.isEmpty() && d->m_shell.centerSplitter) {
        centerRestored = d->m_shell.centerSplitter->restoreState(QByteArray::fromBase64(centerState.toLatin1()));
        if (!centerRestored)
            qWarning() << "Could not restore workspace row splitter positions";
    }
    d->m_shell.shownPanels.clear();
    // Testing for the key separates "nothing stored" from a stored empty list, which is a real
    // answer and must not trigger the guess below.
    if (io().contains(settings::Scope::Project, QStringLiteral("fixedShell/shownPanels"))) {
        const QStringList names =
            projectValue(QStringLiteral("fixedShell/shownPanels")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& name : names) {
            if (QWidget* panel = fixedShellPanelByName(name))
                d->m_shell.shownPanels.insert(panel);
        }
    } else if (centerRestored) {
        // With no stored list, it is inferred from the restored sizes: a panel counts as shown
        // before if it is not hidden or has a height. Sizes of {300, 0, 0, 300} with the middle
        // two hidden give the first and last panel.
        const QList<int> sizes = d->m_shell.centerSplitter->sizes();
        for (int i = 0; i < d->m_shell.centerSplitter->count(); ++i) {
            QWidget* widget = d->m_shell.centerSplitter->widget(i);
            if (!widget->isHidden() || (i < sizes.size() && sizes[i] > 0))
                d->m_shell.shownPanels.insert(widget);
        }
    }
    // Without a map the panel has nothing to display, so it is hidden whatever the project stored.
    if (!d->m_lineContextMap && d->m_shell.lineContextPanel) {
        d->m_shell.shownPanels.remove(d->m_shell.lineContextPanel);
        d->m_shell.lineContextPanel->hide();
    }
    // Needs the rebuilt set: with an empty one, every visible panel would look new and the
    // restored heights would be evened out.
    balanceCenterPanels();

    const QByteArray outerState = projectValue(QStringLiteral("fixedShell/outerSplitterState")).toByteArray();
    if (!outerState.isEmpty() && d->m_shell.outerSplitter) {
        if (!d->m_shell.outerSplitter->restoreState(QByteArray::fromBase64(outerState)))
            qWarning() << "Could not restore workspace sidebar splitter positions";
    }
    syncSidePanelSections();
    syncViewActionChecks();
}

// Shares the centre height evenly, but only when a panel appears for the first time or no splitter
// state is stored. Otherwise it leaves the user's heights alone. Newly seen panels are added to
// shownPanels on the way.
void MainWindow::balanceCenterPanels()
{
    if (!d->m_shell.centerSplitter || d->m_shell.centerSplitter->count() == 0)
        return;
    int visible = 0;
    bool newlyShown = false;
    for (int i = 0; i < d->m_shell.centerSplitter->count(); ++i) {
        QWidget* widget = d->m_shell.centerSplitter->widget(i);
        if (widget->isHidden())
            continue;
        ++visible;
        if (!d->m_shell.shownPanels.contains(widget)) {
            d->m_shell.shownPanels.insert(widget);
            newlyShown = true;
        }
    }
    // With nothing visible there is no number of panels to share the height between.
    if (visible == 0)
        return;
    if (!newlyShown && !projectValue(QStringLiteral("fixedShell/centerSplitterState")).toByteArray().isEmpty())
        return;
    const int share =
        mainwindow::evenPanelShare(d->m_shell.centerSplitter->height(), d->m_shell.centerSplitter->handleWidth(), visible);
    // One entry per splitter index, hidden panels included. With only the first and last of four
    // visible the list is {share, 0, 0, share}.
    QList<int> sizes;
    for (int i = 0; i < d->m_shell.centerSplitter->count(); ++i)
        sizes.append(d->m_shell.centerSplitter->widget(i)->isHidden() ? 0 : share);
    d->m_shell.centerSplitter->setSizes(sizes);
}

// Puts the height check off until control returns to the event loop, so that the layout changes
// from showing the panel can take effect and the splitter reports current sizes.
void MainWindow::queueEnsurePanelHeight(QWidget* panel)
{
    if (!d->m_shell.centerSplitter || !panel)
        return;
    // The panel could be deleted before the timer fires; the QPointer then turns null and the
    // check is skipped.
    QPointer<QWidget> weak(panel);
    QTimer::singleShot(0, this, [this, weak] {
        if (weak)
            ensurePanelHeight(weak);
    });
}

// Asks ensurePanelHeightSizes for heights that give the panel enough room. An empty result means
// the sizes stay as they are.
void MainWindow::ensurePanelHeight(QWidget* panel)
{
    if (!panel || !d->m_shell.centerSplitter || panel->isHidden())
        return;
    const int index = d->m_shell.centerSplitter->indexOf(panel);
    if (index < 0)
        return;
    QList<bool> visible;
    for (int i = 0; i < d->m_shell.centerSplitter->count(); ++i)
        visible.append(!d->m_shell.centerSplitter->widget(i)->isHidden());
    const auto sizes = mainwindow::ensurePanelHeightSizes(d->m_shell.centerSplitter->sizes(), visible, index,
                                                          d->m_shell.centerSplitter->height(),
                                                          d->m_shell.centerSplitter->handleWidth());
    if (!sizes)
        return;
    d->m_shell.centerSplitter->setSizes(*sizes);
    // setSizes() does not emit splitterMoved, so the connection that saves dragged sizes does not
    // cover this change.
    persistFixedShellState();
}

// Common path for all four panel toggles. Visibility changes first because balancing, the side
// sections, the action checks and the stored state all read it; saving comes last so that it
// records the result.
void MainWindow::toggleCenterPanel(QWidget* panel)
{
    if (!panel)
        return;
    panel->setVisible(panel->isHidden());
    balanceCenterPanels();
    // Feeding is done only when the panel has just been shown; hiding one needs no data.
    if (!panel->isHidden()) {
        queueEnsurePanelHeight(panel);
        if (panel == d->m_shell.profilePanel) {
            viewFeeds().feedProfileWindow();
        } else if (panel == d->m_shell.lineContextPanel) {
            d->m_neighbours.sections->refreshLineContextMap();
            d->m_neighbours.sections->syncStationRangeFromSections();
        }
    }
    syncSidePanelSections();
    syncViewActionChecks();
    persistFixedShellState();
}

// The profile window is created before the panel is shown, so that toggleCenterPanel has something
// to feed.
void MainWindow::toggleProfilePanel()
{
    d->m_neighbours.views->ensureProfileWindow();
    toggleCenterPanel(d->m_shell.profilePanel);
    schedulePanelAlignment();
}

void MainWindow::toggleSectionPanel()
{
    toggleCenterPanel(d->m_shell.sectionPanel);
}

void MainWindow::toggleLinePlotPanel()
{
    d->m_neighbours.views->ensureLinePlotWindow();
    toggleCenterPanel(d->m_shell.linePlotPanel);
    scheduleLinePlotRefresh();
}

void MainWindow::toggleLineContextPanel()
{
    // Without a map the panel would stay empty.
    if (d->m_lineContextMap)
        toggleCenterPanel(d->m_shell.lineContextPanel);
}

// Shows the panels, reopens both side columns and stores the result. The collapse setters return
// early if a column is already open, so the sync and save calls at the end are still needed.
void MainWindow::resetFixedShellPanels()
{
    d->m_neighbours.views->ensureProfileWindow();
    d->m_neighbours.views->ensureLinePlotWindow();
    for (QWidget* panel : {d->m_shell.profilePanel, d->m_shell.sectionPanel, d->m_shell.linePlotPanel, d->m_shell.lineContextPanel}) {
        if (panel)
            panel->show();
    }
    if (d->m_shell.centerSplitter) {
        QList<int> sizes;
        // The last row gets double weight: with four panels the sizes are {1, 1, 1, 2}, two fifths
        // for the bottom one. balanceCenterPanels may then replace this with even shares if a
        // panel was not in shownPanels.
        for (int i = 0; i < d->m_shell.centerSplitter->count(); ++i)
            sizes.append(i == d->m_shell.centerSplitter->count() - 1 ? 2 : 1);
        d->m_shell.centerSplitter->setSizes(sizes);
    }
    balanceCenterPanels();
    setSectionLeftPanelCollapsed(false);
    setSectionRightPanelCollapsed(false);
    syncSidePanelSections();
    syncViewActionChecks();
    persistFixedShellState();
}

// Lets the user reorder a list copied from the current order. The splitter is changed only after
// OK, so Cancel leaves the layout untouched.
void MainWindow::showPanelOrderDialog()
{
    if (!d->m_shell.centerSplitter)
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("PanelOrderDialog"));
    dialog.setWindowTitle(tr("Panel order"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* intro = new QLabel(tr("Set top-to-bottom order for Profile / Section / Line plot / Line context map."), &dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* list = new QListWidget(&dialog);
    for (const QString& name : fixedShellPanelOrder()) {
        auto* item = new QListWidgetItem(mainwindow::fixedShellPanelTitle(name), list);
        // The visible text is a title, so the storage name travels with the item; it is what maps
        // the row back to its panel.
        item->setData(Qt::UserRole, name);
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    layout->addWidget(list, 1);
    auto* row = new QWidget(&dialog);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* up = new QPushButton(tr("Move up"), row);
    auto* down = new QPushButton(tr("Move down"), row);
    rowLayout->addWidget(up);
    rowLayout->addWidget(down);
    rowLayout->addStretch(1);
    layout->addWidget(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(up, &QPushButton::clicked, list, [list] {
        const int r = list->currentRow();
        if (r <= 0)
            return;
        // The item is taken out before it is inserted. Row 2 moves to index 1, pushing the former
        // row 1 down.
        list->insertItem(r - 1, list->takeItem(r));
        // Selection follows the moved item, so repeated clicks keep moving the same one.
        list->setCurrentRow(r - 1);
    });
    connect(down, &QPushButton::clicked, list, [list] {
        const int r = list->currentRow();
        if (r < 0 || r >= list->count() - 1)
            return;
        // After the take, later rows shift up by one, so index r + 1 lies just past the old
        // neighbour: in A, B, C with r = 0, removing A leaves B, C and inserting at 1 gives B, A,
        // C.
        list->insertItem(r + 1, list->takeItem(r));
        list->setCurrentRow(r + 1);
    });
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Places panels from the top down; each insert moves an existing panel, so rows already
    // handled keep their positions.
    for (int j = 0; j < list->count(); ++j) {
        if (QWidget* panel = fixedShellPanelByName(list->item(j)->data(Qt::UserRole).toString()))
            d->m_shell.centerSplitter->insertWidget(j, panel);
    }
    syncSidePanelSections();
    persistFixedShellState();
}

// Updates the flag first, since the docks, action checks and icons below all read it. The
// right-hand version follows the same steps.
void MainWindow::setSectionLeftPanelCollapsed(bool collapsed)
{
    // An unchanged value is ignored, so it is not written to the project again.
    if (collapsed == d->m_leftPanelCollapsed && d->m_shell.leftControls)
        return;
    d->m_leftPanelCollapsed = collapsed;
    applySidePanelToolDocks();
    // Once tool docks exist, applySidePanelToolDocks controls what is seen, and the column itself
    // must not be shown here.
    if (d->m_shell.leftControls && d->m_workspace->toolDockRecords().isEmpty())
        d->m_shell.leftControls->setVisible(!collapsed);
    // Stored as visible, the opposite of the flag; restoreSidePanelVisibility inverts it again.
    setProjectValue(QStringLiteral("section/leftPanelVisible"), !collapsed);
    centralWidget()->updateGeometry();
    syncViewActionChecks();
    updateSidePanelToggleIcons();
    schedulePanelAlignment();
}

void MainWindow::setSectionRightPanelCollapsed(bool collapsed)
{
    if (collapsed == d->m_rightPanelCollapsed && d->m_shell.rightControls)
        return;
    d->m_rightPanelCollapsed = collapsed;
    applySidePanelToolDocks();
    if (d->m_shell.rightControls && d->m_workspace->toolDockRecords().isEmpty())
        d->m_shell.rightControls->setVisible(!collapsed);
    setProjectValue(QStringLiteral("section/rightPanelVisible"), !collapsed);
    centralWidget()->updateGeometry();
    syncViewActionChecks();
    updateSidePanelToggleIcons();
    schedulePanelAlignment();
}

// Both columns default to open in a project with no stored value.
void MainWindow::restoreSidePanelVisibility()
{
    setSectionLeftPanelCollapsed(!projectValue(QStringLiteral("section/leftPanelVisible"), true).toBool());
    setSectionRightPanelCollapsed(!projectValue(QStringLiteral("section/rightPanelVisible"), true).toBool());
    syncSidePanelSections();
    // The decay plot setting is applied only if the profile window already exists; restoring does
    // not create one.
    if (d->m_neighbours.views->profileWindowExists())
        d->m_neighbours.views->setDecayPlotAvailable(projectValue(QStringLiteral("profile/rightPanelVisible"), true).toBool());
}

// A filled icon means the column is open. The status bar and the menu bar buttons get the same
// icon, so they cannot disagree.
void MainWindow::updateSidePanelToggleIcons()
{
    const QString left = d->m_leftPanelCollapsed ? QStringLiteral(":/app/icons/panel-left.svg")
                                              : QStringLiteral(":/app/icons/panel-left-filled.svg");
    const QString right = d->m_rightPanelCollapsed ? QStringLiteral(":/app/icons/panel-righ.svg")
                                                : QStringLiteral(":/app/icons/panel-right-filled.svg");
    d->m_statusBar.setSidebarIcons(left, right);
    if (d->m_menuBarLeftPanels)
        ui::applyThemedIcon(d->m_menuBarLeftPanels, left);
    if (d->m_menuBarRightPanels)
        ui::applyThemedIcon(d->m_menuBarRightPanels, right);
}

// Applies the collapse flags to tool docks, if there are any. It does nothing while the workspace
// is restoring, so it does not open or close docks in the middle of that.
void MainWindow::applySidePanelToolDocks()
{
    if (d->m_workspace->toolDockRecords().isEmpty() || d->m_workspace->restoring())
        return;
    // With tool docks in use, the fixed columns stay hidden regardless of the collapse flags.
    if (d->m_shell.leftControls)
        d->m_shell.leftControls->hide();
    if (d->m_shell.rightControls)
        d->m_shell.rightControls->hide();
    for (const mainwindow::WindowWorkspace::ToolDock& tool : d->m_workspace->toolDockRecords()) {
        // A dock is wanted when its side is not collapsed and its panel is not hidden, so opening
        // a side does not bring up docks with nothing to show.
        const bool wanted = !(tool.right ? d->m_rightPanelCollapsed : d->m_leftPanelCollapsed) && !tool.panel->isHidden();
        // Equality here means a mismatch: wanted and closed, or unwanted and open. Docks already
        // in the right state are not toggled.
        if (wanted == tool.dock->isClosed()) {
            // An opened dock shows as its side-bar tab without sliding out.
            tool.dock->toggleView(wanted);
            if (ui::AutoHideContainer* container = tool.dock->autoHideContainer())
                container->collapseView(true);
        }
    }
    schedulePanelAlignment();
}

// Gives the left-column tools for a centre panel. The property sections on the right are not
// covered; syncSidePanelSections pairs them with their panels itself.
QWidget* MainWindow::sideSectionFor(QWidget* panel) const
{
    if (panel == d->m_shell.profilePanel)
        return d->m_shell.profileTools;
    if (panel == d->m_shell.sectionPanel)
        return d->m_shell.sectionTools;
    if (panel == d->m_shell.linePlotPanel)
        return d->m_shell.linePlotTools;
    if (panel == d->m_shell.lineContextPanel)
        return d->m_shell.lineContextTools;
    return nullptr;
}

// False for a null section, a missing container or an empty layout.
bool MainWindow::sectionHasContent(QWidget* section) const
{
    if (!section)
        return false;
    const auto* content = section->findChild<QWidget*>(section->objectName() + QStringLiteral("Content"));
    if (!content || !content->layout())
        return false;
    // A panel its view hides (the profile's station values with Table off) leaves nothing to show.
    for (int i = 0; i < content->layout()->count(); ++i) {
        // An item without a widget, such as a nested layout, counts as content because there is no
        // hidden flag to test.
        const QWidget* panel = content->layout()->itemAt(i)->widget();
        if (!panel || !panel->isHidden())
            return true;
    }
    return false;
}

// Brings the side sections in line with the centre: order first, then visibility, then tool docks.
// Call it after panels are shown, hidden or reordered.
void MainWindow::syncSidePanelSections()
{
    // Reordering applies only while no tool docks exist; the left column is hidden once they do.
    if (d->m_workspace->toolDockRecords().isEmpty() && d->m_shell.centerSplitter && d->m_shell.profileTools && d->m_shell.leftSectionsLayout) {
        QList<QWidget*> wanted;
        for (int i = 0; i < d->m_shell.centerSplitter->count(); ++i) {
            if (QWidget* section = sideSectionFor(d->m_shell.centerSplitter->widget(i)))
                wanted.append(section);
        }
        for (int i = 0; i < wanted.size(); ++i) {
            // Positions before i are already final, so a section is moved only if it is out of
            // place, and the stretch stays at the end.
            if (d->m_shell.leftSectionsLayout->indexOf(wanted[i]) != i) {
                d->m_shell.leftSectionsLayout->removeWidget(wanted[i]);
                d->m_shell.leftSectionsLayout->insertWidget(i, wanted[i]);
            }
        }
    }
    auto setVisible = [](QWidget* section, bool visible) {
        if (section)
            section->setVisible(visible);
    };
    // A section (and so its tool dock) shows only with its view and with a body to show.
    const std::pair<QWidget*, QWidget*> sections[] = {
        {d->m_shell.lineContextTools, d->m_shell.lineContextPanel}, {d->m_shell.profileTools, d->m_shell.profilePanel},
        {d->m_shell.sectionTools, d->m_shell.sectionPanel},         {d->m_shell.linePlotTools, d->m_shell.linePlotPanel},
        {d->m_shell.profileProperties, d->m_shell.profilePanel},    {d->m_shell.sectionProperties, d->m_shell.sectionPanel}};
    for (const auto& [section, panel] : sections)
        setVisible(section, shown(panel) && sectionHasContent(section));
    // Has to come last: the docks decide from their panels' hidden flags, which the loop above may
    // just have changed.
    applySidePanelToolDocks();
}

// Copies the current state into the menu actions and changes no panel, so it can be called after
// any visibility change.
void MainWindow::syncViewActionChecks()
{
    setCheckedQuietly(d->m_showLeftPanelAction, !d->m_leftPanelCollapsed);
    setCheckedQuietly(d->m_showRightPanelAction, !d->m_rightPanelCollapsed);
    setCheckedQuietly(d->m_profileAction, shown(d->m_shell.profilePanel));
    setCheckedQuietly(d->m_sectionAction, shown(d->m_shell.sectionPanel));
    setCheckedQuietly(d->m_linePlotAction, shown(d->m_shell.linePlotPanel));
    setCheckedQuietly(d->m_lineContextAction, shown(d->m_shell.lineContextPanel));
    // Matches toggleLineContextPanel, which ignores the request when there is no map.
    if (d->m_lineContextAction)
        d->m_lineContextAction->setEnabled(d->m_lineContextMap != nullptr);
    setCheckedQuietly(d->m_cursorBridgeAction, d->m_cursorBridgeEnabled);
}
