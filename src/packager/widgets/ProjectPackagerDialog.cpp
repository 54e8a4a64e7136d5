/*
 * Lets the user preview and then run one of two packaging jobs: copying linked files into the open
 * project, or exporting a portable ZIP. The mode and options are fed to the packager's inspect
 * functions, and the resulting plan is kept in m_plan (and m_archivePlan for ZIP) to fill the
 * table, the summary and the button state. package() runs that stored plan, not the widgets, so a
 * changed option has to pass through refreshPreview() first. The job runs on a pool thread while a
 * nested event loop keeps the window responsive; progress travels back as queued calls and
 * cancellation as a shared atomic flag. A successful copy stores its result and accepts the
 * dialog, whereas a ZIP export leaves it open.
 */
#include "packager/widgets/ProjectPackagerDialog.h"

#include "platform/DesktopLaunchers.h"
#include "settings/SettingsIO.h"
#include "ui/common/widgets/InformationBox.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cmath>
#include <memory>

namespace ui {

namespace {

// Holds one chooser for the whole process, shared by every dialog. It starts as an empty
// std::function, which browseZipFile() takes to mean the normal file dialog.
ProjectPackagerDialog::SaveFileChooser& saveFileChooser()
{
    static ProjectPackagerDialog::SaveFileChooser chooser;
    return chooser;
}

// Uses 1024-based units with two decimals in the default locale, so 1536 bytes reads as 1.50 KiB
// in English.
QString formattedSize(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}

}  // namespace

// Replaces the chooser for dialogs already open as well as later ones. Passing an empty function
// brings the file dialog back.
void ProjectPackagerDialog::setSaveFileChooser(SaveFileChooser chooser)
{
    saveFileChooser() = std::move(chooser);
}

// The settings object is held by reference, so it must outlive the dialog. Signals are connected
// only after the widgets have their starting values, so nothing triggers a preview while the form
// is half built.
ProjectPackagerDialog::ProjectPackagerDialog(settings::SettingsIO& settings, QStringList folders, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_folders(std::move(folders))
{
    setWindowTitle(tr("Project Packager"));
    setObjectName(QStringLiteral("projectPackagerDialog"));
    resize(1050, 620);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        tr("Review linked files and their sidecars. External files will be copied, not moved.\nCopy and restart updates "
           "the open project. ZIP export creates a portable copy, including project data and digitising CSVs, without "
           "changing the open project.\nUnavailable items will not be copied and their references will be removed from "
           "the packaged project. Bundled resources and online services are not copied."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_form = new QFormLayout;
    layout->addLayout(m_form);
    const QString folder = QDir::toNativeSeparators(m_settings.projectFolder());
    m_projectFolder = new QLineEdit(folder, this);
    m_projectFolder->setObjectName(QStringLiteral("packageProjectFolder"));
    m_projectFolder->setReadOnly(true);
    m_projectFolder->setFrame(false);
    m_projectFolder->setToolTip(folder);
    m_projectFolder->setCursorPosition(0);
    m_form->addRow(tr("Project folder:"), m_projectFolder);

    auto* modeRow = new QWidget(this);
    auto* modeLayout = new QHBoxLayout(modeRow);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    m_copyMode = new QRadioButton(tr("Copy linked files and restart"), modeRow);
    m_copyMode->setObjectName(QStringLiteral("packageCopyMode"));
    // Both radio buttons share modeRow as parent, which makes them exclusive: checking one
    // unchecks the other.
    m_copyMode->setChecked(true);
    m_zipMode = new QRadioButton(tr("Create portable ZIP archive"), modeRow);
    m_zipMode->setObjectName(QStringLiteral("packageZipMode"));
    modeLayout->addWidget(m_copyMode);
    modeLayout->addWidget(m_zipMode);
    modeLayout->addStretch();
    m_form->addRow(tr("Operation:"), modeRow);

    m_destination = new QLineEdit(QStringLiteral("External"), this);
    m_destination->setObjectName(QStringLiteral("packageDestination"));
    m_destination->setToolTip(tr("Choose a new folder inside the project."));
    m_form->addRow(tr("New folder:"), m_destination);

    m_zipRow = new QWidget(this);
    auto* zipLayout = new QHBoxLayout(m_zipRow);
    zipLayout->setContentsMargins(0, 0, 0, 0);
    // The name is worked out once, when the dialog opens; its time stamp does not move on while
    // the dialog stays open.
    m_zipFilename = new QLineEdit(QDir::toNativeSeparators(defaultZipPath()), m_zipRow);
    m_zipFilename->setObjectName(QStringLiteral("packageZipFilename"));
    auto* browse = new QPushButton(tr("Browse..."), m_zipRow);
    zipLayout->addWidget(m_zipFilename, 1);
    zipLayout->addWidget(browse);
    m_form->addRow(tr("ZIP filename:"), m_zipRow);

    m_subsampleRow = new QWidget(this);
    auto* subsampleLayout = new QHBoxLayout(m_subsampleRow);
    subsampleLayout->setContentsMargins(0, 0, 0, 0);
    m_includeSubprojects = new QCheckBox(tr("Include subprojects"), m_subsampleRow);
    m_includeSubprojects->setObjectName(QStringLiteral("packageIncludeSubprojects"));
    auto* subsampleLabel = new QLabel(tr("Sub-sample:"), m_subsampleRow);
    m_subsample = new QSpinBox(m_subsampleRow);
    m_subsample->setObjectName(QStringLiteral("packageStationSubsample"));
    // The lower bound matters: 1 means every station is kept, and subsampledZipPath() treats it as
    // the value that needs no tag.
    m_subsample->setRange(1, 100);
    m_subsample->setValue(1);
    m_subsample->setToolTip(tr("Keep the first station and then every Nth station. CDI, TEM and auxiliary station data "
                               "are retained together. Legacy raw CDI/TEM projects must use 1."));
    subsampleLabel->setBuddy(m_subsample);
    subsampleLayout->addWidget(m_includeSubprojects);
    subsampleLayout->addStretch();
    subsampleLayout->addWidget(subsampleLabel);
    subsampleLayout->addWidget(m_subsample);
    m_form->addRow(m_subsampleRow);

    m_includeAllFiles = new QCheckBox(tr("Include all files and folders in project"), this);
    m_includeAllFiles->setObjectName(QStringLiteral("packageIncludeAllFiles"));
    m_includeAllFiles->setToolTip(tr("Also include unused files in the project and any included subprojects. When "
                                     "unchecked, only used project data, digitising CSVs, settings and linked files with "
                                     "their sidecars are included."));
    m_form->addRow(m_includeAllFiles);

    m_files = new QTreeWidget(this);
    m_files->setObjectName(QStringLiteral("packageFiles"));
    m_files->setColumnCount(5);
    m_files->setHeaderLabels({tr("File"), tr("Size"), tr("Status"), tr("Destination"), tr("Used by")});
    m_files->setRootIsDecorated(false);
    m_files->setAlternatingRowColors(true);
    m_files->setWordWrap(false);
    m_files->setTextElideMode(Qt::ElideMiddle);
    m_files->setContextMenuPolicy(Qt::CustomContextMenu);
    m_files->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_files->header()->setStretchLastSection(true);
    // Widths cover the first four columns only; the fifth takes the remaining space through the
    // stretched last section.
    const int widths[] = {340, 100, 120, 230};
    for (int column = 0; column < 4; ++column)
        m_files->setColumnWidth(column, widths[column]);
    layout->addWidget(m_files, 1);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("packageSummary"));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_summary);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    auto* refresh = buttons->addButton(tr("Refresh"), QDialogButtonBox::ActionRole);
    m_packageButton = buttons->addButton(tr("Copy, Update && Restart"), QDialogButtonBox::ActionRole);
    m_packageButton->setObjectName(QStringLiteral("packageButton"));
    layout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, &ProjectPackagerDialog::browseZipFile);
    connect(m_files, &QTreeWidget::customContextMenuRequested, this, &ProjectPackagerDialog::showFileContextMenu);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(refresh, &QPushButton::clicked, this, &ProjectPackagerDialog::refreshPreview);
    connect(m_packageButton, &QPushButton::clicked, this, &ProjectPackagerDialog::package);
    // editingFinished fires on Enter or when the field loses focus, so the project is not
    // inspected again at every keystroke.
    connect(m_destination, &QLineEdit::editingFinished, this, &ProjectPackagerDialog::refreshPreview);
    // Listening to one button is enough: the pair is exclusive, so this one toggles on a switch in
    // either direction.
    connect(m_zipMode, &QRadioButton::toggled, this, &ProjectPackagerDialog::updateOperationMode);
    connect(m_includeSubprojects, &QCheckBox::toggled, this, &ProjectPackagerDialog::refreshPreview);
    connect(m_includeAllFiles, &QCheckBox::toggled, this, &ProjectPackagerDialog::refreshPreview);
    // The file name is updated along with the step, so going from 1 to 5 turns job.zip into
    // job-subsample-5.zip, and going back to 1 removes the tag.
    connect(m_subsample, &QSpinBox::valueChanged, this, [this](int value) {
        m_zipFilename->setText(QDir::toNativeSeparators(subsampledZipPath(m_zipFilename->text(), value)));
        refreshPreview();
    });
    // Has to come last, because it sets row visibility and runs the first preview, which reads
    // nearly all the widgets created above.
    updateOperationMode();
}

