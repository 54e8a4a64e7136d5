/*
 * Collects two or more inversion projects with a conductivity array and a reference value each,
 * then validates or runs a DOI comparison on a pool thread. Loading arrays, validating and running
 * all go through startTask(), which sends its result to handleTaskFinished() on the GUI thread. On
 * opening, the listed folders are loaded one after another from m_pendingSubprojects, with the
 * inputs disabled meanwhile. Run becomes available only after a successful validation, and a
 * change to an input withdraws it. The worker shares no widget with the dialog: it gets copies of
 * the inputs plus a shared cancel flag and progress state.
 */
#include "export/ui/CdiDialog.h"

#include "core/Paths.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QProgressDialog>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <functional>
#include <stdexcept>
#include <utility>

namespace ui {

using exporting::DoiInput;
using exporting::DoiOptions;

// Result of one background task. Only the member that fits the task is filled: conductivityFields
// after a load, statistics after a validation, runResult after a run. On an exception they stay at
// their defaults and error holds the text.
struct CdiDialog::TaskOutcome {
    exporting::DoiMatchStatistics statistics;
    exporting::DoiRunResult runResult;
    QStringList conductivityFields;
    QString error;
    bool cancelled = false;
};

// Written by the worker and polled by the progress timer on the GUI thread. The two numbers are
// atomics; the message is a QString, which cannot be read while another thread assigns it, hence
// the mutex. Held by shared_ptr, so it lives as long as either side needs it.
struct CdiDialog::TaskState {
    std::atomic_int progressValue{0};
    std::atomic_int progressMaximum{0};
    QMutex mutex;
    QString message;
};

namespace {

// Column positions in m_table. They must keep step with the header labels and the column count
// given in the constructor.
enum Column { SubprojectColumn = 0, ArrayColumn = 1, ReferenceColumn = 2, RetainedColumn = 3 };

// Ends input checking with a message for the user. The text travels as UTF-8 bytes because what()
// returns plain chars; startTask() decodes it with fromUtf8() and shows it in a warning box.
[[noreturn]] void refuse(const QString& message)
{
    throw std::invalid_argument(message.toUtf8().toStdString());
}

// A C-locale number, the whole text: a decimal comma is refused, an exponent accepted.
bool parseReference(const QString& text, double& value)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.isEmpty())
        return false;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // std::from_chars accepts a leading minus but not a plus, so "+0.01" would be refused without
    // this skip.
    if (*begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // Requiring ptr == end rejects trailing text: for "0,01" the parse stops at the comma with 0
    // read and two digits left, so the result is false. "1e-3" is consumed whole and gives 0.001.
    return ec == std::errc() && ptr == end;
}

// Changes only what the user sees. The combo box keeps the unaltered array name as item data, and
// that name is what goes to the engine.
QString arrayText(const QString& array)
{
    return array == QLatin1String(exporting::kDoiCoreConductivity) ? QObject::tr("Conductivity model (S/m)") : array;
}

}  // namespace

