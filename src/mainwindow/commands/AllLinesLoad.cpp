/*
 * Loads the whole dataset behind a cancellable, application-modal progress dialog and reports
 * success, cancellation or failure. The load callback drives the bar and passes a cancel back to
 * the loader; TEM series are attached only after a successful load.
 */
#include "mainwindow/commands/AllLinesLoad.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "mainwindow/commands/CommandContext.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace mainwindow {

AllLinesLoad loadEveryLine(CommandContext& context, const QString& title, const QString& label, bool attachTem)
{
    QProgressDialog progress(label, QCoreApplication::translate("MainWindow", "Cancel"), 0, 0, context.dialogParent());
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    // Reaching the maximum would otherwise reset the dialog, which also clears its cancel flag.
    progress.setAutoReset(false);
    QString error;
    const bool loaded = context.loadLines(
        {},
        [&progress](int done, int total) {
            progress.setRange(0, total);
            progress.setValue(done);
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        },
        &error);
    // Read before close(), since closing the dialog sets that same flag and a real failure would
    // then look like a cancel.
    const bool cancelled = progress.wasCanceled();  // closing the window counts as a cancel
    progress.close();
    if (!loaded) {
        if (cancelled)
            return AllLinesLoad::Cancelled;
        context.warn(title, error);
        return AllLinesLoad::Failed;
    }
    if (attachTem && context.dataModel()) {
        const QStringList paths = context.dataModel()->dataset().linePaths();
        for (const QString& path : paths)
            context.attachLineTemSeries(path);
    }
    return AllLinesLoad::Loaded;
}

}  // namespace mainwindow
