/*
 * Edits a start, stop and interval for the selected grid, saves the levels as a .cnt sidecar and
 * runs wdcontour to make a .con file, whose lines are loaded back into the grid's record.
 * Selecting a grid leads through suggestContourInterval to updateContourCount and on to
 * updateContourControls, which alone decides the state of the save and generate buttons once the
 * panel is built. A run spans several calls: generateContours stores the grid, the record id and
 * the old state of the .con, and finishRun uses those instead of the current selection. build must
 * come first, as it creates the widgets the other methods use.
 */
#include "grid/widgets/GridContourPanel.h"

#include "core/Paths.h"
#include "grid/widgets/GridToolPrompts.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/ContourLevels.h"
#include "gridrecord/ContourSidecar.h"
#include "gridrecord/GridComputations.h"
#include "ui/common/widgets/CollapsiblePanel.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include "platform/SafeWrite.h"
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStatusBar>

#include <signal.h>
#include <unistd.h>

#include <cmath>

namespace grid {

namespace {

const QString kTitle = QStringLiteral("Contour control");
constexpr int kStopGraceMs = 2000;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QDoubleSpinBox* levelBox(QWidget* parent, double minimum, double step, double value)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(minimum, 1e12);
    // Set before the value, because setValue rounds to the decimals in force and the default is
    // two. Levels therefore keep six decimals: 0.1234567 becomes 0.123457.
    box->setDecimals(6);
    box->setSingleStep(step);
    box->setValue(value);
    return box;
}

}  // namespace

// Searches PATH on each call and returns an empty string when nothing is found, so a program
// installed meanwhile is noticed at the next refresh.
QString findContourProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("wdcontour"));
}

GridContourPanel::GridContourPanel(TilvaneWindow& window) : QObject(&window), m_window(window) {}

GridContourPanel::~GridContourPanel()
{
    // The window goes: so does the program and whatever it started.
    if (m_process && m_process->processId() > 0) {
        // The negative id in the next call names a process group, not a process. It works because
        // generateContours puts the program in its own group, whose id equals the program's
        // process id.
        m_cancelled = true;
        ::kill(pid_t(-m_process->processId()), SIGKILL);
        m_process->waitForFinished(1000);
    }
}

ui::CollapsiblePanel* GridContourPanel::build(QWidget* parent)
{
    auto* panel = new ui::CollapsiblePanel(tr("Contour"), parent);
    panel->setObjectName(QStringLiteral("TilvaneContourPanel"));
    QVBoxLayout* content = panel->contentLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(6);
    QWidget* host = panel->contentWidget();
    m_show = new QCheckBox(tr("Show contours"), host);
    m_hint = new QLabel(tr("Create contour interval sidecar values from the selected grid's value range."), host);
    m_hint->setWordWrap(true);
    m_status = new QLabel(tr("No grid selected"), host);
    m_status->setWordWrap(true);
    m_editor = new QWidget(host);
    auto* grid = new QGridLayout(m_editor);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    m_start = levelBox(m_editor, -1e12, 1.0, 0.0);
    m_stop = levelBox(m_editor, -1e12, 1.0, 0.0);
    m_interval = levelBox(m_editor, 0.000000001, 0.1, 1.0);
    const QList<std::pair<QString, QDoubleSpinBox*>> rows = {
        {tr("Start"), m_start}, {tr("Stop"), m_stop}, {tr("Interval"), m_interval}};
    for (int r = 0; r < rows.size(); ++r) {
        auto* label = new QLabel(rows[r].first, m_editor);
        label->setBuddy(rows[r].second);
        grid->addWidget(label, r, 0);
        grid->addWidget(rows[r].second, r, 1);
    }
    // Sits in row 3, below the three level rows, and spans both columns.
    m_count = new QLabel(tr("Count: -"), m_editor);
    grid->addWidget(m_count, 3, 0, 1, 2);
    auto* buttonRow = new QWidget(host);
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    m_stats = new QPushButton(tr("Use grid stats"), buttonRow);
    m_save = new QPushButton(tr("Save .cnt"), buttonRow);
    m_generate = new QPushButton(tr("Generate .con"), buttonRow);
    buttons->addWidget(m_stats);
    buttons->addWidget(m_save);
    buttons->addWidget(m_generate);
    buttons->addStretch(1);
    for (QWidget* w : {static_cast<QWidget*>(m_show), static_cast<QWidget*>(m_hint), static_cast<QWidget*>(m_status),
                       m_editor, buttonRow})
        content->addWidget(w);

    // Connected after the boxes have their first values and the count label exists. Any change
    // recounts the levels and, through that, refreshes the buttons.
    for (QDoubleSpinBox* box : {m_start, m_stop, m_interval})
        connect(box, &QDoubleSpinBox::valueChanged, this, &GridContourPanel::updateContourCount);
    // False skips an existing .cnt, so the button always goes back to values taken from the grid
    // itself.
    connect(m_stats, &QPushButton::clicked, this, [this] { suggestContourInterval(false); });
    connect(m_save, &QPushButton::clicked, this, &GridContourPanel::saveContourLevels);
    connect(m_generate, &QPushButton::clicked, this, &GridContourPanel::generateContours);
    connect(m_show, &QCheckBox::toggled, &m_window, [this] { m_window.renderVisibleGrids(); });
    // Nothing can be edited until a grid supplies values. The closing updateContourCount keeps
    // both buttons off, since they need an enabled editor.
    m_editor->setEnabled(false);
    m_save->setEnabled(false);
    m_generate->setEnabled(false);
    updateContourCount();
    return panel;
}