CdiDialog::CdiDialog(const QString& projectFolder, const QStringList& subprojects, QWidget* parent)
    : QDialog(parent), m_projectFolder(projectFolder), m_configuredSubprojects(subprojects)
{
    setObjectName(QStringLiteral("CdiDialog"));
    setWindowTitle(tr("DOI Analysis"));
    resize(950, 600);
    auto* layout = new QVBoxLayout(this);
    auto* description = new QLabel(
        tr("Compare inversions in log10 conductivity and create a DOI_CDI section using the retained model at common "
           "stations. Conductivity arrays and references must be in S/m. No DOI depth is calculated.\nStation key: line "
           "+ easting/northing rounded to 0.001 m. Inputs are saved, imported Tessaron archives; unsaved calculated "
           "fields are not included. Subsets are allowed: only stations common to all inputs are included. Original "
           "models remain unchanged."),
        this);
    description->setWordWrap(true);
    layout->addWidget(description);

    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("CdiInputs"));
    m_table->setHorizontalHeaderLabels({tr("Subproject"), tr("Conductivity array"),
                                        tr("Starting/reference conductivity (S/m)"), tr("Retained model")});
    // Each column keeps the width its header needs in bold, as it is drawn once a row is current,
    // however narrow the dialog (the table scrolls sideways then); the subprojects take what is left.
    QHeaderView* header = m_table->horizontalHeader();
    // This call sets the mode of all columns, so the stretch for the subproject column has to come
    // after it.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(SubprojectColumn, QHeaderView::Stretch);
    header->setMinimumSectionSize(std::max(header->minimumSectionSize(), header->sectionSizeHint(SubprojectColumn)));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_table, 1);

    auto* rowButtons = new QHBoxLayout;
    m_add = new QPushButton(tr("Add subproject"), this);
    m_add->setObjectName(QStringLiteral("CdiAdd"));
    m_remove = new QPushButton(tr("Remove subproject"), this);
    m_remove->setObjectName(QStringLiteral("CdiRemove"));
    rowButtons->addWidget(m_add);
    rowButtons->addWidget(m_remove);
    rowButtons->addStretch(1);
    layout->addLayout(rowButtons);

    m_range = new QCheckBox(tr("Calculate DOI_CDI_range diagnostic (normalized model spread)"), this);
    m_regression = new QCheckBox(tr("Calculate DOI_CDI_slope / R² diagnostics (reference response fit)"), this);
    m_strict = new QCheckBox(tr("Strict matched-station/layer validation"), this);
    m_strict->setChecked(true);
    m_strict->setToolTip(tr("Stop for incompatible matched layers. Unmatched stations are excluded; in non-strict mode "
                            "incompatible common stations retain NaN index values."));
    for (QCheckBox* box : {m_range, m_regression, m_strict})
        layout->addWidget(box);

    auto* form = new QFormLayout;
    m_outputName = new QLineEdit(QStringLiteral("DOI_CDI"), this);
    m_outputName->setObjectName(QStringLiteral("CdiOutputName"));
    form->addRow(tr("Output subproject name"), m_outputName);
    layout->addLayout(form);

    m_validation = new QLabel(tr("Add at least two subprojects, enter references, then validate."), this);
    m_validation->setObjectName(QStringLiteral("CdiValidation"));
    m_validation->setWordWrap(true);
    m_validation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_validation);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_validate = box->addButton(tr("Validate"), QDialogButtonBox::ActionRole);
    m_validate->setObjectName(QStringLiteral("CdiValidate"));
    m_run = box->addButton(tr("Run"), QDialogButtonBox::ActionRole);
    m_run->setObjectName(QStringLiteral("CdiRun"));
    m_run->setEnabled(false);
    layout->addWidget(box);

    // The radio buttons sit in separate table cells, so this group is what makes them exclusive
    // across rows.
    m_retained = new QButtonGroup(this);
    m_retained->setExclusive(true);

    connect(box, &QDialogButtonBox::rejected, this, &CdiDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &CdiDialog::handleAddSubproject);
    connect(m_remove, &QPushButton::clicked, this, &CdiDialog::handleRemoveSubproject);
    connect(m_validate, &QPushButton::clicked, this, [this] { startTask(false, QString()); });
    connect(m_run, &QPushButton::clicked, this, [this] { startTask(true, QString()); });
    connect(m_table, &QTableWidget::itemChanged, this, &CdiDialog::markInputsChanged);
    connect(m_retained, &QButtonGroup::buttonToggled, this, &CdiDialog::markInputsChanged);
    for (QCheckBox* check : {m_range, m_regression, m_strict})
        connect(check, &QCheckBox::toggled, this, &CdiDialog::markInputsChanged);
    connect(m_outputName, &QLineEdit::textChanged, this, &CdiDialog::markInputsChanged);

    // Puts the open project itself at the head of the list, so it gets row 0 and with it the
    // default retained model. It also stays among the candidates of handleAddSubproject() if its
    // row is removed.
    m_configuredSubprojects.prepend(QStringLiteral("."));
    QStringList added;
    for (const QString& entry : std::as_const(m_configuredSubprojects)) {
        const QString folder = cleanedFolder(entry);
        // Compares cleaned paths, so two spellings of one folder, such as "sub" and "./sub", give
        // a single row.
        if (std::any_of(added.begin(), added.end(), [&](const QString& seen) { return core::samePath(seen, folder); }))
            continue;
        addInputRow(folder);
        added.append(folder);
    }
    m_pendingSubprojects = added;
    // Set again because checking the first radio button in addInputRow() fires buttonToggled, and
    // markInputsChanged() then replaced the text with its own.
    m_validation->setText(tr("Add at least two subprojects, enter references, then validate."));
    setBusy(true);
    // Deferred to the event loop so the constructor finishes before the first load opens its
    // progress window. The dialog is already marked busy, which keeps the user from starting a
    // task in between.
    QTimer::singleShot(0, this, &CdiDialog::loadNextPendingSubproject);
}

