// Whole-file commands of Quorrel's window: clipping the loaded data file by polygon files and
// transforming its coordinates. Both read the file again from disk on a worker thread while the
// window waits behind a modal progress dialog.

#include "quorrel/widgets/QuorrelWindow.h"
#include "quorrel/widgets/TextFileJob.h"

#include "core/DataWorkPool.h"
#include "core/ReadWatch.h"
#include "grid/ClipPolygons.h"
#include "grid/PolygonClipPlan.h"
#include "grid/widgets/PolygonClipDialog.h"
#include "import/EpsgCode.h"
#include "processing/TextFileClip.h"
#include "processing/TextFileTransform.h"
#include "quorrel/TextFileLayout.h"
#include "settings/AppSettings.h"
#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/EpsgSelectorWidget.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/InformationBox.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QSpinBox>
#include <QThreadPool>
#include <QTimer>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <utility>

namespace quorrel {


// Runs two long commands on the loaded file, clipping by polygons and transforming coordinates,
// without changing the loaded table. Each command claims the single job slot, checks the file,
// turns the window's settings into a request, asks for its options and then runs a TextFileJob.
// The worker gets the request or its layout along with pointers to the job's progress and cancel
// values. Afterwards the window must still exist, and textFileJobMayReport must agree, before a
// result is shown.
bool QuorrelWindow::configureTextFileRequest(processing::CoordinateTextRequest& request, QString* error) const
{
    TextFileSource source;
    source.path = m_currentFile;
    // A role list too short to hold the role gives -1, the same as a role that is not set.
    source.xColumn = m_roleColumns.value(XRole, -1);
    source.yColumn = m_roleColumns.value(YRole, -1);
    source.headers = m_headers;
    source.delimiter = m_datasetDelimiter;
    source.hasHeader = m_datasetHasHeader;
    const bool headerYes = m_headerCombo && m_headerCombo->currentText() == QLatin1String("Header: Yes");
    // The spin box counts only when the combo says that there is a header; for any other choice
    // the row is passed as 1, whatever the spin box shows.
    source.headerRow = headerYes && m_headerRowSpin ? m_headerRowSpin->value() : 1;
    source.noDataText = m_noDataEdit ? m_noDataEdit->text() : QString();
    return resolveTextFileLayout(source, request, error);
}

// Shows the warning itself and returns null on failure, so callers just leave. The pointer is
// shared so that a worker's lambda can hold the request as well.
std::shared_ptr<processing::CoordinateTextRequest> QuorrelWindow::textFileRequest(const QString& title)
{
    auto request = std::make_shared<processing::CoordinateTextRequest>();
    QString error;
    if (configureTextFileRequest(*request, &error))
        return request;
    warn(title, error);
    return nullptr;
}

// After a job: no report when the window was closed while it ran.
bool QuorrelWindow::textFileJobMayReport()
{
    // The stored function refers to a job that is local to the calling command, so it is dropped
    // as soon as the job has run.
    m_cancelTextFileJob = {};
    // Reads and lowers the flag in one step. It therefore has to be called once after each job:
    // left raised, the flag would silence the next job's report.
    const bool closing = std::exchange(m_textFileJobClosing, false);
    return !closing;
}

// Claims the slot shared by clipping, transforming and grid sampling. It returns false without a
// message if a command is running; a caller that gets true must lower the flag when it ends.
bool QuorrelWindow::startTextFileCommand()
{
    if (m_textFileJobRunning)
        return false;
    m_textFileJobRunning = true;
    return true;
}

// Clips the file on disk rather than the loaded table, so it needs a real text file and set X/Y
// columns. The dialog supplies the plan, the worker writes the outputs, and the report is put
// together from the result whether the run succeeded, failed or was cancelled.
void QuorrelWindow::exportPolygonClip()
{
    namespace pc = processing::polygonclip;
    const QString title = QStringLiteral("Clip to Polygons");
    if (!startTextFileCommand())
        return;
    const auto finished = qScopeGuard([this] { m_textFileJobRunning = false; });
    const QString path = m_currentFile.trimmed();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        inform(title, QStringLiteral("Open a data file from disk before clipping to polygons."));
        return;
    }
    // Tested by suffix as well as by the vector flag, so a file named .GDB is refused here
    // whatever the flag says.
    if (QFileInfo(path).suffix().compare(QLatin1String("gdb"), Qt::CaseInsensitive) == 0 || m_isVectorDataset) {
        inform(title, QStringLiteral("Polygon clipping supports text data files (CSV, DAT/DFN, etc.); Geosoft GDB "
                                     "databases and GIS vector files are not supported."));
        return;
    }
    if (m_roleColumns.value(XRole, -1) < 0 || m_roleColumns.value(YRole, -1) < 0) {
        warn(title, QStringLiteral("Set X and Y columns before clipping to polygons."));
        return;
    }
    const std::shared_ptr<processing::CoordinateTextRequest> request = textFileRequest(title);
    if (!request)
        return;

