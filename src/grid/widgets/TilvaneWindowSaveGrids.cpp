// "Save grids to…": the choice of grids, format, folder and reprojection, then the background
// check and export phases behind a progress window.

#include "grid/widgets/TilvaneWindow.h"

#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridSaveExport.h"
#include "import/EpsgCode.h"
#include "settings/AppSettings.h"
#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/EpsgSelectorWidget.h"
#include "ui/common/widgets/ExportCrsChooser.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/GridSelectionWidget.h"
#include "ui/common/widgets/InformationBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <gdal.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <memory>

namespace {

// Both folder pickers share these flags. DontResolveSymlinks keeps a chosen link as the path the
// user picked, so the files go to the path shown.
const QFileDialog::Options kFolderOptions = QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks;

// The EPSG code of a text when it imports and is projected.
std::optional<int> projectedEpsgCode(const QString& text)
{
    // Text that parses to 32633 (a UTM zone) is returned as 32633, while 4326 imports but is
    // geographic and gives nullopt. The test on code comes first because the import dereferences
    // it.
    const std::optional<int> code = qirdata::parseEpsgCode(text);
    OGRSpatialReference srs;
    if (!code || srs.importFromEPSG(*code) != OGRERR_NONE || !srs.IsProjected())
        return std::nullopt;
    return code;
}

// The user's answers, handed from the dialog or the docked prompts to the plan. The entries of
// selected are indexes into the record list, so they hold only while that list keeps its order.
// targetCrs is filled when reproject is set; sourceCrs may stay empty even then.
struct SaveChoices {
    QString folder;
    QString formatLabel;
    QList<int> selected;
    bool reproject = false;
    QString sourceCrs;
    QString targetCrs;
};

// The "Export grids as" dialog; false when cancelled.
bool askSaveChoices(QWidget* parent, const QList<grid::GridRecord>& records, const QString& defaultFolder,
                    SaveChoices* choices)
{
    // The dialog lives on the stack and owns its widgets through their parents. The lambdas below
    // capture locals by reference, which holds because exec() blocks inside this function.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("gridSaveDialog"));
    dialog.setWindowTitle(QStringLiteral("Export grids as"));
    dialog.setMinimumWidth(720);
    auto* layout = new QVBoxLayout(&dialog);

    auto* form = new QFormLayout;
    auto* format = new QComboBox(&dialog);
    format->setObjectName(QStringLiteral("gridSaveFormat"));
    for (const grid::GridSaveFormat& f : grid::gridSaveFormats(true))
        format->addItem(f.label);
    form->addRow(QStringLiteral("Output format:"), format);
    auto* folderRow = new QHBoxLayout;
    // The suggested folder is a "Grids" subfolder, so /data/survey gives /data/survey/Grids. It
    // need not exist yet, since saveGridsTo creates the target later.
    auto* folder = new QLineEdit(QDir::toNativeSeparators(QDir(defaultFolder).filePath(QStringLiteral("Grids"))), &dialog);
    folder->setObjectName(QStringLiteral("gridSaveOutputFolder"));
    auto* browse = new QPushButton(QStringLiteral("Browse..."), &dialog);
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(browse);
    form->addRow(QStringLiteral("Target folder:"), folderRow);
    layout->addLayout(form);

    auto* transform = new QCheckBox(QStringLiteral("Transform coordinates to another CRS"), &dialog);
    transform->setObjectName(QStringLiteral("gridSaveTransform"));
    layout->addWidget(transform);
    auto* crsPanel = new QWidget(&dialog);
    auto* crsLayout = new QVBoxLayout(crsPanel);
    crsLayout->setContentsMargins(0, 0, 0, 0);
    auto* crsForm = new QFormLayout;
    auto* sourceCrs = new ui::EpsgSelectorWidget(crsPanel);
    sourceCrs->setObjectName(QStringLiteral("gridSaveSourceCrs"));
    sourceCrs->setValue(settings::AppSettings::instance().coordinateReference());
    auto* targetCrs = new ui::EpsgSelectorWidget(crsPanel);
    targetCrs->setObjectName(QStringLiteral("gridSaveTargetCrs"));
    crsForm->addRow(QStringLiteral("Current CRS:"), sourceCrs);
    crsForm->addRow(QStringLiteral("New CRS:"), targetCrs);
    crsLayout->addLayout(crsForm);
    auto* crsNote = new QLabel(
        QStringLiteral("Each grid uses its stored source CRS; Current CRS is used only for grids without one. Both "
                       "CRSs must be projected. Export reprojects the raster using nearest-neighbour resampling; "
                       "dimensions and cell sizes may change. Loaded grids and project CRS are unchanged."),
        crsPanel);
    crsNote->setWordWrap(true);
    crsLayout->addWidget(crsNote);
    crsPanel->setVisible(false);
    layout->addWidget(crsPanel);
    // Hiding the panel does not clear its selectors. The accept handler reads them only while the
    // box is ticked, so leftover values have no effect.
    QObject::connect(transform, &QCheckBox::toggled, crsPanel, &QWidget::setVisible);

    auto* selectionNote = new QLabel(QStringLiteral("Select grids to export. Grids do not need to be shown; files are "
                                                    "processed one at a time without loading them into the display."),
                                     &dialog);
    selectionNote->setWordWrap(true);
    layout->addWidget(selectionNote);
    auto* selection = new ui::GridSelectionWidget(&dialog);
    QStringList available;
    QStringList shown;
    for (const grid::GridRecord& r : records) {
        available << r.path;
        if (r.visible)
            shown << r.path;
    }
    selection->setAvailableGrids(available, shown);
    layout->addWidget(selection, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // OK follows the selection. The direct call below sets the first state, because the signal
    // reports only later changes.
    const auto updateOk = [ok, selection] { ok->setEnabled(!selection->selectedGrids().isEmpty()); };
    updateOk();
    QObject::connect(selection, &ui::GridSelectionWidget::selectionChanged, ok, updateOk);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString typed = folder->text().trimmed();
        // Browsing starts at the typed folder only if it exists. With the suggested subfolder not
        // yet created, the picker opens at defaultFolder instead.
        const QString start = !typed.isEmpty() && QFileInfo(typed).isDir() ? typed : defaultFolder;
        const QString chosen = ui::filedialogs::getExistingDirectoryNative(
            &dialog, QStringLiteral("Save grids to folder"), start, kFolderOptions);
        if (!chosen.isEmpty())
            folder->setText(QDir::toNativeSeparators(chosen));
    });
    // The button is not wired straight to QDialog::accept, so a failed check returns here with the
    // dialog still open and the entries kept. Only the last line of this handler closes it as
    // accepted.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const QString title = QStringLiteral("Export grids");
        const QString folderText = folder->text().trimmed();
        if (folderText.isEmpty()) {
            QMessageBox::warning(&dialog, title, QStringLiteral("Select a target folder."));
            return;
        }
        const QStringList chosen = selection->selectedGrids();
        if (chosen.isEmpty()) {
            QMessageBox::warning(&dialog, title, QStringLiteral("Select at least one grid."));
            return;
        }
        choices->reproject = transform->isChecked();
        // Every attempt that gets this far starts from empty CRS values. A first attempt can store
        // a target and then fail on the current CRS; if the user then unticks the box, that old
        // target must not survive.
        choices->sourceCrs.clear();
        choices->targetCrs.clear();
        if (choices->reproject) {
            const std::optional<int> target = projectedEpsgCode(targetCrs->value());
            if (!target) {
                QMessageBox::warning(&dialog, title, QStringLiteral("Select a projected target EPSG CRS."));
                return;
            }
            choices->targetCrs = formatEpsgCode(*target);
            const QString current = sourceCrs->value();
            // A blank current CRS is accepted and leaves sourceCrs empty, but anything typed has
            // to pass the same projected test as the target.
            if (!current.trimmed().isEmpty()) {
                const std::optional<int> source = projectedEpsgCode(current);
                if (!source) {
                    QMessageBox::warning(&dialog, title,
                                         QStringLiteral("The current CRS must be a projected EPSG CRS."));
                    return;
                }
                choices->sourceCrs = formatEpsgCode(*source);
            }
        }
        choices->folder = QDir::cleanPath(QDir::fromNativeSeparators(folderText));
        // Grids come back from the selector as paths and are turned into record indexes by
        // comparing absolute paths. The loop runs over the records, so the result follows record
        // order, not click order, and two records with the same path are both taken.
        const QSet<QString> chosenSet(chosen.cbegin(), chosen.cend());
        choices->selected.clear();
        for (int i = 0; i < records.size(); ++i) {
            if (chosenSet.contains(QFileInfo(records[i].path).absoluteFilePath()))
                choices->selected << i;
        }
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // CRS choices are remembered only after the dialog is accepted, so cancelling leaves the
    // remembered values alone.
    if (choices->reproject) {
        rememberCoordinateReference(choices->targetCrs);
        if (!choices->sourceCrs.isEmpty())
            rememberCoordinateReference(choices->sourceCrs);
    }
    choices->formatLabel = format->currentText();
    return true;
}

