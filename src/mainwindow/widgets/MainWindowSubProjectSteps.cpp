// Stepping through the sub-project selector from the keyboard (F6/F7), and the project DEM path.
#include "mainwindow/widgets/MainWindow.h"

#include "settings/AppSettings.h"

#include <QComboBox>

void MainWindow::stepSubProject(int step)
{
    QComboBox* combo = m_activeSubProjectCombo;
    if (!combo || combo->isHidden() || combo->count() < 2)
        return;
    const int count = combo->count();
    // Both directions wrap around through the parent ("Self") entry; the combo's own change
    // signal starts the switch.
    const int next = ((count + combo->currentIndex() + step) % count + count) % count;
    combo->setCurrentIndex(next);
}

QString MainWindow::projectDemPath() const
{
    return settings::AppSettings::instance().projectGroup().demPath.trimmed();
}