// False until build has made the check box, so it may be asked at any time.
bool GridContourPanel::showsContours() const
{
    return m_show && m_show->isChecked();
}

// Brings the panel in line with the window's selection. It may be called repeatedly: work is done
// only when the record or its loaded state differs from what is shown.
void GridContourPanel::currentGridChanged()
{
    if (!m_editor || m_refreshing)
        return;
    const int index = m_window.currentIndex();
    const bool valid = index >= 0 && index < m_window.records().size();
    const int id = valid ? m_window.records()[index].recordId : -1;
    const bool loaded = valid && m_window.records()[index].loaded;
    // Without this test a repeated call for the same grid would overwrite levels the user is
    // editing. The loaded flag is part of it so that a grid first shown unloaded gets its levels
    // once its data arrives.
    if (id == m_shownRecordId && loaded == m_shownLoaded)
        return;
    m_shownRecordId = id;
    m_shownLoaded = loaded;
    // Only the name is shown here, because suggestContourInterval would load the grid's data just
    // for being selected.
    if (valid && !loaded) {
        setEditorEnabled(false);
        m_status->setText(tr("Grid: %1").arg(QFileInfo(m_window.records()[index].path).fileName()));
        updateContourCount();
        return;
    }
    // suggestContourInterval calls into the window; a call that comes back here meanwhile returns
    // at once.
    m_refreshing = true;
    suggestContourInterval(true);
    m_refreshing = false;
}

void GridContourPanel::setEditorEnabled(bool enabled)
{
    if (m_editor)
        m_editor->setEnabled(enabled);
}

void GridContourPanel::updateContourCount()
{
    if (!m_count)
        return;
    // Too many levels is reported apart from a bad range, since both leave the count unusable but
    // call for different corrections.
    bool overflow = false;
    const QList<double> levels = contourLevels(m_start->value(), m_stop->value(), m_interval->value(), &overflow);
    if (overflow)
        m_count->setText(tr("Count: too many levels (over %1)").arg(kMaxContourLevels));
    else if (levels.size() >= 2)
        m_count->setText(tr("Count: %1").arg(levels.size()));
    else
        m_count->setText(tr("Count: invalid range"));
    updateContourControls();
}

void GridContourPanel::updateContourControls()
{
    if (!m_save)
        return;
    // Two levels are the least that writeContourLevelSidecar accepts, so the buttons follow the
    // same rule.
    const bool levels = contourLevels(m_start->value(), m_stop->value(), m_interval->value()).size() >= 2;
    const bool program = !findContourProgram().isEmpty();
    const bool grid = m_window.currentIndex() >= 0 && m_window.currentIndex() < m_window.records().size();
    const bool ready = m_editor->isEnabled() && levels;
    // Saving needs no external program; generating needs one as well as a selected grid. Both wait
    // while a run is active, so the .cnt cannot change under it.
    m_save->setEnabled(ready && !isRunning());
    m_generate->setEnabled(ready && grid && program && !isRunning());
    m_generate->setToolTip(program ? tr("Run wdcontour and load the generated .con sidecar for the selected grid")
                                   : tr("wdcontour is not available on PATH"));
}