    QPointer<QuorrelWindow> self(this);
    ui::PolygonClipDialog::Setup setup;
    setup.settingsGroup = QStringLiteral("quorrel/polygonClip");
    setup.inputPath = request->inputPath;
    // Splits the neighbouring files into those to be copied and those left out. The dialog is told
    // of both, and the report names the second group again.
    const pc::DataFileCompanions companions = pc::dataFileCompanions(request->inputPath);
    setup.inputSidecars = companions.copied;
    setup.leftOutFiles = companions.leftOut;
    setup.inputLabel = QStringLiteral("%1   (X: %2, Y: %3)")
                           .arg(QDir::toNativeSeparators(request->inputPath), request->layout.xName,
                                request->layout.yName);
    // Declared outside the block so that the choices outlive the dialog, which is gone before the
    // progress dialog opens.
    std::optional<ui::PolygonClipDialog::Selection> selection;
    {
        ui::PolygonClipDialog dialog(this);
        dialog.setOptions(setup);
        selection = dialog.promptSelection();
    }
    if (!self || !selection)
        return;

    const QJsonObject planJson{
        {QStringLiteral("polygon_input"), selection->polygonInput},
        {QStringLiteral("output_folder"), selection->naming.outputFolder},
        {QStringLiteral("polygon_pattern"), selection->naming.polygonPattern},
        {QStringLiteral("input_pattern"), selection->naming.inputPattern},
        {QStringLiteral("folder_per_output"), selection->naming.folderPerOutput},
        {QStringLiteral("replace_spaces"), selection->naming.replaceSpaces},
        {QStringLiteral("space_replacement"), selection->naming.spaceReplacement},
    };
    // This copy is used twice: the worker captures it, and the report reads the polygon file names
    // from it.
    const pc::TextClipPlan plan = selection->textPlan;
    TextFileJob<pc::RunResult> job(this, title, QStringLiteral("Loading polygons..."));
    // Emits the progress dialog's own signal, so a request to cancel from elsewhere takes the same
    // path as its Cancel button.
    m_cancelTextFileJob = [&job] { emit job.dialog()->canceled(); };
    const pc::RunResult result = job.run(
        [plan, request, planJson, cancel = &job.cancel, progress = &job.progress, gate = m_textFileTaskGate] {
            if (gate)
                gate();
            pc::TextClipHooks hooks;
            // The clip polls this hook, and true means stop. The transform's callback further down
            // has the opposite sense.
            hooks.cancelRequested = [cancel] { return cancel->load() != 0; };
            hooks.progress = [progress](qint64 position, qint64 size) { progress->store(progressPermille(position, size)); };
            return pc::clipTextFileByPolygons(plan, request->layout, planJson, hooks);
        },
        [&job] {
            job.dialog()->setLabelText(QStringLiteral("Cancelling; discarding staged outputs..."));
            // One request is enough, so the button goes while the worker discards what it has
            // staged.
            job.dialog()->setCancelButton(nullptr);
            job.dialog()->show();
        },
        [&job] {
            job.dialog()->setValue(job.progress.load());
            // Replaces the "Loading polygons..." text the job began with, once progress is being
            // shown.
            job.dialog()->setLabelText(QStringLiteral("Clipping original file from disk..."));
        });
    // The order matters: with the window gone, self is null and the member function must not be
    // called.
    if (!self || !textFileJobMayReport())
        return;

