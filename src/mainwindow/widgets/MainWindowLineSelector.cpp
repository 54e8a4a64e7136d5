// The line selector inside the menu bar, right of the last menu: the sub-project choice (shown
// only while the project lists sub-projects) and the active survey line. It is laid out again
// whenever the menu bar or its corner buttons change geometry, at most once per event-loop turn.
#include "mainwindow/commands/SubProjectCommands.h"
#include "mainwindow/widgets/MainWindow.h"

#include "ui/common/widgets/WheelInputGuard.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>

namespace {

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

void MainWindow::buildMenuBarLineSelector(QMenuBar* bar)
{
    m_menuBarLineSelector = new QWidget(bar);
    m_menuBarLineSelector->setObjectName(QStringLiteral("TessaronMenuBarLineSelector"));
    auto* layout = new QHBoxLayout(m_menuBarLineSelector);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // The sub-project choice goes first; the label and the combo show only while the project
    // lists sub-projects.
    m_subProjects->createSelector(menuBar());
    QComboBox* subProjects = m_subProjects->selector();
    subProjects->setMinimumContentsLength(10);
    subProjects->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_subProjects->label()->setBuddy(subProjects);
    layout->addWidget(m_subProjects->label(), 0);
    layout->addWidget(subProjects, 1);
    m_subProjects->refreshSelector();

    auto* lineLabel = new QLabel(tr("Line"), m_menuBarLineSelector);
    layout->addWidget(lineLabel, 0);
    m_activeSurveyLineCombo = makeSelectorCombo(m_menuBarLineSelector, "ActiveSurveyLineCombo");
    m_activeSurveyLineCombo->setEditable(false);
    m_activeSurveyLineCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_activeSurveyLineCombo->setPlaceholderText(tr("Select Line"));
    m_activeSurveyLineCombo->setEnabled(false);
    m_activeSurveyLineCombo->setToolTip(
        tr("Select the active survey line for Section, Profile and Line Plot. With multiple sections, this is the "
           "top line; unused trailing sections are empty."));
    lineLabel->setBuddy(m_activeSurveyLineCombo);
    layout->addWidget(m_activeSurveyLineCombo, 1);

    // The wheel never changes a selector, not even a focused one: scrolling over the menu bar
    // must not switch the project or the line.
    m_menuBarLineSelector->setProperty("tessaron.wheelGuardDisableFocusedWheel", true);
    installWheelInputGuard(m_menuBarLineSelector);

    m_menuBarLayoutTimer = new QTimer(this);
    m_menuBarLayoutTimer->setObjectName(QStringLiteral("menuBarLineSelectorTimer"));
    m_menuBarLayoutTimer->setSingleShot(true);
    m_menuBarLayoutTimer->setInterval(0);
    connect(m_menuBarLayoutTimer, &QTimer::timeout, this, &MainWindow::layoutMenuBarLineSelector);
    bar->installEventFilter(this);
}

void MainWindow::layoutMenuBarLineSelector()
{
    if (!m_menuBarLineSelector || !m_helpMenuAction)
        return;
    ++m_menuBarLineSelectorLayouts;
    QMenuBar* bar = menuBar();
    const QSize minimum = m_menuBarLineSelector->minimumSizeHint();
    bar->setMinimumHeight(minimum.height());
    const int x = bar->actionGeometry(m_helpMenuAction).right() + 1 + kSelectorGapAfterMenu;
    const QWidget* corner = bar->cornerWidget(Qt::TopRightCorner);
    const int limit = corner ? corner->geometry().left() : bar->width();
    const int available = limit - x - kSelectorGapBeforeCorner;
    const QComboBox* subProjects = m_subProjects->selector();
    const bool subProjectsShown = subProjects && !subProjects->isHidden();
    const int width = std::min(subProjectsShown ? kSelectorCapWithSubProjects : kSelectorCapLineOnly, available);
    if (width < minimum.width()) {
        m_menuBarLineSelector->hide();
        return;
    }
    m_menuBarLineSelector->setGeometry(x, 0, width, bar->height());
    m_menuBarLineSelector->show();
}

void MainWindow::filterMenuBarGeometryEvent(QObject* watched, const QEvent* event)
{
    if (!m_menuBarLayoutTimer || !m_menuBarLineSelector)
        return;
    QMenuBar* bar = menuBar();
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
        if (!m_menuBarLayoutTimer->isActive())
            m_menuBarLayoutTimer->start();
        break;
    default:
        break;
    }
}