// One background phase behind the progress window, the GUI thread turning its own loop.
void runPhase(QProgressDialog* progress, grid::GridSavePlan* plan, const QString& label,
              void (*phase)(grid::GridSavePlan&))
{
    // Runs on the GUI thread and reads what the worker stores in the plan. With 3 grids, an index
    // of 3 is clamped to 2 and shows "grid 3 of 3"; a total of 0 gives 0, where value() returns a
    // default record instead of reading out of range. The file name is the last arg, so a "%2"
    // inside it is not replaced.
    const auto refresh = [progress, plan, label] {
        const int i = std::max(0, std::min(plan->total() - 1, plan->currentIndex.load()));
        const QString what = plan->cancelled.load() ? QStringLiteral("Cancelling after current operation on") : label;
        progress->setLabelText(QStringLiteral("%1 grid %2 of %3: %4")
                                   .arg(what)
                                   .arg(i + 1)
                                   .arg(plan->total())
                                   .arg(QFileInfo(plan->snapshot.value(i).path).fileName()));
        progress->setValue(i);
    };
    // Resets the index left by an earlier phase. This has to happen before the worker starts, or
    // it would overwrite the worker's own progress.
    plan->currentIndex.store(0);
    refresh();
    progress->show();
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    // The worker sends no progress signals; the label and bar are polled 20 times a second.
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, progress, refresh);
    // The timer is the context object, so this connection ends with the phase and does not pile up
    // when a second phase runs on the same dialog. The handler that sets the cancelled flag was
    // connected earlier and runs first, so the label switches to "Cancelling" at once.
    QObject::connect(progress, &QProgressDialog::canceled, &timer, refresh);
    // The worker gets a bare pointer to the plan. That holds because runPhase does not return
    // until the worker has finished, and the caller owns the plan for longer.
    watcher.setFuture(QtConcurrent::run([plan, phase] { phase(*plan); }));
    timer.start();
    // The finished signal is delivered through this thread's event loop, so a worker that ends
    // between this test and exec() still makes the loop quit.
    if (!watcher.isFinished())
        loop.exec();
    watcher.waitForFinished();
    timer.stop();
    progress->hide();
}

}  // namespace

