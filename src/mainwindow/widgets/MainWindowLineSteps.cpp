// F3 and F4 step through the line selector; with "Auto fit" the sections are fitted to the new
// line once it is drawn.
#include "mainwindow/widgets/MainWindow.h"

#include <QAction>
#include <QComboBox>
#include <QTimer>

namespace {

// The entry a step lands on, or -1 when the step goes nowhere.
int steppedLineEntry(int current, int count, int step)
{
    if (count <= 0)
        return -1;
    if (current < 0)
        return 0;
    if (step < 0)
        return current == 0 ? -1 : current - 1;
    const int last = count > 1 ? count - 1 : 0;
    return current >= last ? -1 : current + 1;
}

// How long a requested fit waits for the new line's render, in 50 ms checks.
constexpr int kAutoFitChecks = 200;

}  // namespace

void MainWindow::selectPreviousLine()
{
    stepActiveLine(-1);
}

void MainWindow::selectNextLine()
{
    stepActiveLine(1);
}

void MainWindow::stepActiveLine(int step)
{
    const int count = m_activeSurveyLineCombo ? m_activeSurveyLineCombo->count() : 0;
    const int target = steppedLineEntry(m_activeSurveyLineCombo ? m_activeSurveyLineCombo->currentIndex() : -1,
                                        count, step);
    if (target < 0) {
        m_autoFitRequested = false;
        return;
    }
    m_autoFitRequested = m_autoFitAction && m_autoFitAction->isChecked();
    m_autoFitWaits = 0;
    m_activeSurveyLineCombo->setCurrentIndex(target);  // the selection handler shows the line
    if (m_autoFitRequested)
        QTimer::singleShot(0, this, [this] { applyPendingAutoFit(); });
}

bool MainWindow::applyPendingAutoFit()
{
    if (!m_autoFitRequested)
        return false;
    if (m_sectionPanel && m_sectionPanel->isHidden()) {
        m_autoFitRequested = false;
        m_neighbours.sections->refreshLineContextMap();
        return false;
    }
    // The fit waits until the sections show the new line.
    if (m_neighbours.sections->renderInFlight() || !m_neighbours.sections->firstPopulatedSlot()) {
        if (++m_autoFitWaits < kAutoFitChecks)
            QTimer::singleShot(50, this, [this] { applyPendingAutoFit(); });
        else
            m_autoFitRequested = false;
        return false;
    }
    m_autoFitRequested = false;
    m_neighbours.sections->fitVisibleSections();
    m_neighbours.sections->refreshLineContextMap();
    return true;
}
