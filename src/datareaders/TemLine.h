#pragma once

// Lines and native projects built from legacy TEM profile files.

#include "core/LineLoadResult.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace core {
struct Line;
}

namespace qirdata {

struct TemProfile;

// One station per station text, in order of first appearance; each reading a TEM series named
// by its component, each auxiliary label a scalar series. Line id: the line number in decimal.
// Never throws.
LineLoadResult loadTemLine(const QString& path);

// Several files of one line number (one per component, as the TEM export writes them) as one
// line named after the first path. Throws std::runtime_error when the numbers differ.
core::Line buildTemLine(const QList<TemProfile>& profiles, const QStringList& paths);

struct TemSeriesAttachment {
    int fileStations = 0;
    int stationsMatched = 0;
    int seriesAttached = 0;
    QStringList warnings;  // the file's read warnings, such as synthetic channel times
};

// Replaces the TEM series of each line station whose value equals a file station's. A file
// that cannot be read is logged ("Failed to load TEM profile") and attaches nothing.
TemSeriesAttachment loadTemSeriesFromFile(const QString& path, core::Line& line);

struct NativeTemProject {
    QList<core::Line> lines;
    QDateTime timestamp;
    QStringList linePaths;        // entry i: the first file of line i
    QString mappingSignature;     // "native-tem-v1"
    QString error;                // empty on success; failed files are named here
    // The load succeeded with these: "<file name>: <warning>" for files read with a warning, and
    // a manifest that could not be saved.
    QStringList warnings;
};

// A folder: every regular "*.tem" in name order, manifest "project.tem.json"; a TEM file: that
// file, manifest "<file name>.project.json". Files that fail are left out and named in the error.
// A manifest that cannot be saved (a read-only folder) is a warning: the lines are loaded.
NativeTemProject loadNativeTemProject(const QString& path);

// A TEM file, or a folder holding a regular "*.tem" and no "*.cdi".
bool isNativeTemSource(const QString& path);

}  // namespace qirdata