// Fills the three boxes for the selected grid, loading its data if needed. With preferSidecar a
// valid .cnt wins over the grid's own range; an unreadable or invalid one falls back to that
// range. Each failure disables the editor and says why in the hint.
void GridContourPanel::suggestContourInterval(bool preferSidecar)
{
    if (!m_editor)
        return;
    const auto done = [this] {
        updateContourCount();
        updateContourControls();
    };
    const int index = m_window.currentIndex();
    if (index < 0 || index >= m_window.records().size()) {
        setEditorEnabled(false);
        m_status->setText(tr("No grid selected"));
        m_hint->setText(tr("Select a loaded grid to generate contour interval values."));
        done();
        return;
    }
    QString error;
    if (!m_window.hydrateGridRecord(index, &error)) {
        setEditorEnabled(false);
        m_status->setText(tr("Grid: %1").arg(QFileInfo(m_window.records()[index].path).fileName()));
        m_hint->setText(tr("Grid data could not be loaded for contour suggestion (%1)")
                            .arg(error.trimmed().isEmpty() ? tr("unknown error") : error.trimmed()));
        done();
        return;
    }
    GridRecord* record = m_window.record(index);
    const QString sidecar = contourLevelSidecarPath(record->path);
    ContourLevelRange range;
    bool fromSidecar = false;
    if (preferSidecar) {
        range = readContourLevelSidecar(sidecar);
        fromSidecar = range.valid;
    }
    if (!fromSidecar) {
        const auto [min, max] = recordValueBounds(*record);
        // Each limit falls back by itself: a NaN minimum with a maximum of 50 and a dataMin of 2
        // gives 2 to 50.
        const double lo = std::isfinite(min) ? min : record->dataMin;
        const double hi = std::isfinite(max) ? max : record->dataMax;
        range = suggestContourLevels(lo, hi);
        if (!range.valid) {
            setEditorEnabled(false);
            m_status->setText(tr("Sidecar: %1").arg(native(sidecar)));
            m_hint->setText(tr("Could not determine contour range from this grid's statistics."));
            done();
            return;
        }
    }
    {
        // Unblocked, each setValue would count levels from a mix of new and old values, such as
        // the new start with the old stop. The count is made once, after all three are set.
        const QSignalBlocker b1(m_start), b2(m_stop), b3(m_interval);
        m_start->setValue(range.start);
        m_stop->setValue(range.stop);
        m_interval->setValue(range.interval);
    }
    setEditorEnabled(true);
    m_status->setText(tr("Sidecar: %1").arg(native(sidecar)));
    m_hint->setText(fromSidecar ? tr("Loaded existing .cnt values. Adjust and save to update.")
                                : tr("Suggested values from grid min/max."));
    updateContourControls();
    updateContourCount();
}

// Writes the levels of the current boxes beside the selected grid, for both the save button and a
// run. All three pointers must be valid; on failure only the error text is set.
bool GridContourPanel::writeContourLevelSidecar(QString* writtenPath, int* levelCount, QString* error)
{
    if (!m_start) {
        *error = tr("Contour controls are not available.");
        return false;
    }
    const int index = m_window.currentIndex();
    if (index < 0 || index >= m_window.records().size()) {
        *error = tr("No grid is selected.");
        return false;
    }
    const double interval = m_interval->value();
    const QList<double> levels = contourLevels(m_start->value(), m_stop->value(), interval);
    if (levels.size() < 2) {
        *error = tr("Start/stop/interval must produce at least 2 contour levels.");
        return false;
    }
    const QString path = contourLevelSidecarPath(m_window.records()[index].path);
    platform::SafeFile file(path);
    // The calls are chained, so commit is reached only after opening and writing have succeeded,
    // and a failure of any of them gives the same message.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(contourLevelSidecarText(levels, interval)) < 0
        || !file.commit()) {
        *error = tr("Failed to write sidecar file:\n%1").arg(native(path));
        return false;
    }
    *writtenPath = path;
    *levelCount = int(levels.size());
    error->clear();
    return true;
}

