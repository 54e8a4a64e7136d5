/*
 * Runs a batch of grid operations on the GUI thread from a modeless dialog: an optional multiband
 * split, an optional combine, then the ticked transforms in definition order. process() settles
 * all questions first, then hands the steps one by one to the window and stops at the first
 * failure. The work blocks inside process(), so breathe() pumps the event loop between stages;
 * that is how Cancel, closing and repaints get through. Those handlers do not stop anything
 * themselves: they set flags or hide the dialog, and process() reads that state at its next check.
 */
#include "grid/widgets/MultiTransformDialog.h"

#include "grid/widgets/GridToolPrompts.h"
#include "grid/widgets/TilvaneWindow.h"
#include "processing/GmtGridOperation.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace grid {

namespace {

// The hook lives in a function-local static, so it is built on first use and shared by the setter
// and runTransform(). While it is empty, transforms go to the window.
GridTransformRunner& runnerHook()
{
    static GridTransformRunner hook;
    return hook;
}

bool runTransform(TilvaneWindow& window, const GridTransformDefinition& d,
                  const std::function<void(const QString&)>& progress, const std::atomic_bool* cancel, bool beside,
                  QString* error)
{
    if (runnerHook())
        return runnerHook()(window, d, progress, cancel, beside, error);
    // The literal `false` is fixed for runs from this dialog and is not passed to the hook, so a
    // recording hook sees one argument less than the window does.
    return window.runGridTransform(d.label, d.operation, d.workFileName, d.tag, d.displayTag, d.description,
                                   d.createdMessage, progress, false, cancel, beside, error);
}

}  // namespace

// The hook stays set for the rest of the process; passing an empty function brings back the window
// call.
void setGridTransformRunnerForTests(GridTransformRunner runner)
{
    runnerHook() = std::move(runner);
}

// The list is built anew on each call, so the texts follow the translator installed at that
// moment. The rows are aggregate-initialised, so their values must keep the field order of
// GridTransformDefinition. `tag` is a fixed literal while `displayTag` is translated, and the %1
// in the last text is still open here.
QList<GridTransformDefinition> gridTransformDefinitions()
{
    // The lookup context is "TilvaneWindow", not this dialog's class, so translations of these
    // texts must be filed under that name.
    const auto tr = [](const char* text) { return QCoreApplication::translate("TilvaneWindow", text); };
    return {
        {tr("First vertical derivative (1VD)"), QStringLiteral("grdfft-vertical-derivative"),
         QStringLiteral("first_vertical_derivative.nc"), QStringLiteral("1VD"), tr("1VD"),
         tr("First vertical derivative created with GMT grdfft"), tr("Created temporary 1VD grid: %1")},
        {tr("Second vertical derivative (2VD)"), QStringLiteral("grdfft-second-vertical-derivative"),
         QStringLiteral("second_vertical_derivative.nc"), QStringLiteral("2VD"), tr("2VD"),
         tr("Second vertical derivative created with GMT grdfft (-D -D)"), tr("Created temporary 2VD grid: %1")},
        {tr("Total horizontal gradient (THG)"), QStringLiteral("grdmath-total-horizontal-gradient"),
         QStringLiteral("total_horizontal_gradient.nc"), QStringLiteral("THG"), tr("THG"),
         tr("Total horizontal gradient created with GMT grdmath (DDX/DDY magnitude)"),
         tr("Created temporary THG grid: %1")},
        {tr("Sobel edge magnitude"), QStringLiteral("custom-convolution-sobel"), QStringLiteral("sobel_edge_magnitude.nc"),
         QStringLiteral("Sobel"), tr("Sobel"), tr("Sobel edge magnitude created with custom 3x3 convolution"),
         tr("Created temporary Sobel grid: %1")},
        {tr("Scharr edge magnitude"), QStringLiteral("custom-convolution-scharr"),
         QStringLiteral("scharr_edge_magnitude.nc"), QStringLiteral("Scharr"), tr("Scharr"),
         tr("Scharr edge magnitude created with custom 3x3 convolution"), tr("Created temporary Scharr grid: %1")},
        {tr("Prewitt edge magnitude"), QStringLiteral("custom-convolution-prewitt"),
         QStringLiteral("prewitt_edge_magnitude.nc"), QStringLiteral("Prewitt"), tr("Prewitt"),
         tr("Prewitt edge magnitude created with custom 3x3 convolution"), tr("Created temporary Prewitt grid: %1")},
        {tr("Curvature"), QStringLiteral("grdmath-curvature"), QStringLiteral("curvature.nc"), QStringLiteral("Curv"),
         tr("Curvature"), tr("Curvature created with GMT grdmath (CURV)"), tr("Created temporary curvature grid: %1")},
    };
}

