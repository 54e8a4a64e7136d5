// The fixed shell: menus of the shell, the centre and side panels and their persisted state.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCursorBridge.h"
#include "mainwindow/widgets/WindowShellPanels.h"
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

// In pixels. setupCentralPanels also requests 325 for both side columns, so they start out at this
// minimum.
constexpr int kSideMinimumWidth = 325;

using mainwindow::windowhelpers::io;

using mainwindow::windowhelpers::projectValue;

using mainwindow::windowhelpers::setProjectValue;

// Uses isHidden() and not isVisible(): a panel inside a window that is not yet on screen still
// counts as shown, so its state can be read and stored before the main window appears. Null counts
// as not shown.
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
    // The name is derived from the panel's: ProfilePanel gets a label called
    // ProfilePanelPlaceholder.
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
    // sectionHasContent finds this container by the same suffix, for example ProfileToolsContent
    // inside ProfileTools. If the two spellings differ, the lookup fails and syncSidePanelSections
    // keeps the section hidden.
    content->setObjectName(objectName + QStringLiteral("Content"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return section;
}

// Builds one side column: a vertical splitter whose first pane is a scroll area. The layout that
// takes the sections is handed back through sectionsLayout, and its parentWidget() is the holder
// that callers use as parent for the sections.
QSplitter* makeSideControls(const QString& name, const QString& scrollName, QVBoxLayout*& sectionsLayout,
                            QWidget* parent)
{
    auto* controls = new QSplitter(Qt::Vertical, parent);
    controls->setObjectName(name);
    controls->setMinimumWidth(kSideMinimumWidth);
    auto* scroll = new QScrollArea(controls);
    scroll->setObjectName(scrollName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* holder = new QWidget(scroll);
    sectionsLayout = new QVBoxLayout(holder);
    sectionsLayout->setContentsMargins(0, 0, 0, 0);
    sectionsLayout->setSpacing(0);
    // The stretch takes the spare height and keeps sections packed at the top. New sections must
    // therefore go in with insertWidget at an index before it; addWidget would put them below the
    // gap.
    sectionsLayout->addStretch(1);
    scroll->setWidget(holder);
    controls->addWidget(scroll);
    // Index 0 is the scroll area, which cannot be dragged shut.
    controls->setCollapsible(0, false);
    controls->setHandleWidth(4);
    controls->setProperty("qirSplitHandleWidth", 4);
    return controls;
}

}  // namespace

// Builds the widget tree from the outside in: container, horizontal outer splitter, then left
// column, centre splitter and right column. The centre panels come next, then the side sections
// that belong to them. The two sync calls at the end rely on all of these existing.
void mainwindow::WindowShellPanels::setupCentralPanels()
{
    // The window needs its central widget before this runs, as the outermost layout is installed
    // on it.
    QWidget* central = m_window.centralWidget();
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    m_shell.container = new QWidget(central);
    m_shell.container->setObjectName(QStringLiteral("ShellContainer"));
    centralLayout->addWidget(m_shell.container);
    auto* shellLayout = new QVBoxLayout(m_shell.container);
    shellLayout->setContentsMargins(0, 0, 0, 0);

    m_shell.outerSplitter = new QSplitter(Qt::Horizontal, m_shell.container);
    m_shell.outerSplitter->setObjectName(QStringLiteral("MainShellSplitter"));
    m_shell.outerSplitter->setChildrenCollapsible(false);
    m_shell.outerSplitter->setHandleWidth(4);
    m_shell.outerSplitter->setProperty("qirSplitHandleWidth", 4);
    shellLayout->addWidget(m_shell.outerSplitter);

    QVBoxLayout* rightSections = nullptr;
    m_shell.leftControls = makeSideControls(QStringLiteral("LeftControls"), QStringLiteral("SectionLeftControlsScroll"),
                                      m_shell.leftSectionsLayout, m_shell.outerSplitter);
    m_shell.centerSplitter = new QSplitter(Qt::Vertical, m_shell.outerSplitter);
    m_shell.centerSplitter->setObjectName(QStringLiteral("CenterPanels"));
    m_shell.centerSplitter->setChildrenCollapsible(true);
    m_shell.centerSplitter->setHandleWidth(4);
    m_shell.centerSplitter->setProperty("qirSplitHandleWidth", 4);
    m_shell.rightControls = makeSideControls(QStringLiteral("RightControls"), QStringLiteral("SectionRightControlsScroll"),
                                       rightSections, m_shell.outerSplitter);
    m_shell.outerSplitter->addWidget(m_shell.leftControls);
    m_shell.outerSplitter->addWidget(m_shell.centerSplitter);
    m_shell.outerSplitter->addWidget(m_shell.rightControls);
    // When the window is resized, the centre takes the change in width and the side columns keep
    // theirs.
    m_shell.outerSplitter->setStretchFactor(0, 0);
    m_shell.outerSplitter->setStretchFactor(1, 1);
    m_shell.outerSplitter->setStretchFactor(2, 0);
    // Starting widths; QSplitter spreads the difference if the real width is not their sum of
    // 1650.
    m_shell.outerSplitter->setSizes({325, 1200, 325});

    m_shell.profilePanel = makePanel(QStringLiteral("ProfilePanel"), MainWindow::tr("Profile"), m_shell.centerSplitter);
    m_shell.linePlotPanel = makePanel(QStringLiteral("LinePlotPanel"), MainWindow::tr("Line plot"), m_shell.centerSplitter);
    m_shell.lineContextPanel = makePanel(QStringLiteral("LineContextPanel"), MainWindow::tr("Line context map"), m_shell.centerSplitter);
    m_shell.sectionPanel = makePanel(QStringLiteral("SectionPanel"), MainWindow::tr("Section"), m_shell.centerSplitter);
    for (QWidget* panel : {m_shell.profilePanel, m_shell.linePlotPanel, m_shell.lineContextPanel, m_shell.sectionPanel})
        m_shell.centerSplitter->addWidget(panel);
    for (int i = 0; i < 4; ++i)
        m_shell.centerSplitter->setStretchFactor(i, 1);
    // The panel exists by now. Whether there is a map is tested later through lineContextMap(), by
    // the restore, the toggle and the menu action.
    m_window.controlColumns().left().setupLineContextMap();
    m_shell.lineContextPanel->hide();
    // These are proportions, not pixels: the three visible panels get a third each and the hidden
    // line context panel gets nothing.
    m_shell.centerSplitter->setSizes({1, 1, 0, 1});

    QWidget* leftHolder = m_shell.leftSectionsLayout->parentWidget();
    m_shell.profileTools = makeSection(QStringLiteral("ProfileTools"), MainWindow::tr("Profile"), leftHolder);
    m_shell.sectionTools = makeSection(QStringLiteral("SectionTools"), MainWindow::tr("Section"), leftHolder);
    m_shell.linePlotTools = makeSection(QStringLiteral("LinePlotTools"), MainWindow::tr("Line plot"), leftHolder);
    m_shell.lineContextTools = makeSection(QStringLiteral("LineContextTools"), MainWindow::tr("Line context map"), leftHolder);
    // Positions 0 to 3 keep the sections ahead of the layout's trailing stretch, in the same order
    // as the centre panels: profile, line plot, line context, section.
    int position = 0;
    for (QWidget* section : {m_shell.profileTools, m_shell.linePlotTools, m_shell.lineContextTools, m_shell.sectionTools})
        m_shell.leftSectionsLayout->insertWidget(position++, section);
    QWidget* rightHolder = rightSections->parentWidget();
    m_shell.profileProperties = makeSection(QStringLiteral("ProfileProperties"), MainWindow::tr("Profile properties"), rightHolder);
    m_shell.sectionProperties = makeSection(QStringLiteral("SectionProperties"), MainWindow::tr("Section properties"), rightHolder);
    rightSections->insertWidget(0, m_shell.profileProperties);
    rightSections->insertWidget(1, m_shell.sectionProperties);

    // Either splitter dragged: the layout is stored.
    connect(m_shell.centerSplitter, &QSplitter::splitterMoved, this, &mainwindow::WindowShellPanels::persistFixedShellState);
    connect(m_shell.outerSplitter, &QSplitter::splitterMoved, this, &mainwindow::WindowShellPanels::persistFixedShellState);
    // Events of these three panels pass through MainWindow::eventFilter first; the line context
    // panel is not watched.
    for (QWidget* panel : {m_shell.profilePanel, m_shell.linePlotPanel, m_shell.sectionPanel})
        panel->installEventFilter(&m_window);
    syncSidePanelSections();
    syncViewActionChecks();
}

// Maps the short names used in the project settings to panels. Changing a name here would stop
// stored orders and shown lists from matching. An unknown name gives null, which code working on
// stored names has to skip.
QWidget* mainwindow::WindowShellPanels::fixedShellPanelByName(const QString& name) const
{
    if (name == QLatin1String("profile"))
        return m_shell.profilePanel;
    if (name == QLatin1String("section"))
        return m_shell.sectionPanel;
    if (name == QLatin1String("lineplot"))
        return m_shell.linePlotPanel;
    if (name == QLatin1String("linecontext"))
        return m_shell.lineContextPanel;
    return nullptr;
}

// The splitter itself is the record of the order, so no separate list can drift from it. Widgets
// without a known name are left out.
QStringList mainwindow::WindowShellPanels::fixedShellPanelOrder() const
{
    QStringList order;
    if (!m_shell.centerSplitter)
        return order;
    for (int i = 0; i < m_shell.centerSplitter->count(); ++i) {
        QWidget* widget = m_shell.centerSplitter->widget(i);
        for (const QString& name : kFixedShellPanelNames) {
            if (fixedShellPanelByName(name) == widget)
                order.append(name);
        }
    }
    return order;
}

// Stores order, visibility and splitter positions with the project. shownPanels is not the same as
// visibility: it remembers panels that have already been given a height, and a panel stays in it
// while hidden. That is why both the list and the four visibility flags are written.
void mainwindow::WindowShellPanels::persistFixedShellState()
{
    QStringList order;
    QStringList shownNames;
    if (m_shell.centerSplitter) {
        order = fixedShellPanelOrder();
        for (const QString& name : order) {
            if (m_shell.shownPanels.contains(fixedShellPanelByName(name)))
                shownNames.append(name);
        }
    }
    setProjectValue(QStringLiteral("fixedShell/panelOrder"), order.join(QLatin1Char(',')));
    setProjectValue(QStringLiteral("fixedShell/shownPanels"), shownNames.join(QLatin1Char(',')));
    setProjectValue(QStringLiteral("fixedShell/profileVisible"), shown(m_shell.profilePanel));
    setProjectValue(QStringLiteral("fixedShell/sectionVisible"), shown(m_shell.sectionPanel));
    setProjectValue(QStringLiteral("fixedShell/linePlotVisible"), shown(m_shell.linePlotPanel));
    setProjectValue(QStringLiteral("fixedShell/lineContextVisible"), shown(m_shell.lineContextPanel));
    // saveState() returns binary data, so it is stored as Base64 text; restoreFixedShellState
    // decodes it in the same way.
    if (m_shell.centerSplitter)
        setProjectValue(QStringLiteral("fixedShell/centerSplitterState"),
                        QString::fromLatin1(m_shell.centerSplitter->saveState().toBase64()));
    if (m_shell.outerSplitter)
        setProjectValue(QStringLiteral("fixedShell/outerSplitterState"),
                        QString::fromLatin1(m_shell.outerSplitter->saveState().toBase64()));
}

// The sequence matters. Splitter states hold sizes by position, so the panels must be back in
// their stored order before restoreState runs, and shownPanels must be filled before
// balanceCenterPanels decides whether to replace the restored heights.
void mainwindow::WindowShellPanels::restoreFixedShellState()
{
    m_window.neighbours().views->ensureProfileWindow();
    m_window.neighbours().views->ensureLinePlotWindow();
    // The second argument is the top-to-bottom order used when the project has none stored.
    const QStringList order = mainwindow::parsePanelOrder(
        projectValue(QStringLiteral("fixedShell/panelOrder"), QStringLiteral("profile,lineplot,linecontext,section"))
            .toString());
    if (m_shell.centerSplitter) {
        for (int i = 0; i < order.size(); ++i) {
            // insertWidget moves a widget that is already in the splitter, so this reorders the
            // panels without creating or reparenting them.
            if (QWidget* panel = fixedShellPanelByName(order[i]))
                m_shell.centerSplitter->insertWidget(i, panel);
        }
    }
    m_window.viewRefresh().applyViewSettings();

    bool centerRestored = false;
    const QString centerState = projectValue(QStringLiteral("fixedShell/centerSplitterState")).toString().trimmed();
    if (!centerState.isEmpty() && m_shell.centerSplitter) {
        centerRestored = m_shell.centerSplitter->restoreState(QByteArray::fromBase64(centerState.toLatin1()));
        if (!centerRestored)
            qWarning() << "Could not restore workspace row splitter positions";
    }
    m_shell.shownPanels.clear();
    // The presence of the key decides, not its content: a stored list without names still takes
    // precedence over the guess made from the splitter below.
    if (io().contains(settings::Scope::Project, QStringLiteral("fixedShell/shownPanels"))) {
        const QStringList names =
            projectValue(QStringLiteral("fixedShell/shownPanels")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& name : names) {
            if (QWidget* panel = fixedShellPanelByName(name))
                m_shell.shownPanels.insert(panel);
        }
    } else if (centerRestored) {
        // With no stored list but a restored splitter, a panel counts as shown if it is not hidden
        // or has a height above 0. If neither is available the set stays empty, so
        // balanceCenterPanels treats each visible panel as new and shares the height evenly.
        const QList<int> sizes = m_shell.centerSplitter->sizes();
        for (int i = 0; i < m_shell.centerSplitter->count(); ++i) {
            QWidget* widget = m_shell.centerSplitter->widget(i);
            if (!widget->isHidden() || (i < sizes.size() && sizes[i] > 0))
                m_shell.shownPanels.insert(widget);
        }
    }
    // Without a map the panel is hidden before balancing, so it takes no share of the height.
    // Dropping it from the set makes it count as new, with a fresh share, if it is shown later.
    if (!m_window.controlColumns().left().lineContextMap() && m_shell.lineContextPanel) {
        m_shell.shownPanels.remove(m_shell.lineContextPanel);
        m_shell.lineContextPanel->hide();
    }
    balanceCenterPanels();

    const QByteArray outerState = projectValue(QStringLiteral("fixedShell/outerSplitterState")).toByteArray();
    // A failure here is only logged; the columns keep the widths they have.
    if (!outerState.isEmpty() && m_shell.outerSplitter) {
        if (!m_shell.outerSplitter->restoreState(QByteArray::fromBase64(outerState)))
            qWarning() << "Could not restore workspace sidebar splitter positions";
    }
    syncSidePanelSections();
    syncViewActionChecks();
}

// Gives the visible panels equal heights, but only when one of them has not been shown before or
// no splitter state is stored. Otherwise it leaves the heights alone, so the user's own sizes
// survive showing a known panel again. As a side effect it adds each visible panel to shownPanels.
void mainwindow::WindowShellPanels::balanceCenterPanels()
{
    if (!m_shell.centerSplitter || m_shell.centerSplitter->count() == 0)
        return;
    int visible = 0;
    bool newlyShown = false;
    for (int i = 0; i < m_shell.centerSplitter->count(); ++i) {
        QWidget* widget = m_shell.centerSplitter->widget(i);
        if (widget->isHidden())
            continue;
        ++visible;
        if (!m_shell.shownPanels.contains(widget)) {
            m_shell.shownPanels.insert(widget);
            newlyShown = true;
        }
    }
    if (visible == 0)
        return;
    // Hiding a panel alone never sets newlyShown, so once a state is stored the remaining heights
    // are left to the splitter.
    if (!newlyShown && !projectValue(QStringLiteral("fixedShell/centerSplitterState")).toByteArray().isEmpty())
        return;
    const int share =
        mainwindow::evenPanelShare(m_shell.centerSplitter->height(), m_shell.centerSplitter->handleWidth(), visible);
    // setSizes matches by position, so hidden panels need an entry too. With four panels and the
    // third hidden the list is share, share, 0, share.
    QList<int> sizes;
    for (int i = 0; i < m_shell.centerSplitter->count(); ++i)
        sizes.append(m_shell.centerSplitter->widget(i)->isHidden() ? 0 : share);
    m_shell.centerSplitter->setSizes(sizes);
}

// Defers the height check to the event loop, so that the show and its layout work can settle
// before sizes are read.
void mainwindow::WindowShellPanels::queueEnsurePanelHeight(QWidget* panel)
{
    if (!m_shell.centerSplitter || !panel)
        return;
    // The panel may be deleted before the timer fires; the QPointer then reads as null and the
    // call is dropped. Passing this as context likewise cancels the call if the shell object goes
    // first.
    QPointer<QWidget> weak(panel);
    QTimer::singleShot(0, this, [this, weak] {
        if (weak)
            ensurePanelHeight(weak);
    });
}

// Asks ensurePanelHeightSizes for new heights that suit the given panel and applies them. No
// result means that the present sizes stay. Hidden panels and widgets outside the centre splitter
// are ignored.
void mainwindow::WindowShellPanels::ensurePanelHeight(QWidget* panel)
{
    if (!panel || !m_shell.centerSplitter || panel->isHidden())
        return;
    const int index = m_shell.centerSplitter->indexOf(panel);
    if (index < 0)
        return;
    // Built in splitter order so that each entry lines up with the same position in sizes() and
    // with index.
    QList<bool> visible;
    for (int i = 0; i < m_shell.centerSplitter->count(); ++i)
        visible.append(!m_shell.centerSplitter->widget(i)->isHidden());
    const auto sizes = mainwindow::ensurePanelHeightSizes(m_shell.centerSplitter->sizes(), visible, index,
                                                          m_shell.centerSplitter->height(),
                                                          m_shell.centerSplitter->handleWidth());
    if (!sizes)
        return;
    m_shell.centerSplitter->setSizes(*sizes);
    // setSizes does not emit splitterMoved, so the new heights would not be stored without this
    // call.
    persistFixedShellState();
}

// Flips one centre panel and brings the rest of the shell in line: heights first, then the panel's
// data, then side sections and menu checks. Storing comes last so that it records the final state.
void mainwindow::WindowShellPanels::toggleCenterPanel(QWidget* panel)
{
    if (!panel)
        return;
    panel->setVisible(panel->isHidden());
    balanceCenterPanels();
    // Only a panel that has just been opened needs a height check and data; closing one skips this
    // block.
    if (!panel->isHidden()) {
        queueEnsurePanelHeight(panel);
        if (panel == m_shell.profilePanel) {
            m_window.viewFeeds().feedProfileWindow();
        } else if (panel == m_shell.lineContextPanel) {
            m_window.neighbours().sections->refreshLineContextMap();
            m_window.neighbours().sections->syncStationRangeFromSections();
        }
    }
    syncSidePanelSections();
    syncViewActionChecks();
    persistFixedShellState();
}

void mainwindow::WindowShellPanels::toggleProfilePanel()
{
    // The window is created before the toggle because opening the panel feeds it at once.
    m_window.neighbours().views->ensureProfileWindow();
    toggleCenterPanel(m_shell.profilePanel);
    schedulePanelAlignment();
}

void mainwindow::WindowShellPanels::toggleSectionPanel()
{
    toggleCenterPanel(m_shell.sectionPanel);
}

void mainwindow::WindowShellPanels::toggleLinePlotPanel()
{
    // Ensured first, so that the panel has its view by the time it is shown and the refresh below
    // is scheduled.
    m_window.neighbours().views->ensureLinePlotWindow();
    toggleCenterPanel(m_shell.linePlotPanel);
    m_window.viewRefresh().scheduleLinePlotRefresh();
}

void mainwindow::WindowShellPanels::toggleLineContextPanel()
{
    // Without a map the panel would stay empty.
    if (m_window.controlColumns().left().lineContextMap())
        toggleCenterPanel(m_shell.lineContextPanel);
}

// Shows the centre panels, opens both side columns and stores the result. The panel order is left
// as it is.
void mainwindow::WindowShellPanels::resetFixedShellPanels()
{
    m_window.neighbours().views->ensureProfileWindow();
    m_window.neighbours().views->ensureLinePlotWindow();
    for (QWidget* panel : {m_shell.profilePanel, m_shell.sectionPanel, m_shell.linePlotPanel, m_shell.lineContextPanel}) {
        if (panel)
            panel->show();
    }
    if (m_shell.centerSplitter) {
        QList<int> sizes;
        // Weights, not pixels: with four panels the list is 1, 1, 1, 2, so the bottom one is meant
        // to get two fifths. balanceCenterPanels may then replace this with equal shares if a
        // panel is new or no splitter state is stored.
        for (int i = 0; i < m_shell.centerSplitter->count(); ++i)
            sizes.append(i == m_shell.centerSplitter->count() - 1 ? 2 : 1);
        m_shell.centerSplitter->setSizes(sizes);
    }
    balanceCenterPanels();
    setSectionLeftPanelCollapsed(false);
    setSectionRightPanelCollapsed(false);
    // Needed even after the two setters, which return early when their column is already open.
    syncSidePanelSections();
    syncViewActionChecks();
    persistFixedShellState();
}

// Lets the user reorder the centre panels in a modal dialog. Moves change only the list; the
// splitter is touched after OK, so Cancel has nothing to undo.
void mainwindow::WindowShellPanels::showPanelOrderDialog()
{
    if (!m_shell.centerSplitter)
        return;
    QDialog dialog(&m_window);
    dialog.setObjectName(QStringLiteral("PanelOrderDialog"));
    dialog.setWindowTitle(MainWindow::tr("Panel order"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* intro = new QLabel(MainWindow::tr("Set top-to-bottom order for Profile / Section / Line plot / Line context map."), &dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* list = new QListWidget(&dialog);
    for (const QString& name : fixedShellPanelOrder()) {
        auto* item = new QListWidgetItem(mainwindow::fixedShellPanelTitle(name), list);
        // The row shows a title, while fixedShellPanelByName needs the short name, so the name
        // travels along as item data.
        item->setData(Qt::UserRole, name);
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    layout->addWidget(list, 1);
    auto* row = new QWidget(&dialog);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* up = new QPushButton(MainWindow::tr("Move up"), row);
    auto* down = new QPushButton(MainWindow::tr("Move down"), row);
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
        // Covers the top row and also -1, which currentRow() returns when nothing is selected.
        if (r <= 0)
            return;
        // takeItem hands over ownership of the item and insertItem gives it back to the list. The
        // selection then follows the item, so repeated clicks keep moving the same row.
        list->insertItem(r - 1, list->takeItem(r));
        list->setCurrentRow(r - 1);
    });
    connect(down, &QPushButton::clicked, list, [list] {
        const int r = list->currentRow();
        if (r < 0 || r >= list->count() - 1)
            return;
        // Once the item is taken, the rows below move up by one, so r + 1 is directly under the
        // former neighbour. Moving row 1 of A, B, C, D leaves A, C, D, and inserting at 2 gives A,
        // C, B, D.
        list->insertItem(r + 1, list->takeItem(r));
        list->setCurrentRow(r + 1);
    });
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Works from the top, so positions below j are already final. To turn profile, lineplot,
    // section into section, profile, lineplot, the first step moves section to 0 and the others
    // then already fit.
    for (int j = 0; j < list->count(); ++j) {
        if (QWidget* panel = fixedShellPanelByName(list->item(j)->data(Qt::UserRole).toString()))
            m_shell.centerSplitter->insertWidget(j, panel);
    }
    // Puts the left tool sections into the new order as well, where they are not held in tool
    // docks.
    syncSidePanelSections();
    persistFixedShellState();
}

// Opens or closes the left column. Repeating the current state does nothing once the column
// exists, so callers that need the sections or checks refreshed must do that themselves.
void mainwindow::WindowShellPanels::setSectionLeftPanelCollapsed(bool collapsed)
{
    if (collapsed == m_leftPanelCollapsed && m_shell.leftControls)
        return;
    // Set before applySidePanelToolDocks, which reads the flag to decide which docks to open.
    m_leftPanelCollapsed = collapsed;
    applySidePanelToolDocks();
    // Without tool docks the column itself is shown or hidden. With them it stays hidden and the
    // docks carry the change.
    if (m_shell.leftControls && m_window.workspace().toolDockRecords().isEmpty())
        m_shell.leftControls->setVisible(!collapsed);
    // The setting holds visibility, the opposite of the flag; restoreSidePanelVisibility inverts
    // it again on reading.
    setProjectValue(QStringLiteral("section/leftPanelVisible"), !collapsed);
    m_window.centralWidget()->updateGeometry();
    syncViewActionChecks();
    updateSidePanelToggleIcons();
    schedulePanelAlignment();
}

// Takes the same steps as the left setter, with the right column's own flag and setting; the two
// should stay in step when one is changed.
void mainwindow::WindowShellPanels::setSectionRightPanelCollapsed(bool collapsed)
{
    if (collapsed == m_rightPanelCollapsed && m_shell.rightControls)
        return;
    m_rightPanelCollapsed = collapsed;
    applySidePanelToolDocks();
    if (m_shell.rightControls && m_window.workspace().toolDockRecords().isEmpty())
        m_shell.rightControls->setVisible(!collapsed);
    setProjectValue(QStringLiteral("section/rightPanelVisible"), !collapsed);
    m_window.centralWidget()->updateGeometry();
    syncViewActionChecks();
    updateSidePanelToggleIcons();
    schedulePanelAlignment();
}

// Columns without a stored value default to visible. The sections are synced explicitly
// afterwards, because a setter whose flag already matches returns before doing any work.
void mainwindow::WindowShellPanels::restoreSidePanelVisibility()
{
    setSectionLeftPanelCollapsed(!projectValue(QStringLiteral("section/leftPanelVisible"), true).toBool());
    setSectionRightPanelCollapsed(!projectValue(QStringLiteral("section/rightPanelVisible"), true).toBool());
    syncSidePanelSections();
    // Applied only to a profile window that already exists; this check avoids creating one just to
    // set the option.
    if (m_window.neighbours().views->profileWindowExists())
        m_window.neighbours().views->setDecayPlotAvailable(projectValue(QStringLiteral("profile/rightPanelVisible"), true).toBool());
}

// The filled icon goes with an open column. Title bar and menu bar receive the same pair, so they
// cannot show different states; the menu bar actions may be absent.
void mainwindow::WindowShellPanels::updateSidePanelToggleIcons()
{
    const QString left = m_leftPanelCollapsed ? QStringLiteral(":/app/icons/panel-left.svg")
                                              : QStringLiteral(":/app/icons/panel-left-filled.svg");
    const QString right = m_rightPanelCollapsed ? QStringLiteral(":/app/icons/panel-righ.svg")
                                                : QStringLiteral(":/app/icons/panel-right-filled.svg");
    m_window.titleStatus().bar().setSidebarIcons(left, right);
    if (m_actions.menuBarLeftPanels)
        ui::applyThemedIcon(m_actions.menuBarLeftPanels, left);
    if (m_actions.menuBarRightPanels)
        ui::applyThemedIcon(m_actions.menuBarRightPanels, right);
}

// Brings the tool docks in line with the collapse flags and the panels' own visibility. It does
// nothing when there are no docks, where the side columns are used directly, or while the
// workspace is restoring.
void mainwindow::WindowShellPanels::applySidePanelToolDocks()
{
    if (m_window.workspace().toolDockRecords().isEmpty() || m_window.workspace().restoring())
        return;
    // Once tool docks exist they replace the side columns, so both columns are kept hidden
    // whatever the flags say.
    if (m_shell.leftControls)
        m_shell.leftControls->hide();
    if (m_shell.rightControls)
        m_shell.rightControls->hide();
    for (const mainwindow::WindowWorkspace::ToolDock& tool : m_window.workspace().toolDockRecords()) {
        // A dock should be open only if its side is not collapsed and its panel is not hidden.
        const bool wanted = !(tool.right ? m_rightPanelCollapsed : m_leftPanelCollapsed) && !tool.panel->isHidden();
        // Equality means a mismatch: wanted and closed calls for opening, unwanted and not closed
        // calls for closing. Docks already in the right state are not toggled.
        if (wanted == tool.dock->isClosed()) {
            // An opened dock shows as its side-bar tab without sliding out.
            tool.dock->toggleView(wanted);
            if (ui::AutoHideContainer* container = tool.dock->autoHideContainer())
                container->collapseView(true);
        }
    }
    schedulePanelAlignment();
}

// Gives the left tool section that follows a centre panel, or null for any other widget. The two
// property sections on the right are not covered, since they keep a fixed order.
QWidget* mainwindow::WindowShellPanels::sideSectionFor(QWidget* panel) const
{
    if (panel == m_shell.profilePanel)
        return m_shell.profileTools;
    if (panel == m_shell.sectionPanel)
        return m_shell.sectionTools;
    if (panel == m_shell.linePlotPanel)
        return m_shell.linePlotTools;
    if (panel == m_shell.lineContextPanel)
        return m_shell.lineContextTools;
    return nullptr;
}

// Decides whether a section has a body worth showing, so that no bare heading is left in the side
// column. A missing section, container or layout counts as empty, and so does a container whose
// widgets are all hidden.
bool mainwindow::WindowShellPanels::sectionHasContent(QWidget* section) const
{
    if (!section)
        return false;
    const auto* content = section->findChild<QWidget*>(section->objectName() + QStringLiteral("Content"));
    if (!content || !content->layout())
        return false;
    // A panel its view hides (the profile's station values with Table off) leaves nothing to show.
    for (int i = 0; i < content->layout()->count(); ++i) {
        const QWidget* panel = content->layout()->itemAt(i)->widget();
        // A layout item that is not a widget, such as a nested layout or a spacer, counts as
        // content.
        if (!panel || !panel->isHidden())
            return true;
    }
    return false;
}

// Orders the left sections like the centre panels, then shows or hides the sections on both sides.
// Call it after a change to panel order or visibility, or to the content of a section.
void mainwindow::WindowShellPanels::syncSidePanelSections()
{
    // The order is handled here only while the sections sit in the left column; with tool docks
    // this step is skipped.
    if (m_window.workspace().toolDockRecords().isEmpty() && m_shell.centerSplitter && m_shell.profileTools && m_shell.leftSectionsLayout) {
        QList<QWidget*> wanted;
        for (int i = 0; i < m_shell.centerSplitter->count(); ++i) {
            if (QWidget* section = sideSectionFor(m_shell.centerSplitter->widget(i)))
                wanted.append(section);
        }
        for (int i = 0; i < wanted.size(); ++i) {
            // Earlier positions are already settled, so a section in the wrong place is taken out
            // and put in at i. This also keeps the layout's stretch behind the sections.
            if (m_shell.leftSectionsLayout->indexOf(wanted[i]) != i) {
                m_shell.leftSectionsLayout->removeWidget(wanted[i]);
                m_shell.leftSectionsLayout->insertWidget(i, wanted[i]);
            }
        }
    }
    auto setVisible = [](QWidget* section, bool visible) {
        if (section)
            section->setVisible(visible);
    };
    // A section (and so its tool dock) shows only with its view and with a body to show.
    const std::pair<QWidget*, QWidget*> sections[] = {
        {m_shell.lineContextTools, m_shell.lineContextPanel}, {m_shell.profileTools, m_shell.profilePanel},
        {m_shell.sectionTools, m_shell.sectionPanel},         {m_shell.linePlotTools, m_shell.linePlotPanel},
        {m_shell.profileProperties, m_shell.profilePanel},    {m_shell.sectionProperties, m_shell.sectionPanel}};
    // The profile and section panels each control two sections, their tools on the left and their
    // properties on the right.
    for (const auto& [section, panel] : sections)
        setVisible(section, shown(panel) && sectionHasContent(section));
    // Must follow the loop, because a dock is opened or closed according to whether its panel is
    // hidden.
    applySidePanelToolDocks();
}

// Copies state one way, from panels and collapse flags to the menu actions. Code that changes
// either has to call this, or the check marks go stale.
void mainwindow::WindowShellPanels::syncViewActionChecks()
{
    setCheckedQuietly(m_actions.showLeftPanel, !m_leftPanelCollapsed);
    setCheckedQuietly(m_actions.showRightPanel, !m_rightPanelCollapsed);
    setCheckedQuietly(m_actions.profile, shown(m_shell.profilePanel));
    setCheckedQuietly(m_actions.section, shown(m_shell.sectionPanel));
    setCheckedQuietly(m_actions.linePlot, shown(m_shell.linePlotPanel));
    setCheckedQuietly(m_actions.lineContext, shown(m_shell.lineContextPanel));
    // Disabled without a map, which matches toggleLineContextPanel ignoring the request in that
    // case.
    if (m_actions.lineContext)
        m_actions.lineContext->setEnabled(m_window.controlColumns().left().lineContextMap() != nullptr);
    setCheckedQuietly(m_window.cursorBridge().cursorBridgeAction(), m_window.cursorBridge().cursorBridgeEnabled());
}

// Starts both the short and the long alignment trigger, or neither. Calls made before the two
// exist are ignored, so the setters may use this at any stage.
void mainwindow::WindowShellPanels::schedulePanelAlignment()
{
    if (m_actions.alignShort && m_actions.alignLong) {
        m_actions.alignShort->start();
        m_actions.alignLong->start();
    }
}

// Measures how the profile and section panels lie relative to each other, publishes the result as
// a report and, in most outcomes, sets the line plot's horizontal insets to 0.
void mainwindow::WindowShellPanels::alignSidePanels()
{
    // Calls made below could lead back here; a nested run returns at once.
    if (m_aligning)
        return;
    m_aligning = true;
    // The destructor clears the flag on each way out, including the early return below. A flag
    // left set would block later alignments for good.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_aligning};

    mainwindow::SectionPipelinePort& sections = *m_window.neighbours().sections;
    sections.syncStationRangeFromSections();
    // Without a populated section slot there is nothing to compare, so no report is published and
    // the insets stay as they are.
    if (!sections.firstPopulatedSlot())
        return;
    mainwindow::AlignmentMeasurement m;
    const mainwindow::ViewWindowsPort& views = *m_window.neighbours().views;
    m.profileWindow = views.profileWindowExists();
    m.profileVisible = m_shell.profilePanel && m_shell.profilePanel->isVisible();
    m.sectionVisible = m_shell.sectionPanel && m_shell.sectionPanel->isVisible();
    m.profileWindowVisible = views.profileWindowVisible();
    // NaN stands for an overlap that was not measured, as opposed to 0 for panels that share no
    // width.
    m.overlap = std::numeric_limits<double>::quiet_NaN();
    if (m_shell.profilePanel && m_shell.sectionPanel) {
        // Global coordinates are needed to compare the two, as each widget's own coordinates start
        // at its own corner.
        const QRect profile(m_shell.profilePanel->mapToGlobal(QPoint(0, 0)), m_shell.profilePanel->size());
        const QRect section(m_shell.sectionPanel->mapToGlobal(QPoint(0, 0)), m_shell.sectionPanel->size());
        const int smaller = std::min(profile.width(), section.width());
        // QRect::right() is left + width - 1, hence the + 1. A profile at 100 and a section at
        // 300, both 800 wide, end at 900 and 1100, so they share 900 - 300 = 600 and overlap is
        // 600 / 800 = 0.75.
        double shared = std::min(profile.right() + 1, section.right() + 1) - std::max(profile.left(), section.left());
        if (shared < 1)
            shared = 0;
        // Avoids dividing by a width of 0, which a collapsed panel can have.
        m.overlap = smaller < 1 ? std::numeric_limits<double>::quiet_NaN() : shared / smaller;
        // y grows downwards, so this accepts a section centre up to 80 pixels higher than the
        // profile's. With the profile centre at 400, a section centre at 320 passes and 319 does
        // not.
        m.above = section.center().y() + 80 >= profile.center().y();
    }
    const bool ok = mainwindow::alignmentOk(m);
    // Ends up false in one case only: the alignment is ok but one of the plot rectangles is not
    // valid. Then the line plot's insets are left alone.
    bool insetsReset = !ok;
    if (ok) {
        const QRect profilePlot = views.profilePlotAreaGlobalRect();
        const QRect sectionPlot = sections.firstPopulatedSlot()->plotAreaGlobal;
        // Assigned only when the alignment is ok, so the report can tell "not measured" from
        // "measured and invalid".
        m.rectsValid = profilePlot.isValid() && sectionPlot.isValid();
        if (*m.rectsValid) {
            // dL is positive when the profile plot starts further right than the section plot, dR
            // when it ends further left. A profile plot from 110 to 900 over a section plot from
            // 100 to 905 gives dL 10 and dR 5.
            m.dL = profilePlot.left() - sectionPlot.left();
            m.dR = sectionPlot.right() - profilePlot.right();
            m.dC = profilePlot.center().x() - sectionPlot.center().x();
            insetsReset = true;
        }
    }
    sections.publishAlignmentReport(mainwindow::alignmentReport(m), insetsReset);
    if (insetsReset && views.linePlotWindowExists())
        m_window.neighbours().views->setLinePlotHorizontalInsets(0, 0);
}

// Creates no widgets; the shell is built by setupCentralPanels. The window is held by reference
// and must outlive this object.
mainwindow::WindowShellPanels::WindowShellPanels(MainWindow& window) : m_window(window)
{
}

mainwindow::WindowShellPanels::~WindowShellPanels() = default;