    // Success is tested first, then cancellation; whatever is left counts as a failure.
    QString report = result.success     ? QStringLiteral("Clipping completed.")
                     : result.cancelled ? QStringLiteral("Clipping cancelled.")
                                        : QStringLiteral("Clipping failed.");
    // The duration arrives in milliseconds and is shown in seconds with two decimals, so 1534
    // reads 1.53.
    report += QStringLiteral("\nValid points: %1\nInvalid/missing coordinates: %2\nDuration: %3 s")
                  .arg(result.validPoints)
                  .arg(result.invalidCoordinates)
                  .arg(QString::number(double(result.durationMs) / 1000.0, 'f', 2));
    // Counts and polygons are paired by position. The loop ends with the shorter list, so if there
    // are counts for 2 of 5 polygons, just those 2 are listed.
    for (qsizetype i = 0; i < result.counts.size() && i < plan.polygons.size(); ++i)
        report += QStringLiteral("\n%1: %2 inside, %3 outside")
                      .arg(QFileInfo(plan.polygons[i].polygonFile).fileName())
                      .arg(result.counts[i].inside)
                      .arg(result.counts[i].outside);
    if (!companions.leftOut.isEmpty()) {
        QStringList names;
        for (const QString& file : companions.leftOut)
            names << QFileInfo(file).fileName();
        report += QStringLiteral("\nNot copied, as data files of their own: %1").arg(names.join(QStringLiteral(", ")));
    }
    // Added before the outcome is tested, so a message that comes with a successful run is shown
    // too.
    if (!result.error.isEmpty())
        report += QStringLiteral("\n\n") + result.error;
    if (result.success) {
        ui::showInformationWithExplorerButton(this, title, report, selection->naming.outputFolder);
        return;
    }
    // Reached only after a cancelled or failed run, where the user needs to know which outputs are
    // on disk all the same.
    if (!result.writtenFiles.isEmpty())
        report += QStringLiteral("\n\nFiles already written:\n%1").arg(result.writtenFiles.join(QLatin1Char('\n')));
    if (result.cancelled)
        inform(title, report);
    else
        warn(title, report);
}

