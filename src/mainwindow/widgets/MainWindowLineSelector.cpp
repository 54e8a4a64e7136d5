// The line selector inside the menu bar, right of the last menu: the sub-project choice (shown
// only while the project lists sub-projects) and the active survey line. It is laid out again
// whenever the menu bar or its corner buttons change geometry, at most once per event-loop turn.
#include "mainwindow/commands/SubProjectCommands.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"

#include "ui/common/widgets/WheelInputGuard.h"

#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>

namespace mainwindow {

namespace {

QString selectorText(const char* text) { return QCoreApplication::translate("MainWindow", text); }

// Room kept free between the selector and the corner buttons, and from the last menu.
constexpr int kSelectorGapAfterMenu = 12;
constexpr int kSelectorGapBeforeCorner = 8;
constexpr int kSelectorCapWithSubProjects = 560;
constexpr int kSelectorCapLineOnly = 280;

QComboBox* makeSelectorCombo(QWidget* parent, const char* name)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setMinimumContentsLength(10);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

}  // namespace

void MenuBarLineSelector::build(QMenuBar* bar, QAction* lastMenu, SubProjectCommands& commands)
{
    m_lastMenu = lastMenu;
    m_subProjects = &commands;
    m_selector = new QWidget(bar);
    m_selector->setObjectName(QStringLiteral("TessaronMenuBarLineSelector"));
    auto* layout = new QHBoxLayout(m_selector);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // The sub-project choice goes first; the label and the combo show only while the project
    // lists sub-projects.
    m_subProjects->createSelector(m_window.menuBar());
    QComboBox* subProjects = m_subProjects->selector();
    subProjects->setMinimumContentsLength(10);
    subProjects->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_subProjects->label()->setBuddy(subProjects);
    layout->addWidget(m_subProjects->label(), 0);
    layout->addWidget(subProjects, 1);
    m_subProjects->refreshSelector();

    auto* lineLabel = new QLabel(selectorText("Line"), m_selector);
    layout->addWidget(lineLabel, 0);
    m_lineCombo = makeSelectorCombo(m_selector, "ActiveSurveyLineCombo");
    m_lineCombo->setEditable(false);
    m_lineCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_lineCombo->setPlaceholderText(selectorText("Select Line"));
    m_lineCombo->setEnabled(false);
    m_lineCombo->setToolTip(
        selectorText("Select the active survey line for Section, Profile and Line Plot. With multiple sections, "
                     "this is the top line; unused trailing sections are empty."));
    lineLabel->setBuddy(m_lineCombo);
    layout->addWidget(m_lineCombo, 1);

    // The wheel never changes a selector, not even a focused one: scrolling over the menu bar
    // must not switch the project or the line.
    m_selector->setProperty("tessaron.wheelGuardDisableFocusedWheel", true);
    installWheelInputGuard(m_selector);

    m_layoutTimer = new QTimer(&m_window);
    m_layoutTimer->setObjectName(QStringLiteral("menuBarLineSelectorTimer"));
    m_layoutTimer->setSingleShot(true);
    m_layoutTimer->setInterval(0);
    QObject::connect(m_layoutTimer, &QTimer::timeout, &m_window, [this] { this->layout(); });
    bar->installEventFilter(&m_window);
}

void MenuBarLineSelector::layout()
{
    if (!m_selector || !m_lastMenu)
        return;
    ++m_layouts;
    QMenuBar* bar = m_window.menuBar();
    const QSize minimum = m_selector->minimumSizeHint();
    bar->setMinimumHeight(minimum.height());
    const int x = bar->actionGeometry(m_lastMenu).right() + 1 + kSelectorGapAfterMenu;
    const QWidget* corner = bar->cornerWidget(Qt::TopRightCorner);
    const int limit = corner ? corner->geometry().left() : bar->width();
    const int available = limit - x - kSelectorGapBeforeCorner;
    const QComboBox* subProjects = m_subProjects->selector();
    const bool subProjectsShown = subProjects && !subProjects->isHidden();
    const int width = std::min(subProjectsShown ? kSelectorCapWithSubProjects : kSelectorCapLineOnly, available);
    if (width < minimum.width()) {
        m_selector->hide();
        return;
    }
    m_selector->setGeometry(x, 0, width, bar->height());
    m_selector->show();
}

void MenuBarLineSelector::filterGeometryEvent(QObject* watched, const QEvent* event)
{
    if (!m_layoutTimer || !m_selector)
        return;
    QMenuBar* bar = m_window.menuBar();
    if (watched != bar && watched != bar->cornerWidget(Qt::TopRightCorner))
        return;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::LayoutRequest:
    case QEvent::StyleChange:
    case QEvent::FontChange:
        // A burst of events (a window drag-resize) lays the selector out once, when the loop turns.
        if (!m_layoutTimer->isActive())
            m_layoutTimer->start();
        break;
    default:
        break;
    }
}

}  // namespace mainwindow