CdiDialog::~CdiDialog()
{
    // A task still running ends at its next check; its outcome is dropped.
    if (m_cancelFlag)
        m_cancelFlag->store(true);
}

// Resolves a relative entry against the project folder and leaves an absolute one where it points.
// With the project in /data/p, "." gives /data/p and "../q" gives /data/q.
QString CdiDialog::cleanedFolder(const QString& entry) const
{
    return QDir::cleanPath(QDir(m_projectFolder).absoluteFilePath(entry));
}

// Appends a row whose array list is still empty; a load task for the same folder fills it later.
// Until then the combo box has no current data, and collectInputs() refuses the row.
void CdiDialog::addInputRow(const QString& folder)
{
    // Without the blocker each setItem() would emit itemChanged and reach markInputsChanged(). It
    // covers the table only, not the combo box or the radio button.
    const QSignalBlocker blocker(m_table);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const QString name = QFileInfo(folder).fileName();
    auto* label = new QTableWidgetItem(core::samePath(folder, cleanedFolder(QStringLiteral(".")))
                                           ? tr("%1 (Self)").arg(name)
                                           : name);
    label->setFlags(label->flags() & ~Qt::ItemIsEditable);
    // The full folder path is the row's identity: load results and duplicate checks look it up
    // here. The visible text is just the last path part, which two projects may share.
    label->setData(Qt::UserRole, folder);
    label->setToolTip(folder);
    m_table->setItem(row, SubprojectColumn, label);
    auto* combo = new QComboBox(m_table);
    combo->setPlaceholderText(tr("Loading conductivity arrays..."));
    connect(combo, &QComboBox::currentIndexChanged, this, &CdiDialog::markInputsChanged);
    m_table->setCellWidget(row, ArrayColumn, combo);
    m_table->setItem(row, ReferenceColumn, new QTableWidgetItem);
    auto* radio = new QRadioButton(m_table);
    m_retained->addButton(radio);
    // Keeps one model retained from the start, and again when a row is added to a table that had
    // been emptied.
    if (row == 0)
        radio->setChecked(true);
    m_table->setCellWidget(row, RetainedColumn, radio);
}

// Builds one input per table row in row order, so a row number is also an index into the result;
// startTask() relies on that for the retained model. Throws through refuse() at the first row
// without a readable reference or a chosen array.
std::vector<DoiInput> CdiDialog::collectInputs() const
{
    std::vector<DoiInput> inputs;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        double reference = 0.0;
        const QTableWidgetItem* cell = m_table->item(row, ReferenceColumn);
        if (!parseReference(cell ? cell->text() : QString(), reference))
            refuse(tr("Enter each reference conductivity as a number in S/m."));
        const auto* combo = qobject_cast<QComboBox*>(m_table->cellWidget(row, ArrayColumn));
        const QString field = combo ? combo->currentData().toString() : QString();
        if (field.isEmpty())
            refuse(tr("A listed project has no usable conductivity array. Remove it or import its archive before "
                      "calculating DOI."));
        const QTableWidgetItem* label = m_table->item(row, SubprojectColumn);
        inputs.push_back({label->data(Qt::UserRole).toString(), field, reference, label->text()});
    }
    return inputs;
}

// Reached from every input widget and from adding or removing a row. A validation holds only for
// the exact inputs it checked, so it is dropped here and Run is disabled until the next one.
void CdiDialog::markInputsChanged()
{
    m_validated = false;
    m_run->setEnabled(false);
    m_validation->setText(tr("Inputs changed. Validate before running."));
}

// Starts the load for the head of the queue; handleTaskFinished() removes that entry and schedules
// this method again. It can also find the queue empty, when reject() cleared it while the call was
// waiting in the event loop, and then it has to release the busy state itself.
void CdiDialog::loadNextPendingSubproject()
{
    if (!m_pendingSubprojects.isEmpty()) {
        startTask(false, m_pendingSubprojects.first());
        return;
    }
    setBusy(false);
    m_validation->setText(tr("Enter reference conductivities and choose the retained model. Remove any projects you do "
                             "not want to compare, then validate."));
}

// Run needs both an idle dialog and a valid check, so it is handled apart from the other widgets.
// The Cancel button is left enabled, because it is the way to stop a task.
void CdiDialog::setBusy(bool busy)
{
    m_busy = busy;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_table, m_add, m_remove, m_range, m_regression, m_strict,
                                                            m_outputName, m_validate})
        widget->setEnabled(!busy);
    m_run->setEnabled(!busy && m_validated);
}

