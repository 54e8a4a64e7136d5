/*
 * Reads the CSV files the user picks, recomputes their stations against the loaded lines' geometry
 * and writes back those whose contents changed. One handler does it all on the calling thread, in
 * a fixed order: checks, pending edits flushed, lines loaded, geometry rebuilt, then the files one
 * by one. Trouble with a single file becomes an entry in the final report and the loop goes on,
 * while trouble before the loop ends the run. A run that updated stations finishes with a restart,
 * or with a reload of the project when the restart does not go ahead.
 */
#include "mainwindow/commands/UpdateDigitisingCommands.h"

#include "core/DataModel.h"
#include "core/Paths.h"
#include "mainwindow/DigitisingStations.h"
#include "mainwindow/LineGeometry.h"
#include "mainwindow/commands/AllLinesLoad.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ShellNeighbours.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include "platform/SafeWrite.h"
#include <QTimer>

namespace mainwindow {

UpdateDigitisingCommands::UpdateDigitisingCommands(CommandContext& context, CommandRegistry& registry,
                                                   QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void UpdateDigitisingCommands::addEntry(QMenu* processing)
{
    m_registry.add(processing, tr("Update Digitising..."), {}, Needs::Project | Needs::Idle, [this] { handleUpdateDigitising(); })
        ->setObjectName(QStringLiteral("actionUpdateDigitising"));
}

void UpdateDigitisingCommands::handleUpdateDigitising()
{
    const QString title = tr("Update Digitising");
    core::DataModel* model = m_context.dataModel();
    if (!model)
        return;
    if (model->dataset().lines.isEmpty()) {
        QMessageBox::information(m_context.dialogParent(), title, tr("No project data is loaded."));
        return;
    }
    const QString projectFolder = m_context.projectFolder();
    const QStringList files = QFileDialog::getOpenFileNames(
        m_context.dialogParent(), tr("Select digitising CSV files"),
        projectFolder.trimmed().isEmpty() ? QDir::currentPath() : projectFolder,
        tr("Digitising CSV files (*.csv);;All files (*.*)"));
    if (files.isEmpty())
        return;
    // A FIFO or device chosen would block the read on this thread: refused at once, by name.
    QStringList refused;
    // The whole choice is checked before the warning, so one message names every refused file; a
    // single refusal stops the run.
    for (const QString& path : files) {
        if (const QString refusal = core::projectFileRefusalText(path); !refusal.isEmpty())
            refused << refusal;
    }
    if (!refused.isEmpty()) {
        m_context.warn(title, refused.join(u'\n'));
        return;
    }

    // Surfaces edited in memory go to their files first: the run reads current files, and nothing
    // held in memory writes over the corrected ones when the program restarts.
    QString error;
    if (!m_context.digitising().flushAll(&error)) {
        m_context.warn(title, error);
        return;
    }
    if (loadEveryLine(m_context, title, tr("Loading lines..."), false) != AllLinesLoad::Loaded)
        return;

    // Rebuilt after the lines are loaded; taken earlier, the index could miss lines not yet read.
    const LineGeometryIndex& geometry = m_context.rebuiltLineGeometry();
    if (geometry.isEmpty()) {
        m_context.warn(title, tr("No line geometry is available for station lookup."));
        return;
    }
    const core::ProjectDataset& dataset = model->dataset();
    QHash<QString, QString> namesByPath;
    const QStringList paths = dataset.linePaths();
    // Paths and lines are matched by position, so the loop stops at the shorter list. With 5 paths
    // and 4 lines the fifth path gets no name, and the lookup below answers it with an empty
    // string.
    for (int i = 0; i < paths.size() && i < dataset.lines.size(); ++i)
        namesByPath.insert(paths.at(i), dataset.lines.at(i).name);
    // The lambda holds namesByPath by reference, so the hash has to outlive the lookup; it is
    // declared first and so destroyed last.
    const DigitisingLineLookup lookup(geometry, [&namesByPath](const QString& path) { return namesByPath.value(path); });

    QProgressDialog progress(tr("Updating digitising stations..."), tr("Cancel"), 0, int(files.size()),
                             m_context.dialogParent());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(true);
    progress.setAutoReset(true);
    DigitisingUpdateCounts counts;
    QStringList issues;
    bool cancelled = false;
    for (int i = 0; i < files.size(); ++i) {
        const QString& path = files.at(i);
        const QString name = QFileInfo(path).fileName();
        // Set before the file is worked on: with 3 files the bar goes through 0, 1 and 2, and is
        // set to 3 after the loop.
        progress.setValue(i);
        progress.setLabelText(tr("Updating %1...").arg(name));
        // Lets a click on Cancel arrive while this loop holds the thread. Cancelling takes effect
        // between files, so files already written stay written.
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) {
            cancelled = true;
            break;
        }
        // Checked again right before the open: the name may have changed since it was chosen.
        QFile file(path);
        if (const QString refusal = core::projectFileRefusalText(path); !refusal.isEmpty()) {
            issues << refusal;
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            issues << QStringLiteral("%1: failed to read file: %2").arg(name, file.errorString());
            continue;
        }
        const QByteArray bytes = file.readAll();
        file.close();
        QByteArray updated;
        // Inside this switch, continue moves on to the next file, while the break of Changed
        // leaves the switch and goes on to the write.
        switch (updateDigitisingStations(bytes, path, lookup, counts, &updated)) {
        case DigitisingFileOutcome::NoHeader:
            issues << QStringLiteral("%1: no CSV header found").arg(name);
            continue;
        case DigitisingFileOutcome::MissingColumns:
            issues << QStringLiteral("%1: missing Line/Station/East/North columns").arg(name);
            continue;
        case DigitisingFileOutcome::Unchanged:
            continue;
        case DigitisingFileOutcome::Changed:
            break;
        }
        // Written whole or not at all: a failure keeps the old contents.
        platform::SafeFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            issues << QStringLiteral("%1: failed to open file for writing").arg(name);
            continue;
        }
        if (out.write(updated) != updated.size() || !out.commit()) {
            out.cancelWriting();
            issues << QStringLiteral("%1: failed to save updated CSV").arg(name);
            continue;
        }
        ++counts.filesUpdated;
    }
    progress.setValue(int(files.size()));

    const QString report = digitisingUpdateReport(counts, cancelled, issues);
    QMessageBox::information(m_context.dialogParent(), title, report);
    // A cancelled run gets past this check too when earlier files were updated, since those files
    // on disk have changed under the loaded project.
    if (counts.filesUpdated <= 0 || counts.stationsUpdated <= 0)
        return;
    m_context.appendProjectHistory(title, report);
    m_context.showStatus(tr("Restarting to apply digitising updates..."), 3000);
    if (!m_context.restartForChangedFiles()) {
        // The project is read again in place instead.
        QPointer<QWidget> parent = m_context.dialogParent();
        // Runs on a later turn of the event loop, after this handler has returned, so the reload
        // does not replace the data set while references into it are still in scope here.
        QTimer::singleShot(0, parent, [this, parent] {
            if (parent)
                m_context.loadProjectData();
        });
    }
}

}  // namespace mainwindow