// Each list item carries its grid index in UserRole, so moving a row moves the index with it and
// the answer is read off top to bottom. Candidates 2, 5, 7 with the last one moved up once come
// back as 2, 7, 5. The candidates must be valid record indices, since they are used with at()
// without a check.
std::optional<QList<int>> askMultibandOrder(QWidget* parent, const TilvaneWindow& window, const QList<int>& candidates)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("MultibandOrderDialog"));
    dialog.setWindowTitle(QObject::tr("Specify Multiband order"));
    dialog.setMinimumWidth(480);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QObject::tr("Move selected grids to define output band order (top to bottom)."), &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    auto* list = new QListWidget(&dialog);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int index : candidates) {
        const TilvaneWindow::GridRecord& r = window.records().at(index);
        auto* item = new QListWidgetItem(r.name.trimmed().isEmpty() ? r.path : r.name, list);
        item->setData(Qt::UserRole, index);
    }
    // A current row from the start gives Up and Down something to act on at once.
    list->setCurrentRow(0);
    row->addWidget(list, 1);
    auto* buttons = new QVBoxLayout;
    auto* up = new QPushButton(QObject::tr("Up"), &dialog);
    auto* down = new QPushButton(QObject::tr("Down"), &dialog);
    buttons->addWidget(up);
    buttons->addWidget(down);
    buttons->addStretch(1);
    row->addLayout(buttons);
    layout->addLayout(row);
    // With no current row `from` is -1 and nothing moves. In a list of three, Down on the last row
    // gives `to` = 3, which equals count() and is refused as well.
    const auto move = [list](int step) {
        const int from = list->currentRow();
        const int to = from + step;
        if (from < 0 || to < 0 || to >= list->count())
            return;
        // takeItem() hands the item over without deleting it, and insertItem() gives it back to
        // the list. Inserting at `to` after the removal is right in both directions: moving row 1
        // down first shifts old row 2 to 1, so position 2 lies just behind it.
        QListWidgetItem* item = list->takeItem(from);
        list->insertItem(to, item);
        // The moved grid becomes current again, so repeated clicks keep moving the same one.
        list->setCurrentRow(to);
    };
    QObject::connect(up, &QPushButton::clicked, &dialog, [move] { move(-1); });
    QObject::connect(down, &QPushButton::clicked, &dialog, [move] { move(1); });
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QList<int> order;
    for (int i = 0; i < list->count(); ++i) {
        const int index = list->item(i)->data(Qt::UserRole).toInt();
        // exec() runs an event loop, so the record list can be shorter by now. Indices beyond its
        // end are dropped, which is why the caller counts the answer again.
        if (index >= 0 && index < window.records().size())
            order << index;
    }
    return order;
}

