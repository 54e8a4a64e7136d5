#include "app/ui/NewProjectImport.h"

#include "import/ImportLogging.h"
#include "import/ImportRunDriver.h"
#include "settings/ProjectValues.h"
#include "ui/import/ImportDialog.h"
#include "ui/import/ImportProgressDialog.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

namespace {

DetachedLauncher& launcherSlot()
{
    static DetachedLauncher launcher;
    return launcher;
}

bool launchDetached(const QString& program, const QStringList& arguments)
{
    if (const DetachedLauncher& launcher = launcherSlot())
        return launcher(program, arguments);
    return QProcess::startDetached(program, arguments, QString());
}

QString trNewProjectImport(const char* text) { return QCoreApplication::translate("NewProjectImport", text); }

constexpr int kShownWarnings = 10;

}  // namespace

void setNewProjectLauncher(DetachedLauncher launcher) { launcherSlot() = std::move(launcher); }

int reportNewProjectImport(const qirdata::ImportSummary& summary)
{
    if (!summary.error.isEmpty()) {
        if (summary.error == trNewProjectImport("Import cancelled")) {
            QMessageBox::information(nullptr, trNewProjectImport("Import Cancelled"), summary.error, QMessageBox::Ok);
            return 0;
        }
        QMessageBox::critical(nullptr, trNewProjectImport("Import Failed"), summary.error, QMessageBox::Ok);
        return 2;
    }
    QMessageBox box(summary.warnings.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                    trNewProjectImport("Import Complete"), qirdata::formatImportSummary(summary));
    if (!summary.warnings.isEmpty()) {
        box.setInformativeText(trNewProjectImport("%1 warnings were recorded during import.").arg(summary.warnings.size()));
        QStringList shown = summary.warnings.mid(0, kShownWarnings);
        if (summary.warnings.size() > kShownWarnings)
            shown.append(trNewProjectImport("...additional warnings not shown."));
        box.setDetailedText(shown.join(QLatin1Char('\n')));
    }
    const bool loadable = summary.linesWritten >= 1;
    QPushButton* loadNow = nullptr;
    if (loadable) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::Close);
        loadNow = qobject_cast<QPushButton*>(box.button(QMessageBox::Yes));
        loadNow->setText(trNewProjectImport("Load Now"));
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Close);
    }
    box.exec();
    if (!loadable || box.clickedButton() != loadNow)
        return 0;
    if (!launchDetached(QCoreApplication::applicationFilePath(), {summary.archiveFolder})) {
        QMessageBox::critical(nullptr, trNewProjectImport("Unable to Open Project"),
                              trNewProjectImport("The imported project was created, but Tessaron could not be restarted to load it."),
                              QMessageBox::Ok);
        return 5;
    }
    return 0;
}

int runNewProjectImport(const QString& inputPath)
{
    ui::ImportDialog dialog;
    dialog.setSourcePath(inputPath);
    std::optional<qirdata::ArchiveImportRequest> request = dialog.execForRequest();
    if (!request)
        return 0;
    const bool verbose = dialog.isVerboseLoggingChecked();
    qirdata::configureImportLogging(verbose);

    ui::ImportProgressDialog progress(verbose);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setStatusText(trNewProjectImport("Preparing import..."));
    if (!request->selectedLines.isEmpty())
        progress.setTotalLines(int(request->selectedLines.size()));
    progress.show();
    progress.raise();
    progress.activateWindow();
    progress.repaint();
    QCoreApplication::processEvents();

    qirdata::ImportRunOptions options;
    options.request = std::move(*request);
    options.onProgress = [&progress](const qirdata::ImportProgressEvent& event) {
        switch (static_cast<qirdata::ImportProgressKind>(event.kind)) {
        case qirdata::ImportProgressKind::Message:
            progress.setStatusText(event.message);
            break;
        case qirdata::ImportProgressKind::LineProcessed:
            progress.reportLineProcessed(event.lineId);
            break;
        case qirdata::ImportProgressKind::LineCommitted:
            progress.reportLineCommitted(event.lineId, event.stationCount);
            break;
        }
        QCoreApplication::processEvents();
    };
    options.isCancelled = [&progress] {
        QCoreApplication::processEvents();
        return progress.isCancelRequested();
    };
    options.reader = dialog.gdbPreviewReader();
    options.invocation = QStringLiteral("GUI.NewProject");
    options.invocationParameters.insert(QStringLiteral("verboseLogging"), verbose);
    options.invocationParameters.insert(QStringLiteral("performImport"), options.performImport);
    options.writeLog = true;
    options.executablePath = QCoreApplication::applicationFilePath();
    options.storeProjectSettings = settings::storeProjectValues;

    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
    if (summary.error.isEmpty())
        progress.setCompleted();
    else
        progress.setFailed(summary.error);
    QCoreApplication::processEvents();
    progress.close();
    return reportNewProjectImport(summary);
}
