#pragma once

// The acquisition direction of every archived line, derived from a second source: a text or
// GDF2 file, a Geosoft database, or a field stored with the project's stations. The scan only
// reads; applyLineDirections writes the azimuths the user keeps into the manifest.

#include "core/ArchiveRecords.h"
#include "datareaders/DatasetReader.h"
#include "import/ImportMapping.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qirdata {

enum class LineDirectionMethod : qint32 { FileOrder = 0, OrderedByValue = 1, HeadingMean = 2 };

struct LineDirectionRequest : core::archive::ImportMapping {
    bool useProjectFields = false;
    bool numericLineMatching = false;
    LineDirectionMethod method = LineDirectionMethod::FileOrder;
    qint32 lineColumn = -1;
    // A negative index looks the field up by name among the source's header names.
    qint32 eastingColumn = -1;
    qint32 northingColumn = -1;
    qint32 valueColumn = -1;
    qint32 requireColumn = -1;
    QString eastingField;
    QString northingField;
    QString valueField;    // the timestamp, order or heading field, by method
    QString requireField;  // when set, a sample counts only where this holds a number
    qint32 gdbSampleInterval = 1;
    std::optional<double> nullValue;
    std::function<bool()> cancelRequested;
    std::function<void(qint32 current, qint32 total)> progress;
};

struct LineDirectionResult {
    QString lineId;
    double azimuthDegrees = 0.0;  // [0, 360) or NaN
    qint64 validSamples = 0;
    QString status;
};

// One result per manifest line, in manifest order; an empty list with the reason on failure or
// cancellation. Geosoft databases are opened through a reader made by `factory`.
QList<LineDirectionResult> scanLineDirections(const LineDirectionRequest& request,
                                              const core::archive::Manifest& manifest, const QString& projectFolder,
                                              QString* error,
                                              const datareaders::DatasetReaderFactory& factory = {});

// Sets both azimuths of each line that has a finite result differing from what it holds; the
// manifest is not saved. Returns the number of lines changed.
int applyLineDirections(core::archive::Manifest& manifest, const QList<LineDirectionResult>& results);

}  // namespace qirdata
