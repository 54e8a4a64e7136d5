// Processing menu: Range Clipping and Clipping by polygon files.
#include "grid/widgets/GridClipDialog.h"
#include "grid/widgets/TilvaneWindow.h"

#include "grid/widgets/ClipRunGate.h"
#include "grid/widgets/PolygonClipDialog.h"

#include "core/Paths.h"
#include "grid/PolygonClipRun.h"
#include "gridrecord/GridClipping.h"
#include "platform/DesktopLaunchers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStatusBar>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cmath>
#include <functional>

namespace {

// Brings the outcome back from the pool thread by value, so the two threads share no error string.
struct ClipResult {
    bool ok = false;
    QString error;
};

// Runs the clip on a pool thread and turns the event loop until it ends.
ClipResult clipOffGuiThread(const QString& source, const QString& output, double percentage)
{
    QFutureWatcher<ClipResult> watcher;
    QEventLoop loop;
    // Connected before the future is set, so the end of even a very short clip reaches the loop.
    QObject::connect(&watcher, &QFutureWatcher<ClipResult>::finished, &loop, &QEventLoop::quit);
    // The captures are copies; the pool thread uses no string owned by the caller.
    watcher.setFuture(QtConcurrent::run([source, output, percentage] {
        ClipResult result;
        result.ok = grid::clipGridToCentralPercentile(source, output, percentage, &result.error);
        return result;
    }));
    // An already finished clip needs no loop. While the loop does run, the user can close the
    // window or start commands, so callers must check their window again afterwards.
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}

// The folder whose grids the clipping commands offer: the working folder, else the startup
// setting (application scope only), else the browse folder; cleaned when asked.
QString clipWorkingFolder(const TilvaneWindow& window, bool clean)
{
    // Blank text becomes empty, which sends the search on to the next source: a start folder of
    // only spaces counts as not set.
    const auto tidy = [clean](const QString& text) {
        const QString trimmed = text.trimmed();
        return clean && !trimmed.isEmpty() ? QDir::cleanPath(trimmed) : trimmed;
    };
    QString folder = tidy(window.startFolder());
    if (folder.isEmpty() && window.options().settingsScope == 1)
        folder = tidy(window.settingValue(QStringLiteral("tilvane/startupPath")).toString());
    if (folder.isEmpty())
        folder = tidy(window.defaultBrowseDirectory());
    return folder;
}

// Closing the window while a clipping run turns the event loop cancels the run: the grid being
// written finishes, no further one starts and no report is shown for a closed window.
class ClipWindowCloseWatch : public QObject {
public:
    explicit ClipWindowCloseWatch(QWidget* window) : m_window(window) { window->installEventFilter(this); }
    ~ClipWindowCloseWatch() override
    {
        // The window may have been destroyed during a nested event loop; the QPointer is then null
        // and there is no filter to remove.
        if (m_window)
            m_window->removeEventFilter(this);
    }
    bool closed() const { return m_closed; }
    // Called once at most, on the first close event. The polygon run uses it to raise its cancel
    // flag, while the range run asks closed() between grids.
    std::function<void()> onClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the event before the window does, so a close that the window then
        // refuses still counts as closed here.
        if (watched == m_window && event->type() == QEvent::Close && !m_closed) {
            m_closed = true;
            if (onClose)
                onClose();
        }
        // False lets the event go on to the window, so watching doesn't stop it from closing.
        return false;
    }

private:
    QPointer<QWidget> m_window;
    bool m_closed = false;
};

}  // namespace