MultiTransformDialog::MultiTransformDialog(TilvaneWindow& window)
    : QDialog(&window), m_window(window), m_definitions(gridTransformDefinitions())
{
    setObjectName(QStringLiteral("MultiTransformDialog"));
    setWindowTitle(tr("Multi transform"));
    setModal(false);
    setMinimumWidth(760);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Select one or more transforms to run on the currently selected grid."), this));
    // Boxes are appended in definition order; process() uses a box's position as the index into
    // m_definitions, so the two lists must stay parallel.
    for (const GridTransformDefinition& d : m_definitions) {
        auto* box = new QCheckBox(d.label, this);
        m_boxes << box;
        layout->addWidget(box);
    }
    auto* output = new QGroupBox(tr("Output"), this);
    auto* outputLayout = new QHBoxLayout(output);
    outputLayout->setContentsMargins(8, 6, 8, 6);
    // Both radio buttons have the same parent, which makes them exclude each other without a
    // button group.
    m_memory = new QRadioButton(tr("In memory"), output);
    m_beside = new QRadioButton(tr("Write files beside source grid"), output);
    m_memory->setChecked(true);
    outputLayout->addWidget(m_memory);
    outputLayout->addWidget(m_beside);
    outputLayout->addStretch(1);
    layout->addWidget(output);
    auto* multiband = new QGroupBox(tr("Multiband"), this);
    auto* multibandLayout = new QVBoxLayout(multiband);
    multibandLayout->setContentsMargins(8, 6, 8, 6);
    m_split = new QCheckBox(tr("Split multiband"), multiband);
    m_split->setToolTip(tr("Create one grid per band from the currently selected multiband grid."));
    multibandLayout->addWidget(m_split);
    auto* combineRow = new QHBoxLayout;
    combineRow->setContentsMargins(0, 0, 0, 0);
    m_combine = new QCheckBox(tr("Combine multiband"), multiband);
    m_combine->setToolTip(tr("Combine currently selected grids into a new multiband raster."));
    m_order = new QCheckBox(tr("Specify order"), multiband);
    m_order->setToolTip(tr("Prompt to manually reorder selected grids before combining into multiband output."));
    m_order->setEnabled(false);
    combineRow->addWidget(m_combine);
    combineRow->addWidget(m_order);
    combineRow->addStretch(1);
    multibandLayout->addLayout(combineRow);
    layout->addWidget(multiband);
    m_progress = new QProgressBar(this);
    // A range of 0 to 0 would turn the bar into a busy indicator, so the idle bar gets a range of
    // one.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    m_status = new QLabel(this);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStatus(tr("Ready."));
    layout->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_process = new QPushButton(tr("Process"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(m_process);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    // Switching Combine off also clears the order box, so it cannot stay ticked while disabled.
    connect(m_combine, &QCheckBox::toggled, this, [this](bool on) {
        m_order->setEnabled(on);
        if (!on)
            m_order->setChecked(false);
    });
    connect(m_cancel, &QPushButton::clicked, this, &MultiTransformDialog::handleCancel);
    connect(m_process, &QPushButton::clicked, this, &MultiTransformDialog::process);
}

void MultiTransformDialog::setStatus(const QString& text)
{
    m_status->setText(text);
    m_status->setToolTip(text);
}

// Handles pending events, user input included, for at most about 10 ms. Button handlers and
// closeEvent() can therefore run inside this call, and callers must expect the flags and the
// window's grid list to differ afterwards.
void MultiTransformDialog::breathe()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The button has two roles: outside a run it closes the dialog, during a run it only leaves a
// request.
void MultiTransformDialog::handleCancel()
{
    if (!m_running) {
        reject();
        return;
    }
    // The flag is read between steps, and a running transform gets its address; that is why it is
    // atomic. Nothing is interrupted from here.
    m_cancelRequested = true;
    setStatus(tr("Cancel requested. Finishing current step..."));
}

void MultiTransformDialog::closeEvent(QCloseEvent* event)
{
    // Closing during a run hides the dialog; the run goes on and the dialog goes afterwards.
    if (m_running) {
        // process() is still on the stack and uses this object, so the event is refused. The
        // hidden state is also the note that process() reads at its end to finish the close.
        hide();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// m_cancel is not among these controls, because it has to stay clickable during a run. The order
// box comes back only if Combine is ticked.
void MultiTransformDialog::setControlsEnabled(bool enabled)
{
    m_process->setEnabled(enabled);
    m_memory->setEnabled(enabled);
    m_beside->setEnabled(enabled);
    m_split->setEnabled(enabled);
    m_combine->setEnabled(enabled);
    m_order->setEnabled(enabled && m_combine->isChecked());
    for (QCheckBox* box : m_boxes)
        box->setEnabled(enabled);
}

void MultiTransformDialog::reportFailure(const QString& message)
{
    // Set before the message is shown, so that process() skips its success text and this message
    // stays in the status line.
    m_failed = true;
    setStatus(message);
    gridToolMessage(this, QMessageBox::Warning, tr("Transform failed"), message);
}

// Each grid's share of the bar, so its stages move the bar while it runs.
constexpr int kStepsPerGrid = 4;

// With two steps completed and one stage done the bar stands at 2 * 4 + 1 = 9. The clamp stops at
// 3 stages, so the bar reaches 12 only once the third step has really completed.
void MultiTransformDialog::showProgress(int stagesDone)
{
    m_progress->setValue(m_completed * kStepsPerGrid + std::clamp(stagesDone, 0, kStepsPerGrid - 1));
}

bool MultiTransformDialog::runStep(const QString& name, const std::function<bool(QString*)>& step)
{
    // A cancelled step is skipped but reported as true, since it is no failure. A true result thus
    // does not prove that the step ran; process() checks the flag itself.
    if (m_cancelRequested)
        return true;
    // The name is filled in last, so a percent sign in it is not taken for a placeholder.
    setStatus(QStringLiteral("[%1/%2] %3").arg(m_completed + 1).arg(m_total).arg(name));
    showProgress(1);
    breathe();
    QString error;
    if (step(&error)) {
        // Counting comes first, so the bar lands on the start of the next share: after the first
        // step it shows 4.
        ++m_completed;
        showProgress(0);
        breathe();
        return true;
    }
    reportFailure(tr("Stopped: %1 failed. %2")
                      .arg(name, error.trimmed().isEmpty() ? tr("See transform log.") : error.trimmed()));
    return false;
}

void MultiTransformDialog::process()
{
    // The button is disabled during a run, but this method is public and pumps events, so a second
    // entry is turned away here.
    if (m_running)
        return;
    QList<int> checked;
    for (int i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes[i]->isChecked())
            checked << i;
    }
    const bool split = m_split->isChecked();
    const bool combine = m_combine->isChecked();
    const bool order = combine && m_order->isChecked();
    if (checked.isEmpty() && !split && !combine) {
        setStatus(tr("Select at least one transform or multiband operation."));
        return;
    }
    // Stays empty unless an order is asked for and given. The prompt comes before m_running is
    // set, so backing out of it leaves the dialog as it was.
    QList<int> bandOrder;
    if (order) {
        QList<int> candidates = m_window.selectedRecordIndices();
        // Candidates are offered in grid-list order, whatever order the window reports the
        // selection in.
        std::sort(candidates.begin(), candidates.end());
        // Fewer than two selected grids are replaced, not topped up: with one selected and three
        // visible, the prompt offers exactly the three visible ones.
        if (candidates.size() < 2) {
            candidates.clear();
            for (int i = 0; i < m_window.records().size(); ++i) {
                if (m_window.records()[i].visible)
                    candidates << i;
            }
        }
        if (candidates.size() < 2) {
            setStatus(tr("Select at least two grids to combine (or tick at least two as visible)."));
            return;
        }
        const std::optional<QList<int>> answer = askMultibandOrder(this, m_window, candidates);
        if (!answer) {
            setStatus(tr("Multiband ordering cancelled."));
            return;
        }
        if (answer->size() < 2) {
            setStatus(tr("Specify at least two grids for multiband combine."));
            return;
        }
        bandOrder = *answer;
    }

    // All run state is reset before the first step pumps events. The button text is set again
    // because an earlier run leaves it as "Close".
    m_running = true;
    m_cancel->setText(tr("Cancel"));
    m_cancelRequested = false;
    setControlsEnabled(false);
    // Split, combine and three ticked transforms make 5 steps, hence a bar from 0 to 20.
    m_total = (split ? 1 : 0) + int(checked.size()) + (combine ? 1 : 0);
    m_progress->setRange(0, std::max(1, m_total) * kStepsPerGrid);
    m_progress->setValue(0);
    m_completed = 0;
    m_failed = false;
    const bool beside = m_beside->isChecked();
    // The source is held by its record id: the list may change while the dialog stays usable.
    const int sourceIndex = m_window.currentIndex();
    // An id of -1 stands for no current grid; the loop below then leaves the window's current grid
    // alone.
    const int sourceId = sourceIndex >= 0 && sourceIndex < m_window.records().size()
                             ? m_window.records()[sourceIndex].recordId
                             : -1;
    QString logPath;
    // The log path is worked out now, while sourceIndex still belongs to the record. It stays
    // empty if the path is not an existing file, and the messages then do without it.
    if (sourceId >= 0) {
        const QFileInfo file(m_window.records()[sourceIndex].path);
        if (file.isFile())
            logPath = processing::gmt::transformLogPath(file.absoluteFilePath());
    }
    QPointer<MultiTransformDialog> self(this);
    bool go = true;
    if (split)
        go = runStep(tr("Split multiband"), [&](QString* error) { return m_window.splitMultibandGrid(beside, error); });
    if (go && combine) {
        go = runStep(tr("Combine multiband"), [&](QString* error) {
            // Null tells the window that no order was specified.
            return m_window.combineGridsToMultiband(beside, error, bandOrder.isEmpty() ? nullptr : &bandOrder, QString(),
                                                    false, std::nullopt, nullptr);
        });
    }
    for (int i : checked) {
        if (!go || m_cancelRequested || m_failed)
            break;
        const GridTransformDefinition& d = m_definitions[i];
        if (sourceId >= 0) {
            // The index is looked up again for each transform, since records can be added, moved
            // or removed between two of them.
            const int index = m_window.indexOfRecordId(sourceId);
            if (index < 0) {
                reportFailure(tr("Stopped: %1 failed. %2").arg(d.label, tr("The source grid was removed.")));
                break;
            }
            // The transform call takes no source argument, so the source is made current again in
            // case an earlier step or the user changed that.
            m_window.setCurrentGridIndex(index);
        }
        QString error;
        int stages = 0;
        const bool ok = runTransform(
            m_window, d,
            [this, &d, &stages](const QString& message) {
                setStatus(QStringLiteral("[%1/%2] %3: %4").arg(m_completed + 1).arg(m_total).arg(d.label, message));
                // The first message passes 0, the second 1, and from the fourth on the clamp holds
                // it at 3. In the second step the bar thus shows 4, 5, 6, 7, 7.
                showProgress(stages++);
                breathe();
            },
            &m_cancelRequested, beside, &error);
        if (ok) {
            ++m_completed;
            showProgress(0);
            breathe();
            continue;
        }
        // False after a cancel request counts as cancelled, not failed, and brings up no warning.
        // A transform that still succeeds after the request is counted, and the check at the top
        // of the loop ends the run.
        if (!m_cancelRequested) {
            QString detail = error.trimmed();
            if (detail.isEmpty())
                detail = logPath.isEmpty() ? tr("See transform log.")
                                           : tr("See transform log: %1").arg(QDir::toNativeSeparators(logPath));
            reportFailure(tr("Stopped: %1 failed. %2").arg(d.label, detail));
        }
        break;
    }
    m_running = false;
    setControlsEnabled(true);
    // Nothing is left to cancel: the button closes the dialog.
    m_cancel->setText(tr("Close"));
    // Cancelled takes precedence over the other outcomes; after a plain failure the text set by
    // reportFailure() is left standing.
    if (m_cancelRequested)
        setStatus(tr("Cancelled."));
    else if (!m_failed)
        setStatus(logPath.isEmpty() ? tr("Completed selected transforms.")
                                    : tr("Completed selected transforms. Log: %1").arg(QDir::toNativeSeparators(logPath)));
    // A close during the run only hid the dialog. reject() now emits finished, which ends the loop
    // in handleShowMultiTransformDialog().
    if (isHidden())
        reject();
}

}  // namespace grid

// Blocks its caller in a local event loop while the window stays usable, because the dialog is not
// modal. When process() itself ends the dialog, quit() merely marks the loop to end, so process()
// returns before the dialog is deleted.
void TilvaneWindow::handleShowMultiTransformDialog()
{
    auto* dialog = new grid::MultiTransformDialog(*this);
    QEventLoop loop;
    connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog->show();
    loop.exec();
    delete dialog;
}
