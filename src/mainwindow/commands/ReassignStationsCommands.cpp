/*
 * Re-derives station values for the lines the user picks and carries the result through to the
 * project archive. handleReassignStations opens the dialog with stored or derived defaults, saves
 * the accepted choices as project settings and passes them to handleReassignStationAxis. That
 * method loads the needed lines, computes on a copy of the dataset, shows an assessment, and swaps
 * the copy into the model once Apply is pressed. Only then does it persist the data and restart,
 * or reload in the same window. The run pumps events while it works, so m_running blocks a second
 * run and a dataset revision number detects changes made meanwhile.
 */
#include "mainwindow/commands/ReassignStationsCommands.h"

#include "core/DataModel.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ReassignStationsDialog.h"
#include "mainwindow/commands/ReprocessPersist.h"
#include "processing/LineCatalog.h"
#include "settings/AppSettings.h"

#include <QAction>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>

namespace mainwindow {

namespace {

// The dialog's inputs are kept per project under these keys, except the along line start station,
// which goes through alongLineStartStation and setAlongLineStartStation on the settings object.
const QString kStationSourceKey = QStringLiteral("reprocessing/stationSource");
const QString kOriginEastKey = QStringLiteral("reprocessing/customAxisOriginEast");
const QString kOriginNorthKey = QStringLiteral("reprocessing/customAxisOriginNorth");
const QString kAzimuthKey = QStringLiteral("reprocessing/customAxisAzimuth");
const QString kLocalEastKey = QStringLiteral("reprocessing/customAxisLocalEast");
const QString kLocalNorthKey = QStringLiteral("reprocessing/customAxisLocalNorth");

// Returns NaN when the key is absent or its value does not convert to a number. Zero can't serve
// as that marker because 0 is a legitimate coordinate and azimuth, so callers test the result with
// std::isfinite.
double storedAxisNumber(settings::AppSettings& store, const QString& key)
{
    bool ok = false;
    const double value = store.io().value(settings::Scope::Project, key).toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

// A minimum duration of 0 shows the dialog at once instead of after Qt's default delay. With auto
// reset and auto close on, setting the value to the maximum hides the dialog and clears its
// cancelled flag, which is why the loops below stay one short of the maximum until they are
// finished.
void setupReassignProgress(QProgressDialog& progress)
{
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(true);
    progress.setAutoReset(true);
    progress.setValue(0);
}

}  // namespace

ReassignStationsCommands::ReassignStationsCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

QAction* ReassignStationsCommands::addEntry(QMenu* menu)
{
    QAction* action = m_registry.add(menu, tr("Reassign Stations..."), {}, Needs::Project | Needs::Lines,
                                     [this] { handleReassignStations(); });
    action->setObjectName(QStringLiteral("actionReassignStations"));
    return action;
}

void ReassignStationsCommands::inform(const QString& text)
{
    QMessageBox box(QMessageBox::Information, tr("Reassign Stations"), text, QMessageBox::Ok, m_context.dialogParent());
    m_context.runDialog(box);
}

// A missing model ends the command silently, while an empty dataset or an empty catalog is
// explained to the user. The dataset is copied here, so the dialog and its map picker work on
// their own data and not on the live model.
void ReassignStationsCommands::handleReassignStations()
{
    core::DataModel* model = m_context.dataModel();
    if (!model)
        return;
    core::ProjectDataset dataset = model->dataset();
    if (dataset.lines.isEmpty()) {
        inform(tr("No project data is loaded."));
        return;
    }
    const QList<processing::LineCatalogEntry> catalog = processing::collectLineCatalog(dataset);
    if (catalog.isEmpty()) {
        inform(tr("No lines are available for reassignment."));
        return;
    }
    const QStringList fields = stationAuxiliaryFieldNames(dataset);
    settings::AppSettings& store = m_context.settings();
    const int stored = store.io().value(settings::Scope::Project, kStationSourceKey, 0).toInt();
    // The setting is a plain integer, so a value outside 0 to 4 falls back to Easting instead of
    // being cast to an axis that does not exist. A stored 7, for instance, opens the dialog on
    // Easting.
    const StationAxis source = stored >= 0 && stored <= 4 ? StationAxis(stored) : StationAxis::Easting;
    const CustomStationAxisInput derived = derivedCustomStationAxis(dataset);
    // Each coordinate falls back on its own, so a project with only the origin stored still gets
    // derived local coordinates. An infinite stored value is rejected as well as a missing one.
    const auto storedOr = [&store](const QString& key, double fallback) {
        const double value = storedAxisNumber(store, key);
        return std::isfinite(value) ? value : fallback;
    };
    const double azimuth = storedAxisNumber(store, kAzimuthKey);
    // The braces fill CustomStationAxisInput by position, so this order has to match its fields.
    // The azimuth is folded by adding a turn first, because std::fmod keeps the sign of its first
    // argument: -90 becomes 270 and 360 becomes 0.
    const CustomStationAxisInput custom{storedOr(kOriginEastKey, derived.originEast),
                                        storedOr(kOriginNorthKey, derived.originNorth),
                                        std::isfinite(azimuth) ? std::fmod(azimuth + 360.0, 360.0) : derived.azimuthDegrees,
                                        storedOr(kLocalEastKey, derived.localEast),
                                        storedOr(kLocalNorthKey, derived.localNorth)};

    ReassignStationsDialog dialog(dataset, catalog, fields, source, store.alongLineStartStation(), custom,
                                  m_context.dialogParent());
    if (m_context.runDialog(dialog) != QDialog::Accepted)
        return;
    const QList<int> lines = dialog.chosenLines();
    const StationAxis chosen = dialog.source();
    const CustomStationAxisInput entered = dialog.customAxis();
    // Choices are saved as soon as the dialog is accepted, before any computing, so they are
    // remembered even if the run is cancelled later. The custom axis values are stored whichever
    // source was chosen; cancelling the dialog stores nothing.
    store.io().setValue(settings::Scope::Project, kStationSourceKey, int(chosen));
    store.setAlongLineStartStation(dialog.startStation());
    store.io().setValue(settings::Scope::Project, kOriginEastKey, entered.originEast);
    store.io().setValue(settings::Scope::Project, kOriginNorthKey, entered.originNorth);
    store.io().setValue(settings::Scope::Project, kAzimuthKey, std::fmod(entered.azimuthDegrees + 360.0, 360.0));
    store.io().setValue(settings::Scope::Project, kLocalEastKey, entered.localEast);
    store.io().setValue(settings::Scope::Project, kLocalNorthKey, entered.localNorth);
    // The auxiliary field and the custom axis are passed on only for the source that uses them;
    // other sources get an empty name and std::nullopt. The start station is passed in every case.
    handleReassignStationAxis(chosen, lines, chosen == StationAxis::AuxiliaryField ? dialog.auxField() : QString(),
                              chosen == StationAxis::CustomAxis ? std::optional(entered) : std::nullopt,
                              dialog.startStation());
}

// This method is public and repeats the model and selection checks, so it does not rely on the
// dialog having run. Up to the Apply step it changes only local copies of the dataset, apart from
// the lines it asks the context to load.
void ReassignStationsCommands::handleReassignStationAxis(StationAxis axis, const QList<int>& lines,
                                                         const QString& auxField,
                                                         const std::optional<CustomStationAxisInput>& custom,
                                                         double alongLineStart)
{
    core::DataModel* model = m_context.dataModel();
    if (m_running)
        return;
    if (!model || model->dataset().lines.isEmpty()) {
        inform(tr("No project data is loaded."));
        return;
    }
    if (lines.isEmpty()) {
        inform(tr("No lines were selected."));
        return;
    }
    m_running = true;
    // A shared_ptr runs its deleter even for a null pointer, so these two act as scope guards on
    // each return below. They are destroyed in reverse order: the taskbar progress is cleared
    // first, then m_running is released.
    const std::shared_ptr<void> running(nullptr, [this](void*) { m_running = false; });
    const std::shared_ptr<void> taskbar(nullptr, [this](void*) { m_context.clearTaskbarProgress(); });
    const int n = int(lines.size());
    StationAxisRequest request{axis, auxField, custom, alongLineStart};
    StationAxisTally tally;

    // The chosen lines not yet in memory are read on the line pool; one that cannot be read is
    // recorded for the next load, counted and left out.
    {
        QProgressDialog preparing(tr("Preparing lines for station reassignment…"), tr("Cancel"), 0, n,
                                  m_context.dialogParent());
        setupReassignProgress(preparing);
        m_context.setTaskbarProgress(0, n);
        const int paths = int(model->dataset().linePaths().size());
        // Indices outside the dataset's line paths and repeated ones are dropped before loading.
        // With 6 paths, the choice 4, 4, 9 leaves only 4. If nothing remains, the load is skipped
        // and counts as prepared.
        QList<int> wanted;
        for (int i : lines)
            if (i >= 0 && i < paths && !wanted.contains(i))
                wanted.append(i);
        int loaded = 0;
        int failed = 0;
        const bool prepared = wanted.isEmpty()
            || m_context.loadLinesSkippingFailures(
                   wanted,
                   [&](int done, int total) {
                       // Loader progress is rescaled to the n steps of the bar, in 64 bits so the
                       // product can't overflow: 2 of 4 loads with n = 10 gives 5. The dialog is
                       // held at n - 1, since reaching n would reset it and lose a pending cancel;
                       // the taskbar gets the unclamped value. Returning false asks the loader to
                       // stop.
                       const int value = total > 0 ? int(qint64(done) * n / total) : n;
                       preparing.setValue(std::min(value, n - 1));
                       m_context.setTaskbarProgress(value, n);
                       QCoreApplication::processEvents();
                       return !preparing.wasCanceled();
                   },
                   &loaded, &failed);
        if (!prepared || preparing.wasCanceled()) {
            preparing.reset();
            inform(tr("Station reassignment was cancelled."));
            return;
        }
        tally.hydratedLines = loaded;
        tally.failedLines = failed;
        preparing.setValue(n);
    }

    // The revision is read together with the copy, after loading, and is compared again when the
    // result is applied. working receives the new stations, while snapshot keeps the azimuths as
    // they were before the run.
    const quint64 revision = model->datasetRevision();
    core::ProjectDataset working = model->dataset();
    const core::ProjectDataset snapshot = working;
    QProgressDialog computing(tr("Reassigning station axis…"), tr("Cancel"), 0, n, m_context.dialogParent());
    setupReassignProgress(computing);
    m_context.setTaskbarProgress(0, n);
    if (axis == StationAxis::CustomAxis && !customStationAxisUsable(custom)) {
        computing.reset();
        m_context.warn(tr("Reassign Stations"), tr("Enter a valid custom origin and station increase azimuth."));
        return;
    }
    const auto cancelled = [&] {
        computing.reset();
        inform(tr("Station reassignment was cancelled."));
    };
    bool stop = false;
    const auto keepGoing = [&] {
        QCoreApplication::processEvents();
        return !computing.wasCanceled();
    };
    for (int k = 0; k < n && !stop; ++k) {
        const int i = lines.at(k);
        if (i >= 0 && i < working.lines.size()) {
            // Only the custom axis and along line distance sources hand the line's earlier azimuth
            // to the reassignment. The others pass NaN, meaning that there is no previous azimuth
            // to use.
            const bool keepAzimuth = axis == StationAxis::CustomAxis || axis == StationAxis::AlongLineDistance;
            const double previous = keepAzimuth && i < snapshot.lines.size() ? snapshot.lines.at(i).azimuthDegrees
                                                                             : std::numeric_limits<double>::quiet_NaN();
            if (!reassignLineStationAxis(working.lines[i], request, previous, tally, keepGoing)) {
                cancelled();
                return;
            }
        }
        // The last step repeats n - 1 for the same reason as during loading: with n = 3 the bar
        // shows 1, 2, 2. That keeps the cancelled flag readable just below, so a cancel pressed
        // during the final line still stops the run.
        computing.setValue(k + 1 < n ? k + 1 : n - 1);
        m_context.setTaskbarProgress(k + 1, n);
        QCoreApplication::processEvents();
        stop = computing.wasCanceled();
    }
    if (stop) {
        cancelled();
        return;
    }
    computing.reset();

    // A non-empty message means there is nothing to apply, so the run ends before the assessment
    // and the model stays as it was.
    if (const QString unchanged = stationAxisNoChangeMessage(request, tally); !unchanged.isEmpty()) {
        inform(unchanged);
        return;
    }
    QMessageBox assessment(QMessageBox::Question, tr("Reassignment assessment"), stationAxisAssessment(request, tally),
                           QMessageBox::NoButton, m_context.dialogParent());
    QPushButton* apply = assessment.addButton(tr("Apply"), QMessageBox::AcceptRole);
    assessment.addButton(QMessageBox::Cancel);
    assessment.setDefaultButton(apply);
    m_context.runDialog(assessment);
    // Comparing with the Apply button treats Cancel and closing the box alike. The computed copy
    // is then simply dropped.
    if (assessment.clickedButton() != apply) {
        m_context.showStatus(tr("Station reassignment cancelled."), 5000);
        return;
    }
    // Events were handled during computing and while the assessment was open, so the model may
    // have moved on. Passing the earlier revision keeps this result from overwriting newer data.
    // working is moved from here and must not be used afterwards.
    if (!model->replaceDatasetIfRevision(revision, std::move(working))) {
        m_context.warn(tr("Reassign Stations"),
                       tr("The project changed while %1 was running; nothing was changed.").arg(tr("Reassign Stations")));
        return;
    }
    perf::logEvent(QStringLiteral("reprocess.station.axis"),
                   QStringLiteral("axis=%1 stations=%2 lines=%3 skipped_invalid=%4 skipped_already=%5")
                       .arg(stationAxisKey(axis))
                       .arg(tally.updated)
                       .arg(tally.changedLines)
                       .arg(tally.skippedInvalid)
                       .arg(tally.skippedAlready));
    m_context.showStatus(tr("Applying reassignment changes..."), 5000);

    // A range of 0 to 0 gives a busy bar without a percentage. There is no cancel button because
    // the model already holds the new stations, and auto close is off so the dialog stays up until
    // it is hidden or destroyed.
    QProgressDialog applying(tr("Applying changes..."), QString(), 0, 0, m_context.dialogParent());
    applying.setCancelButton(nullptr);
    applying.setWindowModality(Qt::ApplicationModal);
    applying.setMinimumDuration(0);
    applying.setAutoClose(false);
    applying.setAutoReset(false);
    PersistRequest persist;
    persist.form = PersistForm::Stations;
    persist.title = tr("Reassign Stations");
    persist.summary = QStringLiteral("%1 stations on %2 lines using %3")
                          .arg(tally.updated)
                          .arg(tally.changedLines)
                          .arg(stationAxisDescription(request));
    // The %1 in this hint is deliberately still open when it is passed on; no argument is filled
    // in here.
    persist.unwrittenHint = tr("%1\n\nUse Export Project Archive to persist the updated stations.");
    if (!persistReprocessedDataset(m_context, applying, persist))
        return;
    applying.setLabelText(tr("Restarting to apply changes..."));
    QCoreApplication::processEvents();
    m_context.showStatus(tr("Restarting to apply changes..."), 3000);
    // When the restart goes ahead nothing more is done here. Otherwise the reload is queued with a
    // zero timer, so it starts after this method has returned and its guards have released
    // m_running and the taskbar. Using this as the context object drops the call if the command
    // object is destroyed first.
    if (m_context.restartForChangedFiles())
        return;
    applying.hide();
    // The rewritten archive is read back in this window instead.
    QTimer::singleShot(0, this, [this] { m_context.loadProjectData(); });
}

}  // namespace mainwindow