void GridContourPanel::saveContourLevels()
{
    QString path, error;
    int count = 0;
    if (!writeContourLevelSidecar(&path, &count, &error)) {
        gridToolMessage(&m_window, QMessageBox::Warning, kTitle, error);
        return;
    }
    m_status->setText(tr("Sidecar: %1").arg(native(path)));
    m_hint->setText(tr("Saved %1 contour level(s) to .cnt sidecar.").arg(count));
    m_window.statusBar()->showMessage(tr("Saved contour sidecar: %1").arg(native(path)), 4000);
    updateContourCount();
}

void GridContourPanel::generateContours()
{
    if (isRunning())
        return;
    // Looked up again even though the button was enabled by an earlier search, as the program may
    // have gone since.
    const QString program = findContourProgram();
    if (program.isEmpty()) {
        gridToolMessage(&m_window, QMessageBox::Warning, kTitle, tr("wdcontour was not found on PATH."));
        updateContourControls();
        return;
    }
    const int index = m_window.currentIndex();
    if (index < 0 || index >= m_window.records().size()) {
        gridToolMessage(&m_window, QMessageBox::Information, kTitle, tr("No grid is selected."));
        return;
    }
    // Absolute, because the program runs in the grid's own folder and would resolve a relative
    // path from there.
    const QString gridPath = QFileInfo(m_window.records()[index].path).absoluteFilePath();
    const QString cnt = contourLevelSidecarPath(gridPath);
    const QString con = contourLineSidecarPath(gridPath);
    QString written, error;
    int count = 0;
    // The levels must be on disk before the program starts, since it is given the path of the .cnt
    // and not the values.
    if (!writeContourLevelSidecar(&written, &count, &error)) {
        gridToolMessage(&m_window, QMessageBox::Warning, kTitle, error);
        return;
    }
    // The sidecar was written from the record's path, while the program gets one derived from the
    // absolute path; a mismatch would make it read other levels than those just saved.
    if (!core::samePath(QFileInfo(written).absoluteFilePath(), cnt)) {
        gridToolMessage(&m_window, QMessageBox::Warning, kTitle,
                        tr("Generated .cnt path does not match the selected grid sidecar path."));
        return;
    }
    // What the .con was before the run: a file the run did not rewrite is not its result.
    const QFileInfo before(con);
    m_conExisted = before.isFile();
    m_conModified = m_conExisted ? before.lastModified() : QDateTime();
    m_conSize = m_conExisted ? before.size() : -1;
    // The id is kept, not the index, because positions in the list can shift before the program
    // ends.
    m_runRecordId = m_window.records()[index].recordId;
    m_runGrid = gridPath;
    m_runCon = con;
    // Cleared for each run, or an earlier cancel would make finishRun discard this result.
    m_cancelled = false;

    m_process = new QProcess(this);
    m_process->setWorkingDirectory(QFileInfo(gridPath).absolutePath());
    // Error output joins normal output, so the text finishRun shows after a failure contains both.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Its own process group, so Cancel stops whatever the program starts as well.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    m_process->start(program, {native(gridPath), native(cnt), native(con)});
    // A failed start is dealt with on the spot. The pointer goes back to null so that no later
    // call takes the dead process for a run.
    if (!m_process->waitForStarted(5000)) {
        m_process->deleteLater();
        m_process = nullptr;
        gridToolMessage(&m_window, QMessageBox::Warning, kTitle, tr("Failed to start wdcontour."));
        return;
    }
    // Kept for cancelRun, which passes it to stopProcessGroup to name what is to be stopped.
    platform::readProcessIdentity(m_process->processId(), &m_processIdentity);
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        finishRun(exitCode, status == QProcess::CrashExit);
    });
    // A range of 0 to 0 shows a busy bar, as the program reports no progress.
    m_progress = new QProgressDialog(tr("Running wdcontour…"), tr("Cancel"), 0, 0, &m_window);
    m_progress->setObjectName(QStringLiteral("ContourRunProgress"));
    m_progress->setWindowTitle(kTitle);
    m_progress->setWindowModality(Qt::WindowModal);
    // Shown at once, without the usual delay. Closing and resetting by itself are switched off
    // because finishRun removes the dialog.
    m_progress->setMinimumDuration(0);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    connect(m_progress, &QProgressDialog::canceled, this, &GridContourPanel::cancelRun);
    m_progress->show();
    updateContourControls();
}

