// Project > New on a small GDF2 source: the new-project program's import (the road `--new`
// takes), driven through its dialog offscreen, reporting the run's own timing row and the longest
// GUI stall the stall monitor saw. TESSARON_NEW_PROJECT_BENCH_STATIONS sets the records (38).
#include "app/ui/NewProjectImport.h"
#include "common/GuiStalls.h"
#include "common/ModalSteps.h"
#include "core/GuiStallMonitor.h"
#include "core/PerfLog.h"
#include "survey-gen/SurveyGen.h"
#include "ui/import/ImportDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

// Runs the import as a user would: runNewProjectImport blocks until the import is over, while the
// modal handler installed before it fills in the dialog, presses the button and answers the
// message boxes. The figures are read from the perf log afterwards.
int main(int argc, char** argv)
{
    qputenv("TESSARON_ISOLATED_SETTINGS", "1");
    // Must come before the QApplication, which picks its platform plugin when constructed. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The preview is read before the figures start; read in place, the dialog is ready at once.
    ui::ImportDialog::setPreviewReadsInline(true);
    QTemporaryDir scratch;
    surveygen::Options options;
    options.seed = 3;
    options.lines = 1;
    // An unset or non-numeric variable reads as 0, so it falls back to 38 below, as a negative
    // number does.
    const int stations = qEnvironmentVariableIntValue("TESSARON_NEW_PROJECT_BENCH_STATIONS");
    options.stations = stations > 0 ? stations : 38;
    options.writeCsv = false;
    options.outputDirectory = scratch.filePath(QStringLiteral("survey"));
    if (!surveygen::generateSurvey(options).ok) {
        std::fprintf(stderr, "survey-gen failed\n");
        return 1;
    }
    const surveygen::OutputFiles files = surveygen::outputFiles(options);
    const QString csv = scratch.filePath(QStringLiteral("perf.csv"));
    // Set before the monitor starts, since its stall rows are read back from this file at the end.
    perf::setPerfCsvPath(csv);
    const auto monitor = perf::GuiStallMonitor::startIfLogging();
    setNewProjectLauncher([](const QString&, const QStringList&) { return true; });

    const QString output = scratch.filePath(QStringLiteral("project"));
    QByteArray importStarted;
    // Lets the dialog be filled in and started once; if the handler meets it again, it does
    // nothing.
    bool imported = false;
    testsupport::onModals([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal); dialog && !imported) {
            imported = true;
            dialog->reloadPreview();
            QString error;
            if (!dialog->loadConfigFile(files.gdf2Config, &error))
                std::fprintf(stderr, "config: %s\n", qPrintable(error));
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("outputPathEdit"));
            edit->setText(output);
            // QLineEdit emits textEdited only for a user's edits, not for setText, so it is
            // emitted by hand for whatever listens to typing.
            emit edit->textEdited(output);
            // UTC with milliseconds, the form of the log's own timestamps, because longestGuiStall
            // compares them as bytes. Taken just before the click, it leaves out stalls from
            // opening and filling the dialog.
            importStarted = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
            // Queued, so that this handler returns before the click starts the import. With the
            // dialog as context, the call is dropped if the dialog is gone by then.
            QTimer::singleShot(0, dialog, [dialog] { dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click(); });
            return false;
        }
        // The report ends the run; a question on the way takes its default answer.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const bool report = box->windowTitle().startsWith(QLatin1String("Import "));
            if (!report)
                std::fprintf(stderr, "  asked: %s\n", qPrintable(box->text()));
            QTimer::singleShot(0, box, [box] {
                if (box->defaultButton())
                    box->defaultButton()->click();
                else
                    box->done(QMessageBox::Ok);
            });
            return report;
        }
        return false;
    });
    QElapsedTimer timer;
    timer.start();
    const int code = runNewProjectImport(files.dat);
    // Covers the dialog's opening and set-up too, so it is wider than the span searched for
    // stalls.
    const double wallMs = double(timer.elapsed());
    const auto [stallMs, scope] = benchsupport::longestGuiStall(csv, importStarted);
    // The last matching row wins, and only its sixth comma-separated field is kept; with no such
    // row this stays empty.
    QString perfRow;
    QFile log(csv);
    if (log.open(QIODevice::ReadOnly))
        for (const QString& row : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')))
            if (row.contains(QLatin1String("import.pipeline.perf")))
                perfRow = row.section(QLatin1Char(','), 5, 5);
    std::printf("new project from %d-record GDF2: exit %d, dialog to report %.1f ms, longest GUI stall %.1f ms (%s)\n",
                options.stations, code, wallMs, stallMs, qPrintable(scope.isEmpty() ? QStringLiteral("none") : scope));
    std::printf("  %s\n", qPrintable(perfRow));
    setNewProjectLauncher({});
    return code;
}
