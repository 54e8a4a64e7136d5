#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace processing::polygonclip {

// The polygon-clip dialog's choices.
struct PolygonClipOptions {
    QString outputFolder;  // the output root; empty: the input's own folder
    QString polygonPattern = QStringLiteral(".*");
    QString inputPattern = QStringLiteral(".*");
    bool folderPerOutput = false;
    bool replaceSpaces = false;
    QString spaceReplacement;
};

struct NameMatch {
    QString name;
    bool matched = false;
    bool patternValid = true;
    QString patternError;
};

struct SidecarCopy {
    QString sourcePath;  // empty for a companion the run regenerates
    QString targetPath;
    bool targetExists = false;
};

struct RasterClipPair {
    QString polygonPath;
    NameMatch polygonName;
    QString outputPath;
    bool outputExists = false;
    QList<SidecarCopy> sidecars;
};

struct RasterClipSource {
    QString inputPath;
    NameMatch inputName;
    QList<RasterClipPair> pairs;
    QString reportPath;
    QString logPath;
    QStringList errors;
    QStringList warnings;

    QStringList existingOutputs() const;
};

struct RasterClipPlan {
    QList<RasterClipSource> sources;
    QStringList errors;

    QStringList existingOutputs() const;
};

NameMatch matchNamePattern(const QString& pattern, const QString& baseName);
QString describePatternFailure(const QString& label, const QString& pattern, const NameMatch& match,
                               const QString& baseName);
QString validateOutputNameComponent(RasterClipSource* source, const QString& component);

RasterClipSource buildClipSource(const QString& inputPath, const QStringList& inputSidecars,
                                 const QStringList& polygonFiles, const PolygonClipOptions& options,
                                 const QDateTime& timeStamp);
RasterClipPlan buildRasterClipPlan(const QStringList& gridPaths, const QStringList& polygonFiles,
                                   const PolygonClipOptions& options, const QDateTime& timeStamp);

// A data file split by polygon files: one output (and one copy of each input sidecar) per file.
struct TextClipSidecar {
    QString source;
    QString output;
};

struct TextClipPolygonEntry {
    QString polygonFile;
    QString outputPath;
    QList<TextClipSidecar> sidecars;
};

struct TextClipPlan {
    QString inputPath;
    QList<TextClipPolygonEntry> polygons;
    QString jsonPath;
    QString logPath;
    QStringList errors;  // the plan is valid only when empty
    QStringList notes;

    QStringList existingOutputs() const;
};

TextClipPlan buildTextClipPlan(const QString& inputPath, const QStringList& inputSidecars,
                               const PolygonClipOptions& options, const QStringList& polygonFiles,
                               const QDateTime& timeStamp);
// The files beside an existing file whose names start with its complete base name and a '.'
// (letter case ignored), in name order; the file itself left out.
QStringList findInputSidecars(const QString& path);
// Of a data file's sidecars, those its clipped copies take along (its definition, header,
// projection or metadata file) and the rest: another data file of the same name copied under a clipped name
// would pass for clipped data.
struct DataFileCompanions {
    QStringList copied;
    QStringList leftOut;
};
DataFileCompanions dataFileCompanions(const QString& path);

QStringList resolvePolygonFiles(const QString& path, QString* error);
const QStringList& polygonFileNameFilters();
QString polygonFileDialogFilter();

}  // namespace processing::polygonclip