// Starts one of three tasks: a non-empty loadFolder loads that folder's arrays, otherwise run
// chooses between running and validating. Input errors are reported here on the GUI thread, before
// any progress window or busy state exists.
void CdiDialog::startTask(bool run, const QString& loadFolder)
{
    // Loads pass even when busy, since the startup queue sets the busy state before its first task
    // and between tasks.
    if (loadFolder.isEmpty() && m_busy)
        return;
    DoiOptions options;
    options.rangeDiagnostic = m_range->isChecked();
    options.regressionDiagnostics = m_regression->isChecked();
    options.strictValidation = m_strict->isChecked();
    options.matchedStationSection = true;
    std::vector<DoiInput> inputs;
    std::int64_t retained = -1;
    QString output;
    // A load skips these checks: at that point references may be blank and arrays unknown.
    if (loadFolder.isEmpty()) {
        try {
            inputs = collectInputs();
            for (int row = 0; row < m_table->rowCount() && retained < 0; ++row)
                if (auto* radio = qobject_cast<QRadioButton*>(m_table->cellWidget(row, RetainedColumn)); radio && radio->isChecked())
                    retained = row;
            // Also catches an empty table, so past this point inputs holds at least one entry and
            // retained is a valid index into it.
            if (retained < 0)
                refuse(tr("Select a retained model."));
            exporting::validateDoiRequest(exporting::referenceConductivities(inputs), options);
            const QString name = m_outputName->text().trimmed();
            // The name must stay one folder directly under the project: a separator would nest it,
            // ".." would lead to the parent, and a colon could name a drive.
            if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
                name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
                refuse(tr("Enter a single output folder name."));
            output = QDir(m_projectFolder).filePath(name);
            const QFileInfo outputInfo(output);
            // exists() follows links and is false for a link whose target is gone, so isSymLink()
            // is needed to notice that the name is taken.
            if (outputInfo.exists() || outputInfo.isSymLink())
                refuse(tr("Output subproject already exists. Enter a new name."));
            if (run && !m_validated)
                refuse(tr("Validate before running."));
        } catch (const std::exception& error) {
            QMessageBox::warning(this, windowTitle(), QString::fromUtf8(error.what()));
            return;
        }
    }

    // Each task gets a new flag, so an earlier cancel cannot stop a later task. The worker holds
    // its own reference, which keeps the flag valid after the dialog is destroyed.
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancelFlag = cancel;
    auto state = std::make_shared<TaskState>();

    auto* progress = new QProgressDialog(tr("Preparing DOI..."), tr("Cancel"), 0, 0, this);
    progress->setObjectName(QStringLiteral("CdiProgress"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // Without these two settings the window would close and reset itself whenever the value
    // reached the maximum, though the task may go on to another stage.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    connect(progress, &QProgressDialog::canceled, this, [cancel] { cancel->store(true); });
    // A shown modal progress window turns the event loop while it takes a new value; the task's end
    // arriving there waits until the update is over, since it closes the window being updated.
    struct ProgressUpdate {
        bool running = false;
        std::function<void()> endWaiting;
    };
    auto update = std::make_shared<ProgressUpdate>();
    auto* timer = new QTimer(progress);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, progress, [progress, state, update] {
        // While the maximum is still 0 the range is 0 to 0, which Qt draws as a busy indicator
        // without a percentage.
        progress->setRange(0, state->progressMaximum.load());
        {
            const QMutexLocker lock(&state->mutex);
            if (!state->message.isEmpty())
                progress->setLabelText(state->message);
        }
        update->running = true;
        progress->setValue(state->progressValue.load());
        update->running = false;
        // The stored callback is moved out before it is called, so it runs once. It comes last
        // because it stops this timer and schedules the progress window for deletion.
        if (const std::function<void()> end = std::exchange(update->endWaiting, {}))
            end();
    });
    timer->start();
    progress->show();
    setBusy(true);

    auto* watcher = new QFutureWatcher<TaskOutcome>(this);
    QPointer<QProgressDialog> progressGuard(progress);
    // Keeps the inputs and options the task was started with, so the result is reported against
    // those values.
    const auto end = [this, watcher, progressGuard, timer, run, inputs, retained, options, loadFolder] {
        const TaskOutcome outcome = watcher->future().result();
        // The guard is null if the progress window has already been deleted; the timer is its
        // child and would be gone with it, so both are touched only inside this test.
        if (progressGuard) {
            timer->stop();
            progressGuard->hide();
            progressGuard->deleteLater();
        }
        watcher->deleteLater();
        // Must come before handleTaskFinished(), which sets the dialog busy again when more
        // folders are waiting.
        setBusy(false);
        handleTaskFinished(outcome, run, inputs, retained, options, loadFolder);
    };
    // Connected before setFuture(), so a task that ends quickly cannot finish unnoticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [update, end] {
        if (update->running)
            update->endWaiting = end;
        else
            end();
    });

    // QPromise can be moved but not copied; the shared pointer lets a copyable lambda carry it to
    // the pool thread.
    auto promise = std::make_shared<QPromise<TaskOutcome>>();
    watcher->setFuture(promise->future());
    promise->start();
    // Copied to a local so that the worker does not need this, which may be destroyed before the
    // task ends.
    const CdiDialogEngine engine = m_engine;
    QThreadPool::globalInstance()->start([promise, engine, cancel, state, run, inputs, retained, options, output, loadFolder] {
        exporting::DoiTaskHooks hooks;
        hooks.cancelRequested = [cancel] { return cancel->load(); };
        hooks.progress = [state](int value, int maximum, const QString& text) {
            state->progressValue.store(value);
            state->progressMaximum.store(maximum);
            const QMutexLocker lock(&state->mutex);
            state->message = text;
        };
        TaskOutcome outcome;
        try {
            if (!loadFolder.isEmpty())
                outcome.conductivityFields = engine.loadArrays(loadFolder, hooks);
            else if (run)
                outcome.runResult = engine.run(inputs, std::uint64_t(retained), options, output, hooks);
            else
                outcome.statistics = engine.validate(inputs, std::uint64_t(retained), options, hooks);
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
            // Cancelling counts only if the task ended with an exception. A task that completed
            // before noticing the flag keeps its result, and an exception thrown after the user
            // cancelled is reported as a cancellation.
            outcome.cancelled = cancel->load();
        }
        promise->addResult(outcome);
        promise->finish();
    });
}

