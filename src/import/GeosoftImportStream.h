#pragma once

// The import's reading of a Geosoft database: the mapped channels are read one line at a time
// over one open reader, and each sample becomes one row of tokens. In the Extend mode, lines
// whose two ends match an archived line within 1 m are passed over before they are read.

#include "core/ArchiveRecords.h"
#include "import/ColumnPlan.h"
#include "import/Gdf2ImportStream.h"
#include "import/ImportRequest.h"
#include "import/LineCommit.h"

#include <QString>
#include <QStringList>

namespace datareaders {
class DatasetReader;
}

namespace qirdata {

struct GeosoftStreamContext {
    const ArchiveImportRequest& request;  // the run's working copy, columns resolved
    const QStringList& labels;            // "LINE", then the database's channels
    ImportColumnPlan& plan;               // receives line azimuths from the endpoint scan
    datareaders::DatasetReader& reader;
    CancelPoll& cancel;
    const ImportExecutionOptions& options;
    // The manifest the run loaded from the output folder; null when it started a new one.
    const core::archive::Manifest* existingManifest = nullptr;
    QString outputDirectory;
    TargetLineResolver& resolver;
    // Set to each line's name while its rows are handed on: the row interpreter's second line key.
    QString& currentLineName;
};

struct GeosoftStreamResult {
    enum class End {
        Completed,  // every line to read was handed on
        Stopped,    // the sink refused a row; its error is already reported
        Cancelled,  // the cancel callback answered true
        Failed,     // `error` is the run's abort message
    };
    End end = End::Completed;
    QString error;
    qint32 linesChosen = 0;   // before the Extend screening
    qint32 linesSkipped = 0;  // passed over by the screening
    qint32 linesToRead = 0;
};

// Row numbers start at 1 and run on across lines.
GeosoftStreamResult streamGeosoftRows(GeosoftStreamContext& context, const ImportRowSink& sink);

// A Geosoft value gives no token when it is not finite, is the channel's own dummy, or is one
// of the two exact dummies -99999 and -1e32. Other large negative values are real (continental
// eastings reach -2,000,000 m).
bool isGeosoftDummy(double value, std::optional<double> channelDummy);

}  // namespace qirdata
