#pragma once

// The tail of a reprocessing command: the edited dataset, already installed, is written back
// into the archive the project was opened from, or stays in memory with a hint to export it.

#include <QString>

class QProgressDialog;

namespace mainwindow {

class CommandContext;

// The commands word their progress and outcome differently. Stations keeps no history of a
// failed write and leaves the restart that follows a written one to its caller. GridSample says
// and records nothing but the written archive's status: its caller words the outcome.
enum class PersistForm { TemData, TemTimes, Stations, GridSample };

struct PersistRequest {
    PersistForm form = PersistForm::TemTimes;
    QString title;        // the command's title, also its history title
    int base = 0;         // lines the command walked; the progress continues from here
    QString summary;      // the command's result sentence
    QString historyDetails;  // "components=…; gates=…; … lines" between the status and its outcome
    QString unwrittenHint;   // "%1\n\nUse Export Project Archive to persist …"
};

// Whether the project can be written back: it came from an archive and has a folder.
bool reprocessedDatasetWritable(CommandContext& context);

// True when the archive was rewritten and its manifest read back; otherwise why not in *outcome
// (when given): the write's failure or the reason nothing was written.
bool persistReprocessedDataset(CommandContext& context, QProgressDialog& progress, const PersistRequest& request,
                               QString* outcome = nullptr);

}  // namespace mainwindow