// Runs on the GUI thread after every task. A load updates its row and moves the queue on, a
// validation decides whether Run is offered, and a successful run closes the dialog.
void CdiDialog::handleTaskFinished(const TaskOutcome& outcome, bool run, const std::vector<DoiInput>& inputs,
                                   std::int64_t retained, DoiOptions options, const QString& loadFolder)
{
    if (!loadFolder.isEmpty()) {
        m_pendingSubprojects.removeOne(loadFolder);
        for (int row = 0; row < m_table->rowCount(); ++row) {
            QTableWidgetItem* label = m_table->item(row, SubprojectColumn);
            if (label->data(Qt::UserRole).toString() != loadFolder)
                continue;
            auto* combo = qobject_cast<QComboBox*>(m_table->cellWidget(row, ArrayColumn));
            {
                // Filling the list changes the current index; unblocked, that would call
                // markInputsChanged() and overwrite the message shown to the user.
                const QSignalBlocker blocker(combo);
                combo->clear();
                if (!outcome.cancelled && outcome.error.isEmpty() && !outcome.conductivityFields.isEmpty()) {
                    for (const QString& field : outcome.conductivityFields)
                        combo->addItem(arrayText(field), field);
                    combo->setCurrentIndex(0);
                    break;
                }
            }
            // Cancellation is tested first because a cancelled task normally carries an exception
            // text as well. An empty error here means the load worked but returned no arrays.
            const QString reason = outcome.cancelled    ? tr("Loading cancelled")
                                   : outcome.error.isEmpty() ? tr("No layer-array fields available")
                                                             : outcome.error;
            combo->setPlaceholderText(tr("Unavailable — remove or import project"));
            combo->setToolTip(reason);
            label->setToolTip(loadFolder + QLatin1Char('\n') + reason);
            m_validation->setText(reason);
            break;
        }
        // The queue goes on even if this folder failed or was cancelled in its progress window;
        // only reject() empties it.
        if (!m_pendingSubprojects.isEmpty()) {
            setBusy(true);
            QTimer::singleShot(0, this, &CdiDialog::loadNextPendingSubproject);
        } else if (!outcome.cancelled) {
            m_validation->setText(tr("Enter reference conductivities and choose the retained model. Remove unwanted or "
                                     "unavailable projects, then validate. Hover over unavailable fields for details."));
        }
        return;
    }
    // Leaves m_validated alone: the inputs have not changed, so a cancelled run can be started
    // again without another validation.
    if (outcome.cancelled) {
        m_validation->setText(tr("DOI task cancelled. No output was published."));
        return;
    }
    if (!outcome.error.isEmpty()) {
        markInputsChanged();
        QMessageBox::warning(this, windowTitle(), outcome.error);
        return;
    }
    if (run) {
        // Stored before accept(), so it is already set when the dialog reports that it was
        // accepted.
        m_outputSubproject = outcome.runResult.outputSubproject;
        QMessageBox::information(this, tr("Conductivity DOI complete"),
                                 exporting::doiRunSummaryText(outcome.runResult, inputs, std::uint64_t(retained)));
        accept();
        return;
    }
    // Finds the smallest and largest reference for the summary; references of 0.01, 0.001 and
    // 0.005 are shown as 0.001-0.01 S/m.
    double low = inputs.front().referenceConductivitySm;
    double high = low;
    for (const DoiInput& input : inputs) {
        low = std::min(low, input.referenceConductivitySm);
        high = std::max(high, input.referenceConductivitySm);
    }
    m_validation->setText(tr("Selected subprojects: %1\nReference conductivity range: %2-%3 S/m\nRetained model: %4\n%5")
                              .arg(inputs.size())
                              .arg(QString::number(low, 'g', 10), QString::number(high, 'g', 10),
                                   inputs[std::size_t(retained)].folder,
                                   exporting::doiMatchSummaryText(outcome.statistics)));
    // Needs at least one processed station and, in strict mode, no incompatible one. With 120
    // processed and 3 incompatible stations, strict validation leaves Run disabled while
    // non-strict enables it.
    m_validated = outcome.statistics.processedStations > 0 &&
                  !(options.strictValidation && outcome.statistics.incompatibleStations != 0);
    m_run->setEnabled(m_validated);
}

