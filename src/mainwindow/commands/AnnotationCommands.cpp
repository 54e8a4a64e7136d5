/*
 * Turns the annotation controls of the right column into calls on the digitising port, keeping
 * mode, fields and store in step. Both mode toggles run through one routine that reads the
 * buttons, commits pending edits before editing ends, and then opens or closes the annotation
 * session. The file path is worked out from the file field, the project folder and the active
 * line. Picking a recent entry or a colour writes to the widgets first, then asks the port to
 * apply or redraw.
 */
#include "mainwindow/commands/AnnotationCommands.h"
#include "mainwindow/panels/QuietControls.h"

#include "core/DataModel.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QToolButton>

namespace mainwindow {

AnnotationCommands::AnnotationCommands(CommandContext& context, QObject* parent) : QObject(parent), m_context(context)
{
}

void AnnotationCommands::editToggled(bool checked)
{
    modeChanged();
    // A refused commit switches the toggle back on: the store is loaded only when editing stays on.
    const RightColumn* c = m_context.rightColumn();
    if (checked && c && c->annotationEdit && c->annotationEdit->isChecked())
        m_context.digitising().ensureAnnotationStoreLoaded(false);
}

void AnnotationCommands::eraserToggled(bool checked)
{
    (void)checked;
    // The new state is read from the buttons there, so an eraser switched on while editing is off
    // is switched off again.
    modeChanged();
}

void AnnotationCommands::modeChanged()
{
    RightColumn* column = m_context.rightColumn();
    if (!column)
        return;
    RightColumn& c = *column;
    DigitisingPort& port = m_context.digitising();
    const bool editing = c.annotationEdit->isChecked();
    // Pending edits are applied before anything is closed. On refusal the toggle goes back on and
    // the early return leaves the fields writable and the store open.
    if (!editing && !port.applyAnnotationEdits()) {
        setCheckedQuietly(c.annotationEdit, true);
        return;
    }
    for (QLineEdit* field : {c.annotationLabel, c.annotationKind, c.annotationLinkGroup, c.annotationLinkOrder})
        field->setReadOnly(!editing);
    c.annotationDescription->setReadOnly(!editing);
    if (editing) {
        // Digitising edit and design placement are switched off before annotation editing begins,
        // so the modes do not overlap.
        if (c.digitisingEdit && c.digitisingEdit->isChecked())
            m_context.setDigitisingEditMode(false);
        port.setDesignPlacementMode(false);
        const QString key = m_context.sections().currentLineKey();
        QString label = key;
        const core::ProjectDataset& dataset = m_context.dataModel()->dataset();
        // The position of the key in linePaths() is used as the index into lines, with a bounds
        // check in case the lists differ in length. The label is the trimmed name, else the
        // trimmed id, else the key: a blank name with id "L10 " gives "L10".
        const qsizetype index = dataset.linePaths().indexOf(key);
        if (!key.isEmpty() && index >= 0 && index < dataset.lines.size()) {
            const core::Line& line = dataset.lines.at(index);
            if (!line.name.trimmed().isEmpty())
                label = line.name.trimmed();
            else if (!line.id.trimmed().isEmpty())
                label = line.id.trimmed();
        }
        port.beginAnnotationEditing(key, label);
    } else {
        // The eraser works only within edit mode, so it is cleared before the store closes and the
        // overlays are redrawn.
        if (c.annotationEraser->isChecked())
            setCheckedQuietly(c.annotationEraser, false);
        port.closeAnnotationStore();
        port.refreshDigitisingOverlays(false);
    }
    // Runs for both branches, after the toggles have settled, so the map and the actions follow
    // the final state.
    port.syncPlanMapInteractionMode();
    port.updateAnnotationActionStates();
    m_context.showStatus(tr("Annotation mode updated. Point annotations save to GeoPackage while in edit mode."), 3000);
}

// Builds a clean absolute path from a possibly blank name. With the name " notes " and the folder
// "/data/p" the result is "/data/p/notes.gpkg"; with both blank and the active line
// "/data/p/a.dat" it is "/data/p/annotations.gpkg".
QString annotationGeoPackageFilePath(const QString& name, const QString& projectFolder, const QString& activeLinePath)
{
    QString file = name.trimmed();
    if (file.isEmpty())
        file = QStringLiteral("annotations.gpkg");
    if (!file.endsWith(QLatin1String(".gpkg"), Qt::CaseInsensitive))
        file += QLatin1String(".gpkg");
    QString base = projectFolder.trimmed();
    if (base.isEmpty() && !activeLinePath.isEmpty())
        base = QFileInfo(activeLinePath).absolutePath();
    // Last resort when there is neither a project folder nor an active line.
    if (base.isEmpty())
        base = QDir::currentPath();
    // absoluteFilePath() returns an already absolute name unchanged, so base matters only for
    // relative names.
    return QDir::cleanPath(QDir(base).absoluteFilePath(file));
}

QString AnnotationCommands::annotationGeoPackagePath() const
{
    const RightColumn* c = m_context.rightColumn();
    return annotationGeoPackageFilePath(c && c->annotationFile ? c->annotationFile->text() : QString(),
                                        m_context.loadedProjectFolder(), m_context.activeLinePath());
}

void AnnotationCommands::browseGeoPackage()
{
    const QString chosen = QFileDialog::getOpenFileName(m_context.dialogParent(), tr("Select annotation GeoPackage"),
                                                        annotationGeoPackagePath(), tr("GeoPackage files (*.gpkg)"));
    // Fetched after the modal dialog returns, because its event loop may have run other work
    // meanwhile.
    RightColumn* c = m_context.rightColumn();
    if (chosen.isEmpty() || !c || !c->annotationFile)
        return;
    c->annotationFile->setText(QDir::toNativeSeparators(chosen));
    // setText() does not emit editingFinished, so the change is passed on explicitly.
    m_context.digitising().handleAnnotationFileChanged();
}

void AnnotationCommands::recentPropertiesActivated(int index)
{
    RightColumn* c = m_context.rightColumn();
    if (!c || !c->annotationEdit || !c->annotationEdit->isChecked())
        return;
    const QStringList values = c->annotationRecent ? c->annotationRecent->itemData(index).toStringList() : QStringList();
    // Each entry must hold exactly label, kind and description, in that order. A missing combo box
    // or an index without data yields an empty list and also ends here, leaving the fields
    // untouched.
    if (values.size() != 3) {
        qWarning().noquote() << "[AnnotationStore] Invalid recent annotation properties";
        return;
    }
    c->annotationLabel->setText(values.at(0));
    c->annotationKind->setText(values.at(1));
    c->annotationDescription->setPlainText(values.at(2));
    m_context.digitising().applyAnnotationEdits();
}

void AnnotationCommands::panelExpanded(bool expanded)
{
    if (expanded)
        m_context.digitising().ensureAnnotationStoreLoaded(false);
}

void AnnotationCommands::typeCurrentCellChanged(int row)
{
    const RightColumn* c = m_context.rightColumn();
    QTableWidget* table = c ? c->annotationTypes : nullptr;
    if (!table || row < 0 || row >= table->rowCount())
        return;
    if (QTableWidgetItem* item = table->item(row, 2))
        m_context.showStatus(tr("Annotation edit target: %1").arg(item->text()), 2500);
}

void AnnotationCommands::typeItemClicked(QTableWidgetItem* item)
{
    const RightColumn* c = m_context.rightColumn();
    if (!item || !c || !c->annotationTypes)
        return;
    DigitisingPort& port = m_context.digitising();
    // Column 0 only redraws the overlays, column 1 opens the colour picker, and clicks elsewhere
    // do nothing.
    if (item->column() == 0) {
        port.refreshDigitisingOverlays(false);
        return;
    }
    if (item->column() != 1)
        return;
    // The colour kept in UserRole wins; the decoration is the fallback for a cell that has none
    // stored yet.
    QColor initial = item->data(Qt::UserRole).value<QColor>();
    if (!initial.isValid())
        initial = item->data(Qt::DecorationRole).value<QColor>();
    const QColor chosen = QColorDialog::getColor(initial, m_context.dialogParent(), tr("Select annotation colour"));
    if (!chosen.isValid())
        return;
    // UserRole supplies the starting colour for the next click, while DecorationRole is what the
    // cell paints, so both are set together.
    item->setData(Qt::UserRole, chosen);
    item->setData(Qt::DecorationRole, chosen);
    settings::AppSettings& store = m_context.settings();
    // HexArgb puts alpha first, so opaque red is stored as "#ffff0000".
    store.io().setValue(settings::Scope::Project, QStringLiteral("annotation/style/pointsColour"),
                        chosen.name(QColor::HexArgb));
    store.save();
    port.refreshDigitisingOverlays(false);
    port.refreshAnnotationOverlays(false);
}

}  // namespace mainwindow