void GridContourPanel::cancelRun()
{
    if (!m_process || m_cancelled)
        return;
    // Set before the stop, so that finishRun sees a cancelled run and not a crash. Clean-up is
    // left to finishRun, which the finished signal calls; a second cancel does nothing.
    m_cancelled = true;
    QString error;
    if (!platform::stopProcessGroup(m_processIdentity, kStopGraceMs, &error) && m_process->processId() > 0)
        m_process->terminate();  // gone already, or never identified: the leader at least
}

// Ends a run, whatever its outcome, in a fixed order: collect the output, drop the process and
// dialog, refresh the buttons, then judge the result.
void GridContourPanel::finishRun(int exitCode, bool crashed)
{
    const QString output = QString::fromLocal8Bit(m_process->readAll()).trimmed();
    // Deferred because this runs inside the process's own finished signal; deleting the sender
    // directly would pull it away during the call.
    m_process->deleteLater();
    m_process = nullptr;
    if (m_progress) {
        m_progress->hide();
        m_progress->deleteLater();
    }
    updateContourControls();
    // Tested before the exit code, since a stopped program also looks crashed or failed and would
    // raise a needless warning.
    if (m_cancelled) {
        m_hint->setText(tr("wdcontour was cancelled."));
        return;
    }
    if (crashed || exitCode != 0) {
        QString text = tr("wdcontour failed while generating contours.");
        if (!output.isEmpty())
            text += QStringLiteral("\n\n") + output;
        gridToolMessage(&m_window, QMessageBox::Warning, kTitle, text);
        return;
    }
    const QFileInfo after(m_runCon);
    if (!after.isFile()) {
        gridToolMessage(&m_window, QMessageBox::Warning, kTitle,
                        tr("wdcontour completed but no .con output file was found:\n%1").arg(native(m_runCon)));
        return;
    }
    // Time and size must both be unchanged for the file to count as old. A rewrite that gives the
    // same size still passes through its newer time.
    if (m_conExisted && after.lastModified() == m_conModified && after.size() == m_conSize) {
        gridToolMessage(&m_window, QMessageBox::Warning, kTitle,
                        tr("wdcontour completed but did not write a new .con file:\n%1").arg(native(m_runCon)));
        return;
    }
    const int index = m_window.indexOfRecordId(m_runRecordId);
    // The grid may have been removed during the run; then there is no record to fill, and the .con
    // simply stays on disk.
    GridRecord* record = m_window.record(index);
    if (!record)
        return;
    const ContourSidecar result = readContourSidecar(m_runGrid);
    QString note;
    record->contourStrips = adjustErsContourCoordinates(*record, result.lines, &note);
    m_status->setText(tr("Contour: %1").arg(native(m_runCon)));
    if (!result.message.isEmpty() && result.lines.isEmpty()) {
        gridToolMessage(&m_window, QMessageBox::Warning, kTitle, result.message);
        return;
    }
    // Added to what the record already says: "A" followed by "B" reads "A; B".
    if (!note.trimmed().isEmpty()) {
        record->loadNote = record->loadNote.trimmed().isEmpty() ? note.trimmed()
                                                                : record->loadNote + QStringLiteral("; ") + note.trimmed();
    }
    m_hint->setText(tr("Generated and loaded %1 contour strip(s) from .con sidecar.").arg(result.lines.size()));
    m_window.statusBar()->showMessage(tr("Generated contour sidecar: %1").arg(native(m_runCon)), 5000);
    // The new strips appear only after a redraw. The show box keeps its state; a run does not tick
    // it.
    m_window.renderVisibleGrids();
    updateContourControls();
}

}  // namespace grid
