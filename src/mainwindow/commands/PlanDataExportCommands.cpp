/*
 * Writes the points of the plan map with the chosen fields to one CSV file. The handler takes a
 * shared snapshot of the dataset, lists the exportable fields, asks for fields and path, collects
 * the values on the calling thread and then hands the writing to a background worker. The worker
 * writes to a staged file and returns one of three outcomes, which the handler turns into a
 * message. A member flag turns away a second call while the worker runs, and an atomic flag lets
 * tests force the commit to fail.
 */
#include "mainwindow/commands/PlanDataExportCommands.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "export/ui/PlanDataExportDialog.h"
#include "mainwindow/commands/BackgroundExport.h"
#include "mainwindow/commands/GdfExportCommands.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "processing/PlanDataCsv.h"
#include "processing/PlanFields.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/InformationBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include "platform/SafeWrite.h"

#include <atomic>

namespace mainwindow {

namespace {

// Atomic because the setter and the worker that reads it just before the commit can be on
// different threads.
std::atomic_bool failCommitForTests{false};

QString planDataTitle()
{
    return QCoreApplication::translate("PlanDataExportCommands", "Export plan data");
}

}  // namespace

// A base folder /jobs/north with the project name north gives
// /jobs/north/map_export/north_plan_data.csv. Nothing is created here; the handler makes the
// folder once the user has confirmed a path.
QString defaultPlanDataOutputPath(const QString& projectFolder, const QString& startupProject,
                                  const QString& settingsFolder)
{
    const ExportBase base = exportBaseFolder(projectFolder, startupProject, settingsFolder);
    return QDir(base.folder).filePath(QStringLiteral("map_export/%1_plan_data.csv").arg(base.projectName));
}

void setPlanDataCommitFailureForTests(bool fail)
{
    failCommitForTests = fail;
}

PlanDataExportCommands::PlanDataExportCommands(CommandContext& context, QObject* parent)
    : QObject(parent)
    , m_context(context)
{
}

void PlanDataExportCommands::handleExportPlanData()
{
    // Events are still handled while the worker writes, so the command can be triggered again
    // before the first call has returned.
    if (m_running)
        return;
    QWidget* parent = m_context.dialogParent();
    core::DataModel* model = m_context.dataModel();
    if (!model || model->lineCount() == 0) {
        QMessageBox::information(parent, planDataTitle(), tr("No project data is loaded."));
        return;
    }
    // The worker's lambda copies this shared pointer, so the dataset outlives the write even if
    // the model moves on to another one.
    const std::shared_ptr<const core::ProjectDataset> dataset = model->sharedDataset();
    const core::digitising::DigitisingService* digitising = m_context.digitising().service();
    const processing::plangrid::PlanMapSampleSet samples = processing::plangrid::collectPlanMapSamples(*dataset, digitising);
    if (samples.fieldNames.isEmpty()) {
        QMessageBox::information(parent, planDataTitle(), tr("No exportable plan data fields are available."));
        return;
    }
    settings::AppSettings& store = m_context.settings();
    std::optional<ui::PlanDataExportDialog::Request> request;
    {
        ui::PlanDataExportDialog dialog(parent);
        dialog.setDefaults(defaultPlanDataOutputPath(m_context.projectFolder(), store.startupProjectPath(), store.projectFolder()),
                           samples.fieldNames, samples.fieldKinds, {});
        request = dialog.execForRequest();
    }
    if (!request)
        return;

    const int lineCount = int(dataset->lines.size());
    // One step more than there are lines: 12 lines give a range of 0 to 13, so a count of 12 stays
    // below the maximum, where a QProgressDialog by default resets and hides itself.
    QProgressDialog progress(tr("Preparing plan data export..."), QString(), 0, std::max(lineCount, 1) + 1, parent);
    showExportProgress(progress, planDataTitle());
    progress.setLabelText(tr("Collecting plan map points and values..."));
    // Lets the window paint the new label before the collecting below, which occupies this thread.
    QCoreApplication::processEvents();
    // Collected here because it needs the digitising service; the worker gets only the finished
    // values and never touches that service.
    const QHash<QString, QList<double>> values =
        processing::plangrid::collectPlanFieldValues(*dataset, digitising, request->selectedFields, samples.fieldKinds);

    const QFileInfo target(request->outputPath);
    const QString path = target.absoluteFilePath();
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        progress.hide();
        QMessageBox::warning(parent, planDataTitle(), tr("Unable to create %1.").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    // The rows are written off the GUI thread into a staged file, published only when complete.
    enum class Outcome { Written, NotOpened, NotFinalised };
    // Set after the last early return, so no refused or abandoned export can leave the command
    // locked.
    m_running = true;
    const QStringList fields = request->selectedFields;
    const Outcome outcome = runExportInBackground(
        this, progress, {},
        [dataset, fields, values, path](const std::atomic_bool& cancel, const ExportProgress& report) {
            platform::SafeFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return Outcome::NotOpened;
            const bool written = processing::writePlanDataCsv(
                file, *dataset, fields, values, &cancel, [&report](int done, int total) {
                    report(QCoreApplication::translate("PlanDataExportCommands", "Writing line %1 of %2...").arg(done).arg(total),
                           done);
                });
            if (written && failCommitForTests)
                file.cancelWriting();  // the commit below then fails as a real one would
            // The commit is tried only after a complete write. An incomplete write and a failed
            // commit both drop the staged file and share one outcome.
            if (!written || !file.commit()) {
                file.cancelWriting();
                return Outcome::NotFinalised;
            }
            return Outcome::Written;
        });
    // Cleared before the outcome is examined, so failures release the command as well as success
    // does.
    m_running = false;
    progress.hide();
    const QString shown = QDir::toNativeSeparators(path);
    if (outcome == Outcome::NotOpened) {
        QMessageBox::warning(parent, planDataTitle(), tr("Unable to write %1.").arg(shown));
        return;
    }
    if (outcome == Outcome::NotFinalised) {
        QMessageBox::warning(parent, planDataTitle(), tr("Unable to finalise %1.").arg(shown));
        return;
    }
    const QString text = tr("Exported plan data to %1").arg(shown);
    m_context.showStatus(text, 5000);
    ui::showInformationWithExplorerButton(parent, planDataTitle(), text, path);
}

}  // namespace mainwindow