// Writes a new file with the coordinates of the file on disk transformed to another CRS. The
// request is filled in stages: layout and input first, the CRSs and the new column names when the
// dialog is accepted, the output path after the save dialog, and the job's pointers last.
void QuorrelWindow::transformCoordinates()
{
    const QString title = QStringLiteral("Transform coordinates");
    if (!startTextFileCommand())
        return;
    const auto finished = qScopeGuard([this] { m_textFileJobRunning = false; });
    const QFileInfo file(m_currentFile.trimmed());
    // Comes before the general file test so that a GDB gets its own message, even where the path
    // is not a regular file.
    if (file.suffix().compare(QLatin1String("gdb"), Qt::CaseInsensitive) == 0) {
        inform(title, QStringLiteral("Coordinate transformation export to a new Geosoft GDB is not implemented yet."));
        return;
    }
    if (m_isVectorDataset || m_currentFile.trimmed().isEmpty() || !file.isFile()) {
        inform(title, QStringLiteral("Open a text data file from disk first."));
        return;
    }
    // A DFN only describes the data file, so there are no records in it to transform.
    if (file.suffix().compare(QLatin1String("dfn"), Qt::CaseInsensitive) == 0) {
        inform(title, QStringLiteral("Open the data file associated with the DFN first."));
        return;
    }
    const std::shared_ptr<processing::CoordinateTextRequest> request = textFileRequest(title);
    if (!request)
        return;

    QPointer<QuorrelWindow> self(this);
    {
        QDialog dialog(this);
        dialog.setObjectName(QStringLiteral("quorrelTransformCoordinatesDialog"));
        dialog.setWindowTitle(title);
        dialog.setModal(true);
        dialog.setMinimumWidth(720);
        auto* layout = new QVBoxLayout(&dialog);
        auto* about = new QLabel(
            QStringLiteral("Transform all source-file records, including those outside the preview.\nOriginal columns "
                           "are retained; new East/North columns are appended to the export.\nBoth CRSs must be "
                           "projected. The source file and loaded table are unchanged."),
            &dialog);
        about->setWordWrap(true);
        layout->addWidget(about);
        auto* form = new QFormLayout;
        auto* current = new ui::EpsgSelectorWidget(&dialog);
        current->setObjectName(QStringLiteral("quorrelTransformCurrentCrs"));
        current->setValue(settings::AppSettings::instance().coordinateReference());
        auto* target = new ui::EpsgSelectorWidget(&dialog);
        target->setObjectName(QStringLiteral("quorrelTransformNewCrs"));
        form->addRow(QStringLiteral("Current CRS:"), current);
        form->addRow(QStringLiteral("New CRS:"), target);
        layout->addLayout(form);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        // Ok does not close the dialog directly. A missing code or a refused pair shows a warning
        // and returns with the dialog still open, and the next Ok overwrites what this attempt put
        // into the request.
        connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
            const std::optional<int> sourceCode = qirdata::parseEpsgCode(current->value());
            const std::optional<int> newCode = qirdata::parseEpsgCode(target->value());
            if (!sourceCode || !newCode) {
                warn(title, QStringLiteral("Select a current and new EPSG CRS."));
                return;
            }
            request->sourceCrs = formatEpsgCode(*sourceCode);
            request->targetCrs = formatEpsgCode(*newCode);
            // The new names depend on the chosen target code and the loaded headers, so they are
            // assigned again at each Ok.
            processing::assignTransformedFieldNames(*request, *newCode, m_headers);
            // This transform serves the check alone. A pair that cannot be used is thus refused
            // here, before the user picks an output file or the worker starts.
            OgrTransformHolder check = emptyOgrTransformHolder();
            QString refusal;
            if (!checkProjectedCrsPair(&check, request->sourceCrs, request->targetCrs, &refusal)) {
                warn(title, refusal);
                return;
            }
            dialog.accept();
        });
        if (dialog.exec() != QDialog::Accepted || !self)
            return;
    }
    // The current reference ends first in the recent list.
    rememberCoordinateReference(request->targetCrs);
    rememberCoordinateReference(request->sourceCrs);

    const QString suffix = file.suffix();
    // completeBaseName drops just the last suffix, so "survey.v2.csv" is proposed as
    // "survey.v2_transformed.csv" in the same folder.
    const QString proposed = file.absoluteDir().filePath(file.completeBaseName() + QStringLiteral("_transformed.") + suffix);
    const QString output = ui::filedialogs::getSaveFileNameNative(this, title, proposed,
                                                                  QStringLiteral("Data files (*);;All files (*)"));
    if (!self || output.isEmpty())
        return;
    request->outputPath = output;
    // Gathers the existing files that the run would replace, so that one question covers them all.
    QStringList replaced;
    if (QFileInfo::exists(output))
        replaced << output;
    // A fixed-width file comes with a definition beside it under the same base name. Saving to
    // "lines.dat" can therefore also replace "lines.dfn", which the save dialog knows nothing
    // about.
    if (request->layout.fixedWidth) {
        const QFileInfo out(output);
        const QString definition = out.absoluteDir().filePath(out.completeBaseName() + QStringLiteral(".dfn"));
        if (QFileInfo::exists(definition))
            replaced << definition;
    }
    if (!replaced.isEmpty()
        && QMessageBox::question(this, title, QStringLiteral("Overwrite these files?\n%1").arg(replaced.join('\n')),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    // The question ran an event loop too, so the window is tested again before it becomes the
    // job's parent.
    if (!self)
        return;

    TextFileJob<processing::CoordinateTextResult> job(this, title, QStringLiteral("Transforming source records..."));
    m_cancelTextFileJob = [&job] { emit job.dialog()->canceled(); };
    // Both pointers lead into the local job. They are set before run() because the worker reads
    // them through the request, and they must not be used once the job is gone.
    request->progress = &job.progress;
    request->cancelRequested = &job.cancel;
    const processing::CoordinateTextResult result = job.run(
        [request, gate = m_textFileTaskGate] {
            if (gate)
                gate();
            // Called with the position reached; returning false stops the transform. A raised
            // cancel flag therefore ends it at the next progress call.
            return processing::transformTextFileCoordinates(*request, [request](qint64 position, qint64 size) {
                request->progress->store(progressPermille(position, size));
                return request->cancelRequested->load() == 0;
            });
        },
        {}, [&job] { job.dialog()->setValue(job.progress.load()); });
    if (!self || !textFileJobMayReport())
        return;
    if (result.success) {
        // Picks the verb to match the noun: 1 record "retains", 3 records "retain".
        const bool oneInvalid = result.invalidCount == 1;
        // A count of none is said as words: "0 records had ... and retain ..." reads as a fault.
        const QString invalidLine =
            result.invalidCount == 0
                ? QStringLiteral("No record had invalid/missing coordinates.")
                : QStringLiteral("%1 had invalid/missing coordinates and %2 empty/null new coordinates.")
                      .arg(core::readWatchCountOf(result.invalidCount, QStringLiteral("record"),
                                                  QStringLiteral("records")),
                           oneInvalid ? QStringLiteral("retains") : QStringLiteral("retain"));
        QString text = QStringLiteral("Transformed %1 from %2 to %3.\n%4\nNew columns: %5, %6")
                           .arg(core::readWatchCountOf(result.transformedCount, QStringLiteral("record"),
                                                       QStringLiteral("records")),
                                request->sourceCrs, request->targetCrs, invalidLine, request->eastName,
                                request->northName);
        // The line about the definition file appears only if the run reports a path for one.
        if (!result.definitionPath.isEmpty())
            text += QStringLiteral("\nUpdated DFN: %1").arg(result.definitionPath);
        ui::showInformationWithExplorerButton(this, title, text, request->outputPath);
    } else if (result.cancelled) {
        // Cancelling is the user's own choice, so it is told as information; other failures are
        // shown as a warning.
        inform(title, result.message);
    } else {
        warn(title, result.message);
    }
}

}  // namespace quorrel
