// Processing menu: Range Clipping.
#include "grid/widgets/GridClipDialog.h"
#include "grid/widgets/TilvaneWindow.h"

#include "core/Paths.h"
#include "gridrecord/GridClipping.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStatusBar>
#include <QtConcurrent/QtConcurrentRun>

namespace {

struct ClipResult {
    bool ok = false;
    QString error;
};

// Runs the clip on a pool thread and turns the event loop until it ends.
ClipResult clipOffGuiThread(const QString& source, const QString& output, double percentage)
{
    QFutureWatcher<ClipResult> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<ClipResult>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([source, output, percentage] {
        ClipResult result;
        result.ok = grid::clipGridToCentralPercentile(source, output, percentage, &result.error);
        return result;
    }));
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}

}  // namespace

void TilvaneWindow::handleProcessingRangeClipping()
{
    if (m_clipRunning)
        return;
    const QString title = QStringLiteral("Range Clipping");
    const auto cleaned = [](const QString& text) {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? QString() : QDir::cleanPath(trimmed);
    };
    QString folder = cleaned(m_startFolder);
    if (folder.isEmpty() && m_options.settingsScope == 1)
        folder = cleaned(settingValue(QStringLiteral("tilvane/startupPath")).toString());
    if (folder.isEmpty())
        folder = cleaned(defaultBrowseDirectory());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        QMessageBox::warning(this, title,
                             QStringLiteral("Working folder does not exist: %1").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    const QStringList patterns{QStringLiteral("*.grd"), QStringLiteral("*.GRD"), QStringLiteral("*.nc"),
                               QStringLiteral("*.NC"),  QStringLiteral("*.ers"), QStringLiteral("*.ERS"),
                               QStringLiteral("*.tif"), QStringLiteral("*.TIF"), QStringLiteral("*.tiff"),
                               QStringLiteral("*.TIFF")};
    const QFileInfoList found = QDir(folder).entryInfoList(patterns, QDir::Files, QDir::Name);
    if (found.isEmpty()) {
        QMessageBox::information(this, title,
                                 QStringLiteral("No grid files were found in %1.").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    QStringList grids;
    for (const QFileInfo& info : found)
        grids << info.absoluteFilePath();

    m_clipRunning = true;
    QPointer<TilvaneWindow> self(this);
    std::optional<ui::GridClipRequest> request;
    {
        ui::GridClipDialog dialog(this);
        dialog.setInputs(folder, grids, QString());
        request = dialog.execRequest();
    }
    if (!self)
        return;
    if (!request) {
        m_clipRunning = false;
        return;
    }
    const QString outputNative = QDir::toNativeSeparators(request->outputFolder);
    if (!QDir().mkpath(request->outputFolder)) {
        m_clipRunning = false;
        QMessageBox::warning(this, title, QStringLiteral("Unable to create output folder: %1").arg(outputNative));
        return;
    }

    const int total = int(request->grids.size());
    auto* progress = new QProgressDialog(QStringLiteral("Clipping grids..."), QStringLiteral("Cancel"), 0, total, this);
    progress->setObjectName(QStringLiteral("RangeClippingProgress"));
    progress->setWindowTitle(title);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setWindowModality(Qt::NonModal);
    progress->setValue(0);
    progress->show();
    QCoreApplication::processEvents();

    int clipped = 0;
    bool cancelled = false;
    QStringList failures;
    for (int i = 0; i < total; ++i) {
        if (!self)
            return;
        if (progress->wasCanceled()) {
            cancelled = true;
            break;
        }
        const QString& grid = request->grids[i];
        const QFileInfo info(grid);
        const QString name = QDir::toNativeSeparators(info.fileName());
        progress->setLabelText(QStringLiteral("Clipping %1 (%2 of %3)...").arg(info.fileName()).arg(i + 1).arg(total));
        progress->setValue(i);
        QCoreApplication::processEvents();
        if (!info.isFile()) {
            failures << QStringLiteral("%1: Source grid no longer exists").arg(name);
            continue;
        }
        const QString output =
            QDir(request->outputFolder).filePath(grid::clipOutputFileName(grid, request->percentage));
        if (core::samePath(output, info.absoluteFilePath())) {
            failures << QStringLiteral("%1: Output path would overwrite input").arg(name);
            continue;
        }
        const ClipResult result = clipOffGuiThread(info.absoluteFilePath(), output, request->percentage);
        if (!self)
            return;
        if (result.ok) {
            ++clipped;
            continue;
        }
        const QString reason = result.error.trimmed();
        failures << QStringLiteral("%1: %2").arg(name, reason.isEmpty() ? QStringLiteral("Clip failed") : reason);
    }
    progress->setValue(total);
    progress->hide();
    progress->deleteLater();
    QCoreApplication::processEvents();
    if (!self)
        return;
    m_clipRunning = false;

    if (clipped > 0) {
        if (!failures.isEmpty()) {
            QStringList lines{cancelled ? QStringLiteral("Clipped %1 grid(s) before cancellation.").arg(clipped)
                                        : QStringLiteral("Clipped %1 of %2 grid(s).").arg(clipped).arg(total),
                              QString()};
            lines << failures.mid(0, 8);
            if (failures.size() > 8)
                lines << QStringLiteral("... and %1 more").arg(failures.size() - 8);
            QMessageBox::warning(this, title, lines.join(QLatin1Char('\n')));
        } else {
            QMessageBox::information(
                this, title,
                (cancelled ? QStringLiteral("Clipped %1 grid(s) before cancellation to %2")
                           : QStringLiteral("Clipped %1 grid(s) to %2"))
                    .arg(clipped)
                    .arg(outputNative));
        }
        if (self && statusBar())
            statusBar()->showMessage(
                QStringLiteral("Clip complete: %1 grid(s) written to %2").arg(clipped).arg(outputNative), 5000);
        return;
    }
    if (cancelled) {
        QMessageBox::information(this, title, QStringLiteral("Clip operation cancelled."));
        return;
    }
    QMessageBox::warning(this, title,
                         failures.isEmpty() ? QStringLiteral("No grids were clipped.") : failures.join(QLatin1Char('\n')));
}
