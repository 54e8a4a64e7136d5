#pragma once

// The import progress window as both import commands run it: shown modally before the run, fed
// by the run's events, asked for Cancel; the event loop turns once at each step.

#include "import/ImportRequest.h"
#include "ui/import/ImportProgressDialog.h"

#include <QCoreApplication>

namespace mainwindow {

inline void showImportProgress(ui::ImportProgressDialog& progress, const QString& status)
{
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setStatusText(status);
    progress.show();
    progress.raise();
    progress.activateWindow();
    progress.repaint();
    QCoreApplication::processEvents();
}

// Kind 0 is a status text, 1 a line read, 2 a line written.
inline void reportImportProgress(ui::ImportProgressDialog& progress, const qirdata::ImportProgressEvent& event)
{
    if (event.kind == qint32(qirdata::ImportProgressKind::Message))
        progress.setStatusText(event.message);
    else if (event.kind == qint32(qirdata::ImportProgressKind::LineProcessed))
        progress.reportLineProcessed(event.lineId);
    else if (event.kind == qint32(qirdata::ImportProgressKind::LineCommitted))
        progress.reportLineCommitted(event.lineId, event.stationCount);
    QCoreApplication::processEvents();
}

inline bool importCancelRequested(const ui::ImportProgressDialog& progress)
{
    QCoreApplication::processEvents();
    return progress.isCancelRequested();
}

}  // namespace mainwindow