void TilvaneWindow::handleProcessingRangeClipping()
{
    // One flag serves both clipping commands. Their event loops keep the menus alive, so without
    // it a second run could start inside the first.
    if (m_clipRunning)
        return;
    const QString title = QStringLiteral("Range Clipping");
    const QString folder = clipWorkingFolder(*this, true);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        QMessageBox::warning(this, title,
                             QStringLiteral("Working folder does not exist: %1").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    // The listing has one entry per file, so a name that fits several patterns is still offered
    // once.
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

    // Raised before the dialog because the dialog runs its own event loop. Every later return must
    // lower it again, except those taken when the window no longer exists.
    m_clipRunning = true;
    QPointer<TilvaneWindow> self(this);
    std::optional<ui::GridClipRequest> request;
    {
        ui::GridClipDialog dialog(this);
        dialog.setInputs(folder, grids, QString());
        request = dialog.execRequest();
    }
    // Has to come before any use of a member, since the window may have been deleted while the
    // dialog was open.
    if (!self)
        return;
    if (!request) {
        m_clipRunning = false;
        return;
    }
    const QString outputNative = QDir::toNativeSeparators(request->outputFolder);
    // Creates missing parent folders too, and succeeds when the folder is already there.
    if (!QDir().mkpath(request->outputFolder)) {
        m_clipRunning = false;
        QMessageBox::warning(this, title, QStringLiteral("Unable to create output folder: %1").arg(outputNative));
        return;
    }

    const int total = int(request->grids.size());
    // Owned by the window and deleted with it, so after each clip self is checked before progress
    // is used again.
    auto* progress = new QProgressDialog(QStringLiteral("Clipping grids..."), QStringLiteral("Cancel"), 0, total, this);
    progress->setObjectName(QStringLiteral("RangeClippingProgress"));
    progress->setWindowTitle(title);
    progress->setMinimumDuration(0);
    // Left on, these two would reset and hide the dialog as soon as its value reached the total.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setWindowModality(Qt::NonModal);
    progress->setValue(0);
    progress->show();
    QCoreApplication::processEvents();

    int clipped = 0;
    bool cancelled = false;
    QStringList failures;
    ClipWindowCloseWatch closing(this);
    for (int i = 0; i < total; ++i) {
        if (!self)
            return;
        // Cancel and close take effect between grids. The grid being written is finished first,
        // and grids already clipped are kept.
        if (progress->wasCanceled() || closing.closed()) {
            cancelled = true;
            break;
        }
        const QString& grid = request->grids[i];
        const QFileInfo info(grid);
        const QString name = QDir::toNativeSeparators(info.fileName());
        progress->setLabelText(QStringLiteral("Clipping %1 (%2 of %3)...").arg(info.fileName()).arg(i + 1).arg(total));
        // Shows the grids already dealt with: during the third of ten the value is 2.
        progress->setValue(i);
        QCoreApplication::processEvents();
        // The list dates from before the dialog, so a file may have gone since. It is noted as a
        // failure and the run goes on.
        if (!info.isFile()) {
            failures << QStringLiteral("%1: Source grid no longer exists").arg(name);
            continue;
        }
        const QString output =
            QDir(request->outputFolder).filePath(grid::clipOutputFileName(grid, request->percentage));
        // Refuses an output that is the source itself, which could happen when the output folder
        // is the working folder.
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
    // Lowered before the reports and before the check for a closed window, so no path from here on
    // leaves the commands blocked.
    m_clipRunning = false;
    if (closing.closed())
        return;

    // One written grid is enough for this branch, even after a cancel. Failures turn the report
    // into a warning.
    if (clipped > 0) {
        if (!failures.isEmpty()) {
            QStringList lines{cancelled ? QStringLiteral("Clipped %1 grid(s) before cancellation.").arg(clipped)
                                        : QStringLiteral("Clipped %1 of %2 grid(s).").arg(clipped).arg(total),
                              QString()};
            // Keeps the box short: with 11 failures it lists 8 and adds "... and 3 more".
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
        // The box above ran an event loop, so the window is checked again before its status bar is
        // used.
        if (self && statusBar())
            statusBar()->showMessage(
                QStringLiteral("Clip complete: %1 grid(s) written to %2").arg(clipped).arg(outputNative), 5000);
        return;
    }
    if (cancelled) {
        QMessageBox::information(this, title, QStringLiteral("Clip operation cancelled."));
        return;
    }
    // Reached when nothing was clipped and nobody cancelled. The failure list is empty here only
    // if the request held no grids, because each grid either counts as clipped or adds a failure.
    QMessageBox::warning(this, title,
                         failures.isEmpty() ? QStringLiteral("No grids were clipped.") : failures.join(QLatin1Char('\n')));
}

namespace {

// Called from the run's stage hook. A value outside the listed stages gives an empty string.
QString polygonStageLabel(processing::polygonclip::RasterRunStage stage)
{
    using Stage = processing::polygonclip::RasterRunStage;
    switch (stage) {
    case Stage::LoadingPolygons:
        return QCoreApplication::translate("TilvaneWindow", "Loading polygons");
    case Stage::OpeningGrid:
        return QCoreApplication::translate("TilvaneWindow", "Opening grid");
    case Stage::ClippingGrid:
        return QCoreApplication::translate("TilvaneWindow", "Clipping grid");
    case Stage::SavingCroppedGrid:
        return QCoreApplication::translate("TilvaneWindow", "Saving cropped grid");
    case Stage::PublishingOutput:
        return QCoreApplication::translate("TilvaneWindow", "Publishing output");
    case Stage::WritingRunMetadata:
        return QCoreApplication::translate("TilvaneWindow", "Writing run metadata");
    }
    return QString();
}

}  // namespace

namespace grid {

namespace {

// A function-local static, created on first use and empty until a test sets it. Nothing locks it,
// so set it while no run is under way.
std::function<void(int)>& clipRunGate()
{
    static std::function<void(int)> gate;
    return gate;
}

}  // namespace

void setClipRunGateForTests(std::function<void(int index)> gate)
{
    clipRunGate() = std::move(gate);
}

// Does nothing without a gate. With one, the run waits until the gate function returns.
void passClipRunGate(int index)
{
    if (clipRunGate())
        clipRunGate()(index);
}

QString polygonClipSummary(const processing::polygonclip::RasterRunResult& result)
{
    QString text = result.success     ? QStringLiteral("Polygon clipping completed.")
                   : result.cancelled ? QStringLiteral("Polygon clipping cancelled.")
                                      : QStringLiteral("Polygon clipping failed.");
    // The C locale keeps a decimal point whatever the user's language: 1534 ms reads "1.53 s".
    text += QStringLiteral("\nDuration: %1 s").arg(QLocale::c().toString(double(result.durationMs) / 1000.0, 'f', 2));
    int saved = 0;
    int skipped = 0;
    // Only the exact status "written" counts as saved, and any status beginning with "skipped" as
    // skipped. Other statuses appear in neither number.
    for (const auto& output : result.outputs) {
        if (output.status == QLatin1String("written"))
            ++saved;
        else if (output.status.startsWith(QLatin1String("skipped")))
            ++skipped;
    }
    text += QStringLiteral("\nOutputs saved: %1\nOutputs skipped: %2").arg(saved).arg(skipped);
    if (!result.success) {
        if (saved > 0)
            text += QStringLiteral("\nCompleted outputs have been kept.");
        // Shows the first line of the message, cut to 240 characters. The summary box offers the
        // whole text as details. A cancelled run gets no error line.
        if (!result.cancelled && !result.message.isEmpty())
            text += QStringLiteral("\n\nError: %1").arg(result.message.section(QLatin1Char('\n'), 0, 0).left(240));
    }
    return text;
}

// Scales to the 0 to 1000 range of the progress dialog: 2 of 4 outputs done and half of the next
// gives 2.5 * 1000 / 4 = 625. A total of zero or less gives 0 and avoids the division.
int polygonClipProgress(int completed, int total, double fraction)
{
    if (total <= 0)
        return 0;
    return int(std::trunc((completed + fraction) * 1000.0 / total));
}

}  // namespace grid

// Runs the polygon clip on a pool thread while a local event loop keeps the window alive. The
// worker only writes an atomic counter and a guarded text; a timer on the GUI side moves them into
// the dialog.
void TilvaneWindow::handleProcessingPolygonClipping()
{
    namespace pc = processing::polygonclip;
    if (m_clipRunning)
        return;
    const QString title = QStringLiteral("Clipping");
    const QString folder = clipWorkingFolder(*this, false);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        QMessageBox::warning(this, title, QStringLiteral("Choose an existing grid working folder first."));
        return;
    }
    // Suffixes in any letter case.
    QStringList grids;
    // Comparing the lowered suffix lets "map.GRD" and "map.Grd" pass alike.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        const QString suffix = info.suffix().toLower();
        if (suffix == QLatin1String("grd") || suffix == QLatin1String("nc") || suffix == QLatin1String("ers")
            || suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
            grids << info.absoluteFilePath();
    }
    if (grids.isEmpty()) {
        QMessageBox::information(this, title, QStringLiteral("No grid files were found in %1.").arg(folder));
        return;
    }

    m_clipRunning = true;
    QPointer<TilvaneWindow> self(this);
    std::optional<ui::PolygonClipDialog::Selection> selection;
    {
        ui::PolygonClipDialog dialog(this);
        dialog.setWindowTitle(title);
        dialog.setOptions({QStringLiteral("tilvane/polygonClip"), grids, QFileInfo(folder).absoluteFilePath()});
        selection = dialog.promptSelection();
    }
    if (!self)
        return;
    if (!selection) {
        m_clipRunning = false;
        return;
    }
    // Records the user's choices as JSON, which goes to runRaster beside the plan.
    QJsonObject seed;
    seed.insert(QStringLiteral("polygon_input"), selection->polygonInput);
    seed.insert(QStringLiteral("output_folder"), selection->naming.outputFolder);
    seed.insert(QStringLiteral("polygon_pattern"), selection->naming.polygonPattern);
    seed.insert(QStringLiteral("input_pattern"), selection->naming.inputPattern);
    seed.insert(QStringLiteral("folder_per_output"), selection->naming.folderPerOutput);
    seed.insert(QStringLiteral("replace_spaces"), selection->naming.replaceSpaces);
    seed.insert(QStringLiteral("space_replacement"), selection->naming.spaceReplacement);

    QProgressDialog progress(QStringLiteral("Preparing clipping..."), QStringLiteral("Cancel"), 0, 1000, this);
    progress.setObjectName(QStringLiteral("PolygonClippingProgress"));
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);

    // These locals are shared with the worker by reference. The method must therefore not return
    // before the run has ended, which the loop and watcher.result() below ensure.
    std::atomic<bool> cancel{false};
    std::atomic<int> counter{0};
    QMutex stageMutex;
    QString stageText;
    // Limits label changes to about one a second, while the timer moves the bar up to ten times a
    // second.
    QElapsedTimer paced;
    paced.start();
    QEventLoop loop;
    QFutureWatcher<pc::RasterRunResult> watcher;
    QTimer tick;
    tick.setInterval(100);
    // Cancelling hides a QProgressDialog, so it is shown again to stay up until the current output
    // ends. The button is removed because a second request would add nothing.
    connect(&progress, &QProgressDialog::canceled, &progress, [&] {
        cancel.exchange(true);
        progress.setCancelButton(nullptr);
        progress.setLabelText(QStringLiteral("Cancelling the current output..."));
        progress.show();
    });
    ClipWindowCloseWatch closing(this);
    closing.onClose = [&cancel] { cancel.exchange(true); };
    connect(&watcher, &QFutureWatcher<pc::RasterRunResult>::finished, &loop, &QEventLoop::quit);
    // Once cancel is set the timer leaves the dialog alone, so the cancelling text stays visible.
    connect(&tick, &QTimer::timeout, &progress, [&] {
        if (cancel.load())
            return;
        progress.setValue(counter.load());
        if (paced.elapsed() < 1000)
            return;
        QString text;
        {
            const QMutexLocker locker(&stageMutex);
            text = stageText;
        }
        // cancel is read again because setValue on a modal progress dialog processes events, and a
        // click handled there may have set it since the first check.
        if (!text.isEmpty() && !cancel.load())
            progress.setLabelText(text);
        paced.restart();
    });

    const pc::RasterClipPlan plan = selection->plan;
    pc::RasterRunHooks hooks;
    hooks.cancelRequested = [&cancel] { return cancel.load(); };
    hooks.progress = [&counter](int completed, int total, double fraction) {
        // Stores a number and touches no widget, because widgets may only be used from the GUI
        // thread.
        counter.exchange(grid::polygonClipProgress(completed, total, fraction));
    };
    hooks.stageChanged = [&](pc::RasterRunStage stage, int index, int total, const QString& gridPath,
                             const QString& polygonPath) {
        // Stands before the cancel check, so the gate is passed for each opened grid even after a
        // cancel.
        if (stage == pc::RasterRunStage::OpeningGrid)
            grid::passClipRunGate(index);
        if (cancel.load())
            return;
        QString text = polygonStageLabel(stage);
        // The metadata stage belongs to no single grid and keeps its bare label. For the others
        // the index counts from 0, so index 0 of 3 reads "(1 of 3)".
        if (stage != pc::RasterRunStage::WritingRunMetadata)
            text += QStringLiteral(" (%1 of %2)\nGrid: %3\nPolygon: %4")
                        .arg(index + 1)
                        .arg(total)
                        .arg(QFileInfo(gridPath).fileName(), QFileInfo(polygonPath).fileName());
        // Locked only for the assignment, after the text is built, so the GUI timer hardly waits.
        const QMutexLocker locker(&stageMutex);
        stageText = text;
    };
    tick.start();
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                        [plan, seed, hooks] { return pc::runRaster(plan, seed, hooks); }));
    progress.show();
    if (!watcher.isFinished())
        loop.exec();
    tick.stop();
    // Closing a QProgressDialog emits canceled. Still connected, that would run the cancel handler
    // and show the dialog again after a normal end.
    disconnect(&progress, &QProgressDialog::canceled, nullptr, nullptr);
    progress.close();
    const pc::RasterRunResult result = watcher.result();
    if (!self)
        return;
    m_clipRunning = false;
    if (closing.closed())
        return;

    QMessageBox box(this);
    box.setObjectName(QStringLiteral("PolygonClippingSummary"));
    box.setWindowTitle(title);
    // File names and messages are shown literally, even if they contain characters that look like
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(result.success || result.cancelled ? QMessageBox::Information : QMessageBox::Warning);
    box.setText(grid::polygonClipSummary(result));
    const QString logPath = plan.sources.isEmpty() ? QString() : plan.sources.first().logPath;
    QPushButton* showLog = nullptr;
    // The log is offered only if the run lists it among its written files, so the button doesn't
    // lead to a log this run failed to write.
    if (!logPath.isEmpty() && result.writtenFiles.contains(logPath)) {
        box.setInformativeText(
            QStringLiteral("See the run log for per-output details:\n%1").arg(QFileInfo(logPath).fileName()));
        showLog = box.addButton(QStringLiteral("Show Log in File Manager"), QMessageBox::ActionRole);
    }
    if (!result.success && !result.message.isEmpty())
        box.setDetailedText(result.message);
    box.addButton(QMessageBox::Ok);
    box.exec();
    // showLog stays null when no log was offered, so the comparison can't match by accident.
    if (showLog && box.clickedButton() == showLog)
        showInExplorer(logPath);
}