// Offers the configured folders that have no row yet, each once, then adds the chosen one and
// loads its arrays at once. This load bypasses m_pendingSubprojects, so no further folder follows
// it.
void CdiDialog::handleAddSubproject()
{
    QStringList candidates;
    for (const QString& entry : std::as_const(m_configuredSubprojects)) {
        const QString folder = cleanedFolder(entry);
        bool listed = false;
        for (int row = 0; row < m_table->rowCount() && !listed; ++row)
            listed = core::samePath(m_table->item(row, SubprojectColumn)->data(Qt::UserRole).toString(), folder);
        for (const QString& candidate : std::as_const(candidates))
            listed = listed || core::samePath(candidate, folder);
        if (!listed)
            candidates.append(folder);
    }
    if (candidates.isEmpty()) {
        QMessageBox::information(this, windowTitle(),
                                 tr("No more configured subprojects. Add folders through Project > Manage subprojects first."));
        return;
    }
    bool ok = false;
    const QString choice = QInputDialog::getItem(this, tr("Add DOI subproject"), tr("Subproject"), candidates, 0, false, &ok);
    if (!ok || choice.isEmpty())
        return;
    addInputRow(choice);
    markInputsChanged();
    startTask(false, choice);
}

void CdiDialog::handleRemoveSubproject()
{
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    auto* radio = qobject_cast<QRadioButton*>(m_table->cellWidget(row, RetainedColumn));
    // Read before removeRow(), which disposes of the cell's radio button.
    const bool wasChecked = radio && radio->isChecked();
    if (radio)
        m_retained->removeButton(radio);
    m_table->removeRow(row);
    // Passes the retained mark to the first remaining row, so removing the retained model does not
    // leave the group without a choice.
    if (wasChecked && m_table->rowCount() > 0)
        if (auto* first = qobject_cast<QRadioButton*>(m_table->cellWidget(0, RetainedColumn)))
            first->setChecked(true);
    markInputsChanged();
}

// Closes the dialog only when idle. Otherwise the first Cancel or Escape just asks the task to
// stop, and a second one, after the task has ended, closes the dialog.
void CdiDialog::reject()
{
    if (!m_busy) {
        QDialog::reject();
        return;
    }
    // A task is running: the queue stops and the task ends at its next check; the dialog stays.
    m_pendingSubprojects.clear();
    if (m_cancelFlag)
        m_cancelFlag->store(true);
}

}  // namespace ui