bool ProjectPackagerDialog::zipMode() const
{
    return m_zipMode->isChecked();
}

// Builds a path inside the project folder from the folder's own name and a stamp down to the
// minute. A folder named Survey gives Survey-, the stamp and .zip.
QString ProjectPackagerDialog::defaultZipPath() const
{
    const QString folder = m_settings.projectFolder();
    const QString stem = QDir(folder).filePath(QFileInfo(folder).fileName() + QLatin1Char('-')
                                               + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
    QString path = stem + QStringLiteral(".zip");
    // Two exports within the same minute would get the same name, so a counter is added: -2 for
    // the second, then -3, until a free name is found. The check holds only for this moment;
    // package() looks again before it writes.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1.zip").arg(n);
    return path;
}

// Makes the sub-sample tag in a ZIP name match the step, replacing an old tag instead of stacking
// a second one. With step 10, out/job-subsample-5-2.zip becomes out/job-subsample-10-2.zip; with
// step 1 it becomes out/job-2.zip. Applying the same step again changes nothing, which lets the
// spin box, the browse button and package() all call it freely.
QString ProjectPackagerDialog::subsampledZipPath(const QString& path, int step)
{
    // An empty field stays empty; otherwise the steps below would turn it into a file named just
    // .zip.
    if (path.trimmed().isEmpty())
        return path;
    // The name is split at its last dot, so job.v2.zip has the base job.v2 and the tag goes in
    // front of .zip.
    const QFileInfo info(QDir::fromNativeSeparators(path));
    QString base = info.completeBaseName();
    // Anchored to the end, so similar text in the middle of a name is left alone. The optional
    // group catches a trailing number such as -2.
    static const QRegularExpression tagPattern(QStringLiteral("-subsample-\\d+(-\\d+)?$"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString kept;
    const QRegularExpressionMatch match = tagPattern.match(base);
    if (match.hasMatch()) {
        kept = match.captured(1);
        // Cuts the tag together with the trailing number, which was saved in kept and is put back
        // after the new tag.
        base.truncate(match.capturedStart());
    }
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("zip") : info.suffix();
    const QString tag = step == 1 ? QString() : QStringLiteral("-subsample-%1").arg(step);
    // cleanPath drops the leading ./ that a bare file name would otherwise gain, since its
    // directory part is a single dot.
    return QDir::cleanPath(QDir(info.path()).filePath(base + tag + kept + QLatin1Char('.') + suffix));
}

// Shows only the rows that apply to the chosen mode. setRowVisible hides a field together with its
// label, so no orphaned label remains. The preview is rebuilt because the two modes come from
// different inspect calls.
void ProjectPackagerDialog::updateOperationMode()
{
    const bool zip = zipMode();
    m_form->setRowVisible(m_destination, !zip);
    m_form->setRowVisible(m_zipRow, zip);
    m_form->setRowVisible(m_subsampleRow, zip);
    m_form->setRowVisible(m_includeAllFiles, zip);
    m_packageButton->setText(zip ? tr("Create ZIP Archive...") : tr("Copy, Update && Restart"));
    refreshPreview();
}

// Inspects the project again with the current options and redraws everything that depends on the
// plan. It is also called after a failed run and after a ZIP export, since the files on disk may
// have changed.
void ProjectPackagerDialog::refreshPreview()
{
    const bool zip = zipMode();
    if (zip) {
        m_archivePlan = packager::inspectArchive(m_settings, m_folders, m_includeSubprojects->isChecked(),
                                                 m_includeAllFiles->isChecked(), m_subsample->value());
        // The plan inside the archive plan is copied to m_plan so that the code below, and
        // package(), can read the counts from one place in both modes.
        m_plan = m_archivePlan.plan;
    } else {
        m_plan = packager::inspect(m_settings, m_folders, m_destination->text());
    }
    const QLocale locale;
    m_files->clear();
    for (const packager::Group& group : m_plan.groups) {
        auto* item = new QTreeWidgetItem(m_files);
        QString name = QFileInfo(group.path).fileName();
        // A group's indices include the main file itself, so three indices are shown as 2
        // sidecars.
        if (group.indices.size() >= 2)
            name += tr(" (%1 sidecars)").arg(group.indices.size() - 1);
        QStringList paths;
        for (int index : group.indices)
            paths << QDir::toNativeSeparators(m_plan.entries[index].path);
        item->setText(0, name);
        item->setToolTip(0, paths.join(QLatin1Char('\n')));
        // Column 0 shows only the file name, so the full path is stored here for the context menu.
        item->setData(0, Qt::UserRole, group.path);
        item->setText(1, formattedSize(group.total));
        item->setToolTip(1, tr("%1 bytes, including all sidecars").arg(locale.toString(group.total)));
        QString status;
        QString destination;
        // Notes are tested first: a group that has any is shown as unavailable even if it is
        // external or a ZIP is being made. The notes themselves become the status tooltip.
        if (!group.notes.isEmpty()) {
            status = tr("Unavailable");
            destination = tr("Not copied");
        } else if (zip || group.external) {
            status = tr("Ready to copy");
            destination = QDir::toNativeSeparators(QDir(m_plan.projectFolder).relativeFilePath(group.destination));
        } else {
            status = tr("In project");
            destination = tr("Unchanged");
        }
        item->setText(2, status);
        item->setToolTip(2, group.notes);
        item->setText(3, destination);
        item->setToolTip(3, QDir::toNativeSeparators(group.destination));
        item->setText(4, group.labels.join(QStringLiteral(", ")));
        item->setToolTip(4, item->text(4));
    }

    QString text;
    if (zip) {
        // One folderMap entry is left out of the subproject count, so a map of three folders is
        // reported as 2.
        text = tr("%1 files including sidecars (%2 source bytes before sub-sampling); %3 subproject folders.\nProject "
                  "data, digitising CSVs and linked files are included. References in the archive use relative paths. "
                  "The open project is not changed or restarted.\n%4\n%5\nExisting ZIP files, packager backups and "
                  "temporary packaging folders are excluded unless a ZIP is a linked input. Unchecked subprojects and "
                  "their project-list entries are excluded.")
                   .arg(m_plan.filesToCopy)
                   .arg(formattedSize(m_plan.bytesToCopy))
                   .arg(m_archivePlan.folderMap.size() - 1)
                   .arg(m_includeAllFiles->isChecked() ? tr("Unused files in included project folders are also included.")
                                                       : tr("Only used project files are included; unused files are excluded."))
                   .arg(m_subsample->value() == 1
                            ? tr("Every station is retained.")
                            : tr("Keep one out of every %1 stations, beginning with the first; CDI, TEM and auxiliary "
                                 "data stay aligned.")
                                  .arg(m_subsample->value()));
    } else {
        text = tr("%1 linked items; %2 external files including sidecars to copy (%3).\nChanged INI, drilling settings and "
                  "local dataset headers are backed up before references are updated. Original external files are retained.")
                   .arg(m_plan.groups.size())
                   .arg(m_plan.filesToCopy)
                   .arg(formattedSize(m_plan.bytesToCopy));
    }
    if (!m_plan.errors.isEmpty()) {
        // Only the first five errors go into the label to keep it short; with seven, a line says
        // that 2 more exist. The summary's tooltip holds the full list.
        text += QStringLiteral("\n\n") + m_plan.errors.mid(0, 5).join(QLatin1Char('\n'));
        if (m_plan.errors.size() > 5)
            text += QLatin1Char('\n') + tr("%1 more errors; see the file status tooltips.").arg(m_plan.errors.size() - 5);
    }
    // Unavailable items take precedence over the message that nothing needs packaging, because
    // removing their references is work in itself.
    if (m_plan.unavailableGroups > 0)
        text += QLatin1Char('\n')
            + tr("%1 unavailable items will not be copied and their references will be removed.").arg(m_plan.unavailableGroups);
    else if (!zip && m_plan.filesToCopy == 0 && m_plan.errors.isEmpty())
        text += QLatin1Char('\n') + tr("No external files need packaging.");
    m_summary->setText(text);
    m_summary->setToolTip(m_plan.errors.join(QLatin1Char('\n')));
    // Any error blocks packaging. Without errors there must be something to do: files to copy, or
    // unavailable items whose references have to go. package() checks this state again.
    m_packageButton->setEnabled(m_plan.errors.isEmpty() && (m_plan.filesToCopy > 0 || m_plan.unavailableGroups > 0));
}

// Needs no new preview, since the ZIP name is not an input to the inspection.
void ProjectPackagerDialog::browseZipFile()
{
    // The dialog's own overwrite question is switched off because the name may still gain or lose
    // a tag below; package() asks about the final path instead.
    QString chosen = saveFileChooser()
        ? saveFileChooser()(this, m_zipFilename->text())
        : QFileDialog::getSaveFileName(this, tr("Project ZIP archive"), m_zipFilename->text(), tr("ZIP archives (*.zip)"),
                                       nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return;
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".zip");
    m_zipFilename->setText(QDir::toNativeSeparators(subsampledZipPath(chosen, m_subsample->value())));
}

// The position is relative to the tree's viewport, as itemAt() expects. It must therefore be
// mapped through viewport() too, or the menu would be offset by the header's height.
void ProjectPackagerDialog::showFileContextMenu(const QPoint& position)
{
    QTreeWidgetItem* item = m_files->itemAt(position);
    if (!item)
        return;
    m_files->setCurrentItem(item);
    // Copied out before the menu opens, because exec() runs an event loop and a refresh there
    // would delete the item.
    const QString path = item->data(0, Qt::UserRole).toString();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("packageFileContextMenu"));
    QAction* show = menu.addAction(tr("Show in explorer"));
    show->setEnabled(QFileInfo::exists(path));
    show->setData(path);
    // exec() returns null when the menu is dismissed, so the warning appears only if the action
    // was chosen and then failed.
    if (menu.exec(m_files->viewport()->mapToGlobal(position)) == show && !showInExplorer(path))
        QMessageBox::warning(this, tr("Show in explorer"),
                             tr("Could not show %1 in Explorer.").arg(QDir::toNativeSeparators(path)));
}

// Settles the target, asks for confirmation, runs the job on a pool thread and waits for it in a
// nested event loop. The stored plan from the last refreshPreview() is what gets run.
void ProjectPackagerDialog::package()
{
    // The question and the wait turn the event loop: a second click must not start a second run.
    if (!m_packageButton->isEnabled() || m_running)
        return;
    m_running = true;
    // Clears the flag on every way out, including a refused target, a declined question and an
    // error.
    const auto finished = qScopeGuard([this] { m_running = false; });
    const bool zip = zipMode();
    // The name can be edited by hand without any signal handler, so the tag is matched to the step
    // once more here.
    if (zip)
        m_zipFilename->setText(QDir::toNativeSeparators(subsampledZipPath(m_zipFilename->text(), m_subsample->value())));
    QString zipPath = QDir::fromNativeSeparators(m_zipFilename->text().trimmed());
    // A relative name is resolved against the project folder, not the process's working directory.
    if (QDir::isRelativePath(zipPath))
        zipPath = QDir::cleanPath(QDir(m_plan.projectFolder).absoluteFilePath(zipPath));

    QString question;
    if (zip) {
        // Refused before the question: no other file replaces a FIFO, device or socket.
        if (const QString refusal = packager::zipTargetRefusal(zipPath); !refusal.isEmpty()) {
            QMessageBox::warning(this, tr("Packaging did not complete"), refusal);
            return;
        }
        // Taken from the plan that will be run, so the question describes the actual job.
        const int step = m_archivePlan.subsample;
        // The last placeholder stays empty unless the target exists; this is the only place where
        // replacing a ZIP is confirmed.
        question = tr("Create a portable ZIP archive of %1 files (%2 source bytes before sub-sampling)?\n\n%3\n\n%6 %4 "
                      "subproject folders are included. %5 unavailable items will be omitted and their references "
                      "removed only in the archive.\nThe open project is unchanged.%7")
                       .arg(m_plan.filesToCopy)
                       .arg(formattedSize(m_plan.bytesToCopy))
                       .arg(QDir::toNativeSeparators(zipPath))
                       .arg(m_archivePlan.folderMap.size() - 1)
                       .arg(m_plan.unavailableGroups)
                       .arg(step == 1 ? tr("Every station is retained.")
                                      : tr("Sub-sample: keep one out of every %1 stations, beginning with the first.").arg(step))
                       .arg(QFileInfo::exists(zipPath) ? tr("\n\nReplace the existing ZIP file?") : QString());
    } else {
        question = tr("Copy %1 external files (%2) into:\n%3\n\n%4 unavailable items will not be copied and their project "
                      "references will be removed.\n\nBack up settings, update file references and restart Tessaron?")
                       .arg(m_plan.filesToCopy)
                       .arg(formattedSize(m_plan.bytesToCopy))
                       .arg(QDir::toNativeSeparators(m_plan.destination))
                       .arg(m_plan.unavailableGroups);
    }
    if (QMessageBox::question(this, tr("Package project"), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;

    auto* progressWindow = new QProgressDialog(zip ? tr("Creating ZIP archive...") : tr("Copying linked files..."),
                                               tr("Cancel"), 0, 1000, this);
    progressWindow->setObjectName(QStringLiteral("packageProgress"));
    auto* details = new QLabel(progressWindow);
    details->setObjectName(QStringLiteral("packageProgressDetails"));
    // Plain text keeps file names that contain markup characters from being rendered as rich text.
    details->setTextFormat(Qt::PlainText);
    details->setWordWrap(true);
    details->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A fixed width gives the wrapped text a known line length, from which the callback computes
    // the label's height.
    details->setFixedWidth(580);
    progressWindow->setLabel(details);
    details->setText(progressWindow->labelText());
    progressWindow->setFixedWidth(620);
    // Passes on this dialog's own setting, so a dialog that is kept off screen does not bring up a
    // visible progress window.
    progressWindow->setAttribute(Qt::WA_DontShowOnScreen, testAttribute(Qt::WA_DontShowOnScreen));
    progressWindow->setWindowTitle(tr("Project Packager"));
    progressWindow->setWindowModality(Qt::ApplicationModal);
    progressWindow->setMinimumDuration(0);
    // Reaching 1000 does not mean the job has ended: the callback also reports 1000 when no total
    // is known. With auto close and auto reset left on, the window would vanish at that point.
    progressWindow->setAutoClose(false);
    progressWindow->setAutoReset(false);
    // Written by the GUI thread and read by the worker, hence atomic. It is shared because both
    // the signal handler and the callback copies hold it.
    auto cancelled = std::make_shared<std::atomic_int>(0);
    connect(progressWindow, &QProgressDialog::canceled, this, [cancelled] { cancelled->store(1); });
    progressWindow->show();

    // These pointers turn null when the widgets are destroyed, so a queued update can tell whether
    // there is still something to draw on.
    const QPointer<QProgressDialog> window(progressWindow);
    const QPointer<QLabel> label(details);
    // Starts at -1, which is no possible value, so that the first report gets through even when it
    // is 0.
    auto last = std::make_shared<std::atomic_int>(-1);
    // Called on the worker thread, so it must not touch widgets directly. It returns true to go on
    // and false once the user has cancelled.
    packager::ProgressCallback callback = [=](qint64 done, qint64 total, const QString& file) {
        int value = 1000;
        // One of three bytes done gives 333.33, cut to 333. Working in double avoids overflowing
        // the 64-bit product for huge totals, and the clamp covers a done count beyond the total.
        if (total >= 1)
            value = int(std::clamp(std::trunc(double(done) * 1000.0 / double(total)), 0.0, 1000.0));
        // Reports that do not move the bar are dropped, which keeps many small steps from flooding
        // the GUI queue. The cancel state is still returned.
        if (value == last->load())
            return cancelled->load() == 0;
        last->store(value);
        // Queues the update on the window's own thread, where widgets may be used; the worker does
        // not wait for it.
        QMetaObject::invokeMethod(
            progressWindow,
            [window, label, value, file, zip] {
                if (!window || !label)
                    return;
                // An empty file name marks a phase that is not copying a single file: preparation
                // for a ZIP, or the update of references for an in-place run.
                const QString text = !file.isEmpty() ? tr("Copying %1").arg(QDir::toNativeSeparators(file))
                    : zip                            ? tr("Preparing portable project...")
                                                     : tr("Backing up and updating references...");
                // From here on the copy cannot be cancelled; setValue below turns the event loop.
                if (!zip && file.isEmpty())
                    window->setCancelButton(nullptr);
                label->setText(text);
                // The height depends on the wrapped text, so it is computed after the text is set
                // and before the window is resized.
                label->setFixedHeight(label->heightForWidth(label->width()));
                window->setLabelText(text);
                window->adjustSize();
                // Kept last, because events handled inside it could destroy the window and nothing
                // after it uses the pointers.
                window->setValue(value);
            },
            Qt::QueuedConnection);
        return cancelled->load() == 0;
    };
    // The worker gets its own copies, so a preview refreshed while the event loop runs cannot
    // alter the plan under it.
    const packager::Plan plan = m_plan;
    const packager::ArchivePlan archive = m_archivePlan;
    QFutureWatcher<packager::Result> watcher;
    QEventLoop loop;
    // Connected before the future is set, so that the finished signal of a very short job is not
    // missed.
    connect(&watcher, &QFutureWatcher<packager::Result>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([plan, archive, zip, zipPath, callback] {
        return zip ? packager::exportZip(archive, zipPath, callback) : packager::packageInPlace(plan, callback);
    }));
    if (!watcher.isFinished())
        loop.exec();
    // The loop can also end early, for example when the application quits. The job is then told to
    // stop and waited for, so that the result below is valid and no worker is left running.
    if (!watcher.isFinished()) {
        cancelled->store(1);
        watcher.waitForFinished();
    }
    const packager::Result result = watcher.result();
    // Deleted only after the worker has ended, since the callback uses the raw pointer as its
    // target. Updates still queued for the window are discarded with it.
    delete progressWindow;

    if (!result.error.isEmpty()) {
        QMessageBox::warning(this, tr("Packaging did not complete"), result.error);
        // The dialog stays open after a failure, and the new preview shows what is on disk now,
        // ready for another try.
        refreshPreview();
        return;
    }
    if (zip) {
        showInformationWithExplorerButton(
            this, tr("Project ZIP archive"),
            tr("Archive created:\n%1\n\nThe open project is unchanged.").arg(QDir::toNativeSeparators(zipPath)), zipPath);
        refreshPreview();
        return;
    }
    // Only a successful in-place run gets here. The result is stored before accept() so that the
    // caller can read packageResult() once the dialog has closed.
    m_result = result;
    accept();
}

}  // namespace ui
