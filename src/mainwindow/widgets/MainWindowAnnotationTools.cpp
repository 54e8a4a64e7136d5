// The annotation tools' handlers: edit and eraser toggles, the GeoPackage chooser, recent
// properties and the panel's expansion.
#include "mainwindow/widgets/MainWindow.h"

#include "mainwindow/widgets/MainWindowRightColumn.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

void MainWindow::handleAnnotationEditToggled(bool checked)
{
    // The mode change runs first because it can alter the toggle. The button is therefore read
    // again below instead of relying on the argument, which dates from before the call.
    handleAnnotationModeChanged();
    // A refused commit switches the toggle back on: the store is loaded only when editing stays on.
    if (checked && m_rightColumn && m_rightColumn->annotationEdit && m_rightColumn->annotationEdit->isChecked())
        m_neighbours.digitising->ensureAnnotationStore(false);
}

void MainWindow::handleAnnotationEraserToggled(bool checked)
{
    (void)checked;
    // Both directions of the toggle go through the same mode handler, so the new state is not
    // needed here.
    handleAnnotationModeChanged();
}

void MainWindow::handleBrowseAnnotationGeoPackage()
{
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Select annotation GeoPackage"),
                                                        annotationGeoPackagePath(), tr("GeoPackage files (*.gpkg)"));
    // A cancelled dialog returns an empty path and leaves the present store open.
    if (chosen.isEmpty() || !m_rightColumn || !m_rightColumn->annotationFile)
        return;
    // The new path is in the field before the store is reopened.
    m_rightColumn->annotationFile->setText(QDir::toNativeSeparators(chosen));
    m_neighbours.digitising->reopenAnnotationStore();
}

void MainWindow::handleRecentAnnotationPropertiesActivated(int index)
{
    if (!m_rightColumn || !m_rightColumn->annotationEdit || !m_rightColumn->annotationEdit->isChecked())
        return;
    mainwindow::RightColumn& rc = *m_rightColumn;
    const QStringList values = rc.annotationRecent ? rc.annotationRecent->itemData(index).toStringList() : QStringList();
    // An entry must hold exactly three strings: label, kind and description, in that order. A
    // missing combo box gives an empty list and ends here too.
    if (values.size() != 3) {
        qWarning().noquote() << "[AnnotationStore] Invalid recent annotation properties";
        return;
    }
    rc.annotationLabel->setText(values.at(0));
    rc.annotationKind->setText(values.at(1));
    rc.annotationDescription->setPlainText(values.at(2));
    m_neighbours.digitising->applyAnnotationEdits();
}

void MainWindow::handleAnnotationPanelExpanded(bool expanded)
{
    // Collapsing the panel does nothing; the store stays as it is.
    if (expanded)
        m_neighbours.digitising->ensureAnnotationStore(false);
}