// Gathers choices, turns them into a GridSavePlan, then runs up to two background phases on it.
// Docked windows use a folder picker and a format list and export the visible grids; others use
// the full dialog, where hidden grids can be chosen too. The plan carries state between the
// phases, and each early return leaves before the export phase has written anything.
void TilvaneWindow::saveGridsTo()
{
    const QString title = QStringLiteral("Save grids");
    QList<int> visible;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].visible)
            visible << i;
    }
    const bool docked = m_options.embedded;
    // With no visible grids only the docked path stops, because it has no step for picking others.
    if (m_records.isEmpty() || (docked && visible.isEmpty())) {
        QMessageBox::information(this, title, QStringLiteral("No grids are available for export."));
        return;
    }
    const QString defaultFolder = exportStartFolder();

    SaveChoices choices;
    if (docked) {
        const QString folder = ui::filedialogs::getExistingDirectoryNative(this, QStringLiteral("Save grids to folder"),
                                                                           defaultFolder, kFolderOptions);
        if (folder.isEmpty())
            return;
        QStringList labels;
        for (const grid::GridSaveFormat& f : grid::gridSaveFormats(false))
            labels << f.label;
        bool ok = false;
        // The list is not editable, so the label is one of those offered and can be mapped back to
        // a format below.
        choices.formatLabel = QInputDialog::getItem(this, QStringLiteral("Output format"),
                                                    QStringLiteral("Choose output format"), labels, 0, false, &ok);
        if (!ok)
            return;
        choices.folder = folder;
        choices.selected = visible;
    } else if (!askSaveChoices(this, m_records, defaultFolder, &choices)) {
        return;
    }

    const grid::GridSaveFormat format = grid::gridSaveFormatForLabel(choices.formatLabel);
    auto plan = std::make_unique<grid::GridSavePlan>();
    plan->targetFolder = choices.folder;
    plan->suffix = format.suffix;
    plan->driver = format.driver;
    plan->reproject = choices.reproject;
    plan->sourceCrs = choices.sourceCrs;
    plan->targetCrs = choices.targetCrs;
    // The records are copied into the plan, so the worker does not touch m_records.
    for (int i : choices.selected)
        plan->snapshot << m_records[i];

    QStringList existing;
    // Preflight comes before the target folder is created, so a refusal or a declined overwrite
    // leaves no new folder behind. A non-empty refusal ends the export, while existing files only
    // lead to a question.
    const QString refusal = grid::gridSavePreflight(*plan, &existing);
    if (!refusal.isEmpty()) {
        QMessageBox::warning(this, title, refusal);
        return;
    }
    if (!existing.isEmpty()
        && QMessageBox::question(
               this, QStringLiteral("Overwrite files"),
               QStringLiteral("%1 output file(s) already exist in the destination folder. Overwrite them?")
                   .arg(existing.size()),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;

    QProgressDialog progress(this);
    progress.setObjectName(QStringLiteral("gridSaveProgress"));
    progress.setWindowTitle(QStringLiteral("Export grids"));
    progress.setCancelButtonText(QStringLiteral("Cancel"));
    progress.setRange(0, plan->total());
    progress.setWindowModality(Qt::ApplicationModal);
    // The dialog is shown and hidden by runPhase. Zero duration removes the built-in delay, and
    // turning off auto close and auto reset keeps the dialog from dismissing itself between or
    // during phases.
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    grid::GridSavePlan* shared = plan.get();
    // Cancelling only raises a flag; the running operation still has to end. QProgressDialog hides
    // itself when cancelled, so it is shown again for that wait, and without its button a second
    // press is impossible.
    const QMetaObject::Connection cancelHandler = connect(&progress, &QProgressDialog::canceled, this, [&progress, shared] {
        shared->cancelled.store(true);
        progress.setCancelButton(nullptr);
        progress.show();
    });

    // The check phase is needed only without reprojection, where the output CRS may still have to
    // be asked for. Its results, openable and needsCrs, decide what follows.
    if (!plan->reproject) {
        runPhase(&progress, shared, QStringLiteral("Checking"), &grid::runGridSaveCheck);
        if (plan->cancelled.load()) {
            // Closing a QProgressDialog emits canceled, so the handler is disconnected first;
            // otherwise it would run again and show the dialog anew.
            disconnect(cancelHandler);
            progress.close();
            ui::showInformationWithExplorerButton(this, title, QStringLiteral("Export cancelled. No grids were saved."),
                                                  QString());
            return;
        }
        if (plan->openable == 0) {
            disconnect(cancelHandler);
            QMessageBox::warning(this, title, QStringLiteral("None of the selected grids could be opened for export."));
            return;
        }
        if (plan->needsCrs) {
            const auto choice = ui::chooseExportCoordinateReference(
                this, QStringLiteral("Output projection"),
                settings::AppSettings::instance().coordinateReference().trimmed());
            if (!choice)
                return;
            // An EPSG choice must yield a WKT or the export stops. Local metres asks for a
            // reference without a code and carries on with an empty one if none comes back. Other
            // modes leave outputWkt as it was.
            if (choice->mode == ui::ExportCrsMode::Epsg) {
                QString ignored;
                const std::optional<QByteArray> wkt =
                    choice->epsgCode ? grid::exportReferenceWkt(*choice->epsgCode, &ignored) : std::nullopt;
                if (!wkt) {
                    QMessageBox::warning(this, title, QStringLiteral("Unable to use the selected output CRS."));
                    return;
                }
                plan->outputWkt = wkt->trimmed();
            } else if (choice->mode == ui::ExportCrsMode::LocalMetres) {
                QString ignored;
                plan->outputWkt = grid::exportReferenceWkt(std::nullopt, &ignored).value_or(QByteArray());
            }
        }
    }

    // Drivers can be looked up by name only once registered; repeating the registration does no
    // harm. "GEOSOFT" is not itself looked up: either of the two drivers named below is enough for
    // it.
    GDALAllRegister();
    const bool haveDriver = plan->driver == "GEOSOFT"
                                ? GDALGetDriverByName("GSBG") || GDALGetDriverByName("GS7BG")
                                : GDALGetDriverByName(plan->driver.constData()) != nullptr;
    if (!haveDriver) {
        QMessageBox::warning(this, title, QStringLiteral("Missing GDAL driver for the selected output format."));
        return;
    }
    // mkpath also succeeds when the folder already exists. Creating it this late means that the
    // cancels and failures above leave no empty folder.
    if (!QDir().mkpath(plan->targetFolder) || !QFileInfo(plan->targetFolder).isDir()) {
        QMessageBox::warning(this, title,
                             QStringLiteral("Unable to create the target folder:\n%1")
                                 .arg(QDir::toNativeSeparators(plan->targetFolder)));
        return;
    }

    // Reuses the dialog and the plan of the check phase. A cancel here does not return early: the
    // summary below is shown either way.
    runPhase(&progress, shared, plan->reproject ? QStringLiteral("Reprojecting") : QStringLiteral("Exporting"),
             &grid::runGridSaveExport);
    // Must precede close(), whose canceled signal would otherwise mark a completed export as
    // cancelled in the plan before the summary is made from it.
    disconnect(cancelHandler);
    progress.close();
    bool offerFolder = false;
    const QString summary = grid::gridSaveSummary(*plan, &offerFolder);
    ui::showInformationWithExplorerButton(this, title, summary, offerFolder ? plan->targetFolder : QString());
}
