/*
 * Samples a grid at the stations of every line and writes the values into one field.
 * handleGridSample loads all lines, notes the dataset's revision, asks for grid and target, and
 * collects hits without touching the model. Once the user agrees, the hits go into a copy, which
 * replaces the model's dataset only if the revision still matches. The archive is written after
 * that, so a failed save leaves the new values in memory. The functions and the dialog above it
 * each serve one of these stages.
 */
#include "mainwindow/commands/GridSampleCommands.h"

#include "core/DataModel.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "mainwindow/commands/AllLinesLoad.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/PackagerPort.h"
#include "mainwindow/commands/ReprocessPersist.h"
#include "mainwindow/reprocessing/GridSample.h"
#include "mainwindow/reprocessing/StationAxisReassign.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace mainwindow {

namespace {

// Looks the text up in the "MainWindow" translation context, which the free functions and the
// dialog, a class without Q_OBJECT, could not name through tr.
QString gridSampleTr(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Returns the pressed button as an int, which callers compare with a StandardButton. Without a
// default button given, the choice is left to QMessageBox.
int showGridSampleBox(CommandContext& context, QMessageBox::Icon icon, const QString& text,
                      QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                      QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(icon, gridSampleTr("Grid Sample"), text, buttons, context.dialogParent());
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return context.runDialog(box);
}

// The grid, the target and its name; OK keeps the dialog open until the choice is complete.
class GridSampleDialog : public QDialog {
public:
    GridSampleDialog(CommandContext& context, const QStringList& auxNames)
        : QDialog(context.dialogParent()), m_context(context)
    {
        setObjectName(QStringLiteral("GridSampleDialog"));
        setWindowTitle(gridSampleTr("Grid Sample"));
        auto* layout = new QVBoxLayout(this);
        m_form = new QFormLayout;
        layout->addLayout(m_form);

        auto* gridRow = new QWidget(this);
        auto* gridLayout = new QHBoxLayout(gridRow);
        gridLayout->setContentsMargins(0, 0, 0, 0);
        m_path = new QLineEdit(gridRow);
        m_path->setObjectName(QStringLiteral("gridSamplePath"));
        m_path->setMinimumWidth(m_path->fontMetrics().averageCharWidth() * 48);  // room for a whole path
        auto* browse = new QPushButton(gridSampleTr("Browse…"), gridRow);
        browse->setObjectName(QStringLiteral("gridSampleBrowse"));
        gridLayout->addWidget(m_path, 1);
        gridLayout->addWidget(browse);
        m_form->addRow(gridSampleTr("Grid:"), gridRow);

        m_target = new QComboBox(this);
        m_target->setObjectName(QStringLiteral("gridSampleTarget"));
        // The enumerator is stored as item data, so target() does not depend on the order or the
        // wording of the rows.
        m_target->addItem(gridSampleTr("Core field (Elevation RL)"), int(GridSampleTarget::Elevation));
        m_target->addItem(gridSampleTr("Existing aux field"), int(GridSampleTarget::ExistingAux));
        m_target->addItem(gridSampleTr("New aux field"), int(GridSampleTarget::NewAux));
        m_form->addRow(gridSampleTr("Target:"), m_target);

        m_auxField = new QComboBox(this);
        m_auxField->setObjectName(QStringLiteral("gridSampleAuxField"));
        // The list may be empty; the existing-field target can still be picked then, but
        // validateAndAccept turns it down.
        m_auxField->addItems(auxNames);
        m_form->addRow(gridSampleTr("Aux field:"), m_auxField);

        m_newField = new QLineEdit(this);
        m_newField->setObjectName(QStringLiteral("gridSampleNewField"));
        m_newField->setPlaceholderText(gridSampleTr("e.g. ElevationSampled"));
        m_form->addRow(gridSampleTr("New field:"), m_newField);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        layout->addWidget(buttons);
        // OK goes to the check and not straight to accept, so an incomplete choice keeps the
        // dialog and its entries.
        connect(buttons, &QDialogButtonBox::accepted, this, &GridSampleDialog::validateAndAccept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(browse, &QPushButton::clicked, this, &GridSampleDialog::browse);
        connect(m_target, &QComboBox::currentIndexChanged, this, &GridSampleDialog::followTarget);
        // The first item became current while the box was being filled, before the signal was
        // connected, so the rows have to be matched to it by hand once.
        followTarget();
    }

    GridSampleTarget target() const { return GridSampleTarget(m_target->currentData().toInt()); }
    // Cleaned, with forward slashes; the caller converts it back to native separators for display.
    QString path() const { return QDir::cleanPath(enteredPath()); }
    // The name that goes with the target, trimmed. Text left in the row of another target is
    // ignored, and the elevation target has a fixed name.
    QString targetName() const
    {
        switch (target()) {
        case GridSampleTarget::ExistingAux:
            return m_auxField->currentText().trimmed();
        case GridSampleTarget::NewAux:
            return m_newField->text().trimmed();
        case GridSampleTarget::Elevation:
            break;
        }
        return QStringLiteral("Elevation");
    }

private:
    // browse, path and the check all read the field through this, so blanks around a pasted path
    // and native separators are treated alike everywhere.
    QString enteredPath() const { return QDir::fromNativeSeparators(m_path->text().trimmed()); }

    // Shows only the row the target needs. Hiding goes through the form layout so that the row's
    // label disappears with its field.
    void followTarget()
    {
        const GridSampleTarget chosen = target();
        m_auxField->setEnabled(chosen == GridSampleTarget::ExistingAux);
        m_form->setRowVisible(m_auxField, chosen == GridSampleTarget::ExistingAux);
        m_newField->setEnabled(chosen == GridSampleTarget::NewAux);
        m_form->setRowVisible(m_newField, chosen == GridSampleTarget::NewAux);
    }

    // Opens at the folder of the path already entered, else the project folder, else the home
    // folder. With "/data/grids/dem.tif" in the field it starts in "/data/grids".
    void browse()
    {
        QString start = enteredPath();
        if (!start.isEmpty())
            start = QFileInfo(start).absolutePath();
        else if (!m_context.projectFolder().trimmed().isEmpty())
            start = m_context.projectFolder().trimmed();
        else
            start = QDir::homePath();
        const QString chosen = QFileDialog::getOpenFileName(
            this, gridSampleTr("Select grid"), start,
            QStringLiteral("Grid files (*.grd *.GRD *.nc *.NC *.ers *.ERS *.tif *.TIF *.tiff *.TIFF *.img *.IMG *.asc "
                           "*.ASC *.vrt *.VRT);;All files (*.*)"));
        // An empty result means the file dialog was cancelled, and the path entered before stays.
        if (!chosen.isEmpty())
            m_path->setText(QDir::toNativeSeparators(chosen));
    }

    // Reports the first problem found, one at a time, from the grid down to the field name. Only
    // the file's existence is tested here; whether it can be read as a grid shows when the raster
    // is opened.
    void validateAndAccept()
    {
        QString problem;
        if (enteredPath().isEmpty())
            problem = gridSampleTr("Select a grid file.");
        else if (!QFileInfo::exists(enteredPath()))
            problem = gridSampleTr("Grid file does not exist.");
        else if (target() == GridSampleTarget::ExistingAux && targetName().isEmpty())
            problem = gridSampleTr("Select an existing aux field.");
        else if (target() == GridSampleTarget::NewAux && targetName().isEmpty())
            problem = gridSampleTr("Enter a name for the new aux field.");
        if (problem.isEmpty())
            accept();
        else
            showGridSampleBox(m_context, QMessageBox::Warning, problem);
    }

    CommandContext& m_context;
    QFormLayout* m_form = nullptr;
    QLineEdit* m_path = nullptr;
    QComboBox* m_target = nullptr;
    QComboBox* m_auxField = nullptr;
    QLineEdit* m_newField = nullptr;
};

// Samples the grid at every line's stations behind a progress window; false when cancelled.
bool sampleEveryLine(CommandContext& context, GridSampleRaster& raster, const core::ProjectDataset& dataset,
                     const QString& title, QList<GridSampleHit>& hits, GridSampleCounts& counts)
{
    const int lines = int(dataset.lines.size());
    bool cancelled = false;
    QProgressDialog progress(GridSampleCommands::tr("Sampling grid values…"), GridSampleCommands::tr("Cancel"), 0, lines,
                             context.dialogParent());
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::ApplicationModal);
    // Shows the window at once instead of after Qt's usual delay.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    context.setTaskbarProgress(0, lines);
    for (int i = 0; i < lines && !cancelled; ++i) {
        // The line's index goes along with it, and the hits are later applied to a copy of this
        // same dataset, so the indices still fit.
        raster.sampleLine(dataset.lines.at(i), i, hits, counts);
        progress.setValue(i + 1);
        context.setTaskbarProgress(i + 1, lines);
        // Lets a click on Cancel arrive, since the sampling runs on the GUI thread. The flag is
        // read once per line, so a long line is finished before the loop stops. Hits gathered so
        // far stay in the list, and the caller drops them.
        QCoreApplication::processEvents();
        cancelled = progress.wasCanceled();
    }
    progress.reset();
    return !cancelled;
}

// What the question before applying says: the grid, the target, the counts and the overwrites.
QString applyQuestion(const QString& nativePath, bool elevation, const QString& targetName, const GridSampleCounts& counts,
                      const core::ProjectDataset& dataset, const QList<GridSampleHit>& hits, GridSampleTarget target,
                      const QLocale& locale)
{
    // A single arg call with three strings fills all markers in one pass, so a "%2" inside the
    // path or field name is not mistaken for a marker.
    QString question = GridSampleCommands::tr("Apply sampled values from:\n%1\n\nTarget: %2\nStations with valid samples: %3")
                           .arg(nativePath, elevation ? GridSampleCommands::tr("Core: Elevation RL") : targetName,
                                locale.toString(counts.sampled));
    // The line about overwriting appears only when there is something to overwrite; filling an
    // empty field does not mention it.
    if (const qint64 existing = countGridSampleOverwrites(dataset, hits, target, targetName); existing > 0)
        question += GridSampleCommands::tr("\nExisting values to overwrite: %1").arg(locale.toString(existing));
    // One skipped station is enough to show all three reasons, zeros included.
    if (counts.outside > 0 || counts.nodata > 0 || counts.invalidXy > 0)
        question += GridSampleCommands::tr("\nSkipped: outside=%1, nodata=%2, invalid XY=%3")
                        .arg(locale.toString(counts.outside), locale.toString(counts.nodata),
                             locale.toString(counts.invalidXy));
    question += GridSampleCommands::tr("\n\nContinue?");
    return question;
}

// The edited lines written to the project archive; what stopped it, or empty.
QString saveSampledArchive(CommandContext& context, const QString& title, const QString& applyStatus)
{
    QString outcome;
    {
        // The empty button text leaves out Cancel, because saving is not meant to be interrupted
        // here, and the 0 to 0 range shows a busy bar.
        QProgressDialog saving(GridSampleCommands::tr("Saving project archive..."), QString(), 0, 0, context.dialogParent());
        saving.setWindowTitle(title);
        saving.setWindowModality(Qt::ApplicationModal);
        saving.setMinimumDuration(0);
        // With closing and resetting switched off, the window stays up even if its value reaches
        // the maximum; it goes when this block ends, before the result is reported.
        saving.setAutoClose(false);
        saving.setAutoReset(false);
        PersistRequest request;
        request.form = PersistForm::GridSample;
        request.title = title;
        request.summary = applyStatus;
        persistReprocessedDataset(context, saving, request, &outcome);
    }
    return outcome;
}

}  // namespace

GridSampleCommands::GridSampleCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

QAction* GridSampleCommands::addEntry(QMenu* menu)
{
    QAction* action = m_registry.add(menu, tr("Grid Sample..."), {}, Needs::Project | Needs::Lines,
                                     [this] { handleGridSample(); });
    action->setObjectName(QStringLiteral("actionGridSample"));
    return action;
}

// Each early return before replaceDatasetIfRevision leaves the sampled field as it was. After that
// call the new values are in the model, and whatever follows concerns saving, reporting and
// refreshing.
void GridSampleCommands::handleGridSample()
{
    core::DataModel* model = m_context.dataModel();
    // The dialogs and processEvents below run event loops, so the command could otherwise be
    // entered a second time while it is still at work.
    if (!model || m_running)
        return;
    m_running = true;
    // A shared_ptr calls its deleter even for a null pointer, which makes this a scope guard: the
    // flag is lowered on every return path.
    const std::shared_ptr<void> running(nullptr, [this](void*) { m_running = false; });
    // Cleared when the command ends, after its last message.
    const std::shared_ptr<void> taskbar(nullptr, [this](void*) { m_context.clearTaskbarProgress(); });
    const QString title = tr("Grid Sample");
    const auto inform = [this](const QString& text) { showGridSampleBox(m_context, QMessageBox::Information, text); };
    if (model->dataset().lines.isEmpty()) {
        inform(tr("No project data is loaded."));
        return;
    }
    // Every line is sampled, so none may stay a placeholder to be written back empty.
    if (loadEveryLine(m_context, title, tr("Loading project lines..."), false) != AllLinesLoad::Loaded)
        return;
    // Read after the lines are loaded and next to the copy, so that revision and copy describe the
    // same state. Reading it before the load could make the later comparison fail because of the
    // load itself.
    const quint64 revision = model->datasetRevision();
    // A const copy: sampling, the question and the overwrite count all work from it, whatever
    // happens to the model while the dialogs are open.
    const core::ProjectDataset dataset = model->dataset();

    GridSampleDialog dialog(m_context, stationAuxiliaryFieldNames(dataset));
    if (m_context.runDialog(dialog) != QDialog::Accepted)
        return;
    const QString path = dialog.path();
    const GridSampleTarget target = dialog.target();
    const QString targetName = dialog.targetName();
    const bool elevation = target == GridSampleTarget::Elevation;

    GridSampleRaster raster;
    QString error;
    if (!raster.open(path, m_context.projectCoordinateReference(), &error)) {
        showGridSampleBox(m_context, QMessageBox::Critical, error);
        return;
    }

    QList<GridSampleHit> hits;
    GridSampleCounts counts;
    const bool cancelled = !sampleEveryLine(m_context, raster, dataset, title, hits, counts);
    // Closed ahead of the cancel test, so both ways out release the grid and it is not held open
    // while the user reads the question.
    raster.close();
    if (cancelled) {
        inform(tr("Grid sampling was cancelled."));
        return;
    }
    if (hits.isEmpty()) {
        inform(tr("No stations received valid sampled values from this grid."));
        return;
    }

    const QLocale locale;
    const QString nativePath = QDir::toNativeSeparators(path);
    const QString question = applyQuestion(nativePath, elevation, targetName, counts, dataset, hits, target, locale);
    // No is the default, so pressing Enter by habit does not overwrite station values. Closing the
    // box counts as No too.
    if (showGridSampleBox(m_context, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No)
        != QMessageBox::Yes)
        return;

    // The edits go into a second copy, so the model sees nothing until all hits are applied.
    core::ProjectDataset working = dataset;
    const GridSampleApplied applied =
        applyGridSampleHits(working, hits, target, targetName, QFileInfo(path).fileName().trimmed());
    const QString nonScalarNote = applied.nonScalarSkipped
        ? tr("\n\nSome stations had non-scalar aux channels with the same name and were skipped.")
        : QString();
    // With nothing changed, the command stops before the model, the history and the archive are
    // touched.
    if (applied.changedValues == 0) {
        inform(tr("No values required updating.") + nonScalarNote);
        return;
    }
    // Refuses the swap if the project was changed in the meantime: with revision 7 noted above and
    // 8 in the model now, the copy is out of date and would undo that change. working is moved
    // from here on, so the report uses applied and counts.
    if (!model->replaceDatasetIfRevision(revision, std::move(working))) {
        m_context.warn(title, tr("The project changed while %1 was running; nothing was changed.").arg(title));
        return;
    }
    // Comes after the swap, since a new aux field exists in the model only from then on.
    m_context.refreshAuxChannelNames();
    const qint64 changedLines = applied.changedLines.size();
    perf::logEvent(QStringLiteral("reprocess.grid.sample"),
                   QStringLiteral("target=%1 sampled=%2 changed=%3 lines=%4 outside=%5 nodata=%6 invalid=%7")
                       .arg(elevation ? QStringLiteral("core.elevation") : targetName)
                       .arg(counts.sampled)
                       .arg(applied.changedValues)
                       .arg(changedLines)
                       .arg(counts.outside)
                       .arg(counts.nodata)
                       .arg(counts.invalidXy));
    // The locale groups the digits for the reader, so 12500 values appear as 12,500 in an English
    // locale; the log entry above uses plain numbers.
    const QString applyStatus = tr("Grid sample applied: %1 value(s) updated across %2 line(s).")
                                    .arg(locale.toString(applied.changedValues), locale.toString(changedLines));
    m_context.showStatus(applyStatus, 7000);

    // Asked before the save, to tell two cases apart in the report: a save that was tried and
    // failed gets a warning, while an archive that could not be written at all gets just the
    // reason.
    const bool attempted = reprocessedDatasetWritable(m_context);
    const QString outcome = saveSampledArchive(m_context, title, applyStatus);
    // Written whether or not the save worked; an empty outcome means saved, and any other text is
    // recorded as the reason why the values last only for the session.
    m_context.appendProjectHistory(
        title, QStringLiteral("%1; grid=%2; target=%3; %4")
                   .arg(applyStatus, path, targetName,
                        outcome.isEmpty() ? QStringLiteral("saved to project archive")
                                          : QStringLiteral("session-only: %1").arg(outcome)));

    QString text = tr("Grid sampling complete.\n\nUpdated %1 values on %2 lines.")
                       .arg(locale.toString(applied.changedValues), locale.toString(changedLines));
    if (applied.nonScalarSkipped)
        text += tr("\n\nSome stations were skipped because matching aux fields were not scalar.");
    if (!outcome.isEmpty())
        text += attempted ? tr("\n\nWarning: %1\nChanges remain in memory until archive export succeeds.").arg(outcome)
                          : QStringLiteral("\n\n%1").arg(outcome);
    // A refresh is offered only for elevation that reached the archive. An aux field just gets the
    // report. Unsaved elevation gets advice to export first, because a reload from the project
    // would not bring the new values back.
    if (!elevation || !outcome.isEmpty()) {
        if (elevation)
            text += tr("\n\nExport the changes before refreshing the project to update all views.");
        inform(text);
        return;
    }
    text += tr("\n\nRefresh the project now to update all views?");
    if (showGridSampleBox(m_context, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::Yes)
        != QMessageBox::Yes)
        return;
    // Either step can call the refresh off. The sampled values are already in the archive by now,
    // so stopping here costs only the updated views.
    if (!m_context.packager().applyAnnotationEdits())
        return;
    if (!m_context.confirmDiscardCalculatedFields(false))
        return;
    m_context.loadProjectData();
}

}  // namespace mainwindow
