/*
 * Works out, before a clip runs, which files it would write and what stands in the way, reading
 * the file system only to list folders and test for existence. One routine builds the plan for a
 * single input against all polygon files; the single-input, text and multi-grid builders wrap it
 * and reshape its result. Problems are collected as error strings instead of being thrown, so one
 * build can report many at once. Collision checks depend on order: input paths are reserved first,
 * then the report and log, then outputs and their sidecars.
 */
#include "grid/PolygonClipPlan.h"

#include "core/Paths.h"
#include "core/SpatialFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace processing::polygonclip {

namespace {

// Paths already taken during one build, keyed case-sensitively as this file system compares names.
class ReservedPaths {
public:
    // Overwrites any earlier label without complaint, so an input that is listed twice or is also
    // another input's companion is not an error. Use it for files that are read, never for ones to
    // be written.
    void reserve(const QString& path, const QString& label) { m_labels.insert(core::resolvedAbsolutePath(path), label); }

    // Adds a collision line to errors when the path is taken, else records it.
    void reserveChecked(const QString& path, const QString& label, QStringList* errors)
    {
        // The lookup uses the resolved path, while the message shows the path as the caller gave
        // it.
        const QString key = core::resolvedAbsolutePath(path);
        const auto taken = m_labels.constFind(key);
        if (taken != m_labels.constEnd()) {
            errors->append(QStringLiteral("Output %1 collides with %2.").arg(QDir::toNativeSeparators(path), *taken));
            return;
        }
        // Reached only for a free path, so the first claimant keeps its label and later ones are
        // reported against it.
        m_labels.insert(key, label);
    }

private:
    QHash<QString, QString> m_labels;
};

// Replaces every single space, so with "_" as the replacement a double space becomes "__".
QString replaceSpaces(const QString& text, const PolygonClipOptions& options)
{
    if (!options.replaceSpaces)
        return text;
    QString out = text;
    return out.replace(u' ', options.spaceReplacement);
}

// Resolution is one second: 5 March 2024 14:07:09 gives 20240305_140709, and two builds within
// that second get the same report and log names.
QString timeStampText(const QDateTime& timeStamp)
{
    return timeStamp.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

// Entries of the polygon's folder named after its base name, a dot and one of the extensions.
QStringList polygonCompanions(const QFileInfo& polygon)
{
    // Stays empty for types other than shp and tab, which ends the search before the folder is
    // listed.
    QStringList extensions;
    const QString suffix = polygon.suffix().toLower();
    if (suffix == QLatin1String("shp"))
        extensions = {"shx", "dbf", "prj", "cpg", "qix", "sbn", "sbx", "shp.xml"};
    else if (suffix == QLatin1String("tab"))
        extensions = {"dat", "map", "id", "ind"};
    QStringList found;
    if (extensions.isEmpty())
        return found;
    // The complete base name runs to the last dot, so "roads.shp" gives "roads." and the remainder
    // of "roads.shp.xml" is "shp.xml", which must match a list entry as a whole.
    const QString prefix = polygon.completeBaseName() + u'.';
    for (const QFileInfo& entry : polygon.absoluteDir().entryInfoList(QDir::Files, QDir::Name)) {
        const QString name = entry.fileName();
        // The base name has to match in case here, whereas the extension below may differ in case.
        if (!name.startsWith(prefix))
            continue;
        if (extensions.contains(name.mid(prefix.size()), Qt::CaseInsensitive))
            found << entry.absoluteFilePath();
    }
    return found;
}

// Fills in one source with a pair per polygon file. Apart from a blank input path, errors do not
// stop the build, so callers must check the errors list before using the pairs. The caller
// supplies the reservation table, which must be fresh for each input.
RasterClipSource buildSource(const QString& inputPath, const QStringList& inputSidecars, const QStringList& polygonFiles,
                             const PolygonClipOptions& options, const QDateTime& timeStamp, ReservedPaths& local)
{
    RasterClipSource source;
    const QFileInfo input(inputPath);
    source.inputPath = input.absoluteFilePath();
    // With a blank input there is nothing to derive names from, so the report path, log path and
    // pairs all stay empty.
    if (inputPath.trimmed().isEmpty()) {
        source.inputPath.clear();
        source.errors << QStringLiteral("No input file is loaded.");
        return source;
    }
    if (!input.isFile())
        source.errors << QStringLiteral("Input file does not exist: %1").arg(inputPath);
    const QString baseName = input.completeBaseName();
    const QString suffix = input.suffix();
    const QString trimmedRoot = options.outputFolder.trimmed();
    // Without an output folder, everything goes beside the input file.
    const QString root = trimmedRoot.isEmpty() ? input.absolutePath() : QDir::cleanPath(trimmedRoot);
    // On a failed match the name falls back to the full base name, so the paths below can still be
    // built alongside the error.
    source.inputName = matchNamePattern(options.inputPattern, baseName);
    if (!source.inputName.matched)
        source.errors << describePatternFailure(QStringLiteral("Input"), options.inputPattern, source.inputName, baseName);
    const QString stamp = timeStampText(timeStamp);
    source.reportPath = QDir(root).filePath(QStringLiteral("clip_%1.json").arg(stamp));
    source.logPath = QDir(root).filePath(QStringLiteral("clip_log_%1.log").arg(stamp));

    // Everything that is read is reserved before any output, so that an output landing on an input
    // is reported as a collision.
    local.reserve(source.inputPath, QStringLiteral("the input file"));
    for (const QString& sidecar : inputSidecars)
        local.reserve(sidecar, QStringLiteral("an input sidecar"));
    for (const QString& polygon : polygonFiles) {
        local.reserve(polygon, QStringLiteral("a polygon input"));
        for (const QString& companion : polygonCompanions(QFileInfo(polygon)))
            local.reserve(companion, QStringLiteral("a polygon companion file"));
    }
    local.reserveChecked(source.reportPath, QStringLiteral("run config"), &source.errors);
    local.reserveChecked(source.logPath, QStringLiteral("run log"), &source.errors);

    const QString inputPart = replaceSpaces(source.inputName.name, options);
    // An invalid pattern fails identically for every polygon and is reported once, while a valid
    // pattern that does not match is reported per polygon. With three polygons, a broken pattern
    // gives one line and a non-matching one gives three.
    bool invalidPatternReported = false;
    for (const QString& polygon : polygonFiles) {
        RasterClipPair pair;
        const QFileInfo polygonInfo(polygon);
        pair.polygonPath = polygonInfo.absoluteFilePath();
        pair.polygonName = matchNamePattern(options.polygonPattern, polygonInfo.completeBaseName());
        if (!pair.polygonName.matched && (pair.polygonName.patternValid || !invalidPatternReported)) {
            source.errors << describePatternFailure(QStringLiteral("Polygon"), options.polygonPattern, pair.polygonName,
                                                    polygonInfo.completeBaseName());
            invalidPatternReported = invalidPatternReported || !pair.polygonName.patternValid;
        }
        const QString polygonPart = replaceSpaces(pair.polygonName.name, options);
        QString folder = root;
        // The folder is named after the polygon part alone. An invalid part is still used in the
        // path, with the error recorded on the source.
        if (options.folderPerOutput)
            folder = QDir(root).filePath(validateOutputNameComponent(&source, polygonPart));
        // With "_" replacing spaces, polygon "lease A" and input "mag.grd" give the stem
        // "lease_A_mag" and the file "lease_A_mag.grd".
        const QString stem = polygonPart + u'_' + inputPart;
        const QString fileName =
            validateOutputNameComponent(&source, suffix.isEmpty() ? stem : stem + u'.' + replaceSpaces(suffix, options));
        pair.outputPath = QDir::cleanPath(QDir(folder).filePath(fileName));
        // A snapshot taken at build time; existingOutputs() on the source reports this flag and
        // does not look at the disk again.
        pair.outputExists = QFileInfo::exists(pair.outputPath);
        // Catches two polygons whose pattern yields the same name, since both would then write one
        // file.
        local.reserveChecked(pair.outputPath, QStringLiteral("output %1").arg(fileName), &source.errors);
        for (const QString& sidecar : inputSidecars) {
            const QFileInfo sidecarInfo(sidecar);
            // Cuts the input's base name off the sidecar name and keeps the rest, dot included.
            // For input "mag.grd", the sidecar "mag.grd.aux.xml" leaves ".grd.aux.xml" and becomes
            // "lease_A_mag.grd.aux.xml". This needs sidecars whose names begin with the input's
            // base name.
            const QString tail = replaceSpaces(sidecarInfo.fileName().mid(baseName.size()), options);
            const QString targetName = validateOutputNameComponent(&source, stem + tail);
            SidecarCopy copy;
            copy.sourcePath = sidecarInfo.absoluteFilePath();
            copy.targetPath = QDir::cleanPath(QDir(folder).filePath(targetName));
            copy.targetExists = QFileInfo::exists(copy.targetPath);
            local.reserveChecked(copy.targetPath, QStringLiteral("sidecar %1").arg(targetName), &source.errors);
            pair.sidecars << copy;
        }
        source.pairs << pair;
    }
    if (polygonFiles.isEmpty())
        source.errors << QStringLiteral("No polygon files selected.");
    // A warning and not an error, so an existing report or log alone does not invalidate the plan.
    if (QFileInfo::exists(source.reportPath) || QFileInfo::exists(source.logPath))
        source.warnings << QStringLiteral("Run config/log for this timestamp already exists.");
    return source;
}

}  // namespace

// Extracts the part of a base name that goes into output names. Whatever goes wrong, the name in
// the result is the unchanged base name, so it can be used without checking the flags first.
NameMatch matchNamePattern(const QString& pattern, const QString& baseName)
{
    NameMatch match;
    match.name = baseName;
    if (pattern.isEmpty())
        return match;
    const QRegularExpression expression(pattern);
    if (!expression.isValid()) {
        match.patternValid = false;
        match.patternError = expression.errorString();
        return match;
    }
    const QRegularExpressionMatch found = expression.match(baseName);
    if (!found.hasMatch())
        return match;
    // Prefers the first capture group, provided it exists and took part in the match; otherwise
    // the whole match is used. Pattern "^(\w+)_v\d+$" on "mag_v2" gives "mag", while "x(a)?y" on
    // "xy" gives "xy".
    const QString capture = expression.captureCount() >= 1 && found.capturedStart(1) >= 0 ? found.captured(1)
                                                                                           : found.captured(0);
    // An empty capture counts as no match, because it would leave a hole in the output name.
    // Pattern "a*" on "mag" matches nothing at position 0, so "mag" is kept.
    if (!capture.isEmpty()) {
        match.name = capture;
        match.matched = true;
    }
    return match;
}

QString describePatternFailure(const QString& label, const QString& pattern, const NameMatch& match,
                               const QString& baseName)
{
    if (match.patternValid)
        return QStringLiteral("%1 regex '%2' does not match '%3'").arg(label, pattern, baseName);
    return QStringLiteral("%1 regex '%2' is invalid: %3").arg(label, pattern, match.patternError);
}

// Records an error on the source and hands the component back unaltered, which lets callers check
// a name inside a path expression. It must be given a single name, since slashes are among the
// forbidden characters.
QString validateOutputNameComponent(RasterClipSource* source, const QString& component)
{
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1F]"));
    // Windows device names are reserved even with an extension, so only the text before the first
    // dot is compared, in upper case: "con.grd" is refused.
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"));
    const bool invalid = component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")
        || component.endsWith(u'.') || component.endsWith(u' ') || forbidden.match(component).hasMatch()
        || reserved.match(component.section(u'.', 0, 0).toUpper()).hasMatch();
    if (invalid)
        source->errors << QStringLiteral("Invalid output name component: '%1'.").arg(component);
    return component;
}

// Starts with an empty reservation table, so collisions are found only within this one input's
// files.
RasterClipSource buildClipSource(const QString& inputPath, const QStringList& inputSidecars,
                                 const QStringList& polygonFiles, const PolygonClipOptions& options,
                                 const QDateTime& timeStamp)
{
    ReservedPaths local;
    return buildSource(inputPath, inputSidecars, polygonFiles, options, timeStamp, local);
}

// Checks at two levels: a local table per grid finds clashes within that grid's outputs, and the
// shared table finds clashes between grids.
RasterClipPlan buildRasterClipPlan(const QStringList& gridPaths, const QStringList& polygonFiles,
                                   const PolygonClipOptions& options, const QDateTime& timeStamp)
{
    RasterClipPlan plan;
    // Filled with all grids and polygons before any output is planned, so an output of the first
    // grid that would overwrite the last grid is still caught.
    ReservedPaths table;
    for (const QString& grid : gridPaths) {
        const QFileInfo info(grid);
        table.reserve(grid, QStringLiteral("source grid"));
        // An ERS grid keeps its data in a file named without the extension, so "mag.ers" also
        // reserves "mag".
        if (info.suffix().compare(QLatin1String("ers"), Qt::CaseInsensitive) == 0)
            table.reserve(info.absoluteDir().filePath(info.completeBaseName()), QStringLiteral("source ERS data"));
        table.reserve(grid + QStringLiteral(".aux.xml"), QStringLiteral("source raster metadata"));
        table.reserve(grid + QStringLiteral(".ovr"), QStringLiteral("source raster metadata"));
    }
    for (const QString& polygon : polygonFiles) {
        // Takes in every file sharing the polygon's base name, a wider net than the fixed
        // extension lists used for a single source.
        table.reserve(polygon, QStringLiteral("polygon source"));
        for (const QString& companion : findInputSidecars(polygon))
            table.reserve(companion, QStringLiteral("polygon companion"));
    }
    bool first = true;
    for (const QString& grid : gridPaths) {
        ReservedPaths local;
        RasterClipSource source = buildSource(grid, {}, polygonFiles, options, timeStamp, local);
        // All grids share one timestamp, so those with the same output folder get identical log
        // and report paths. Reserving them for each grid would make the second grid collide with
        // the first.
        if (first) {
            table.reserveChecked(source.logPath, source.logPath, &plan.errors);
            table.reserveChecked(source.reportPath, source.reportPath, &plan.errors);
            first = false;
        }
        plan.errors << source.errors;
        // Iterates by reference because sidecars are added to the pairs; the source is copied into
        // the plan only after this loop.
        for (RasterClipPair& pair : source.pairs) {
            table.reserveChecked(pair.outputPath, pair.outputPath, &plan.errors);
            const QFileInfo output(pair.outputPath);
            // An ERS output likewise comes with a data file, "out.ers" with "out". It is listed
            // with an empty source path because there is no file to copy it from.
            if (output.suffix().compare(QLatin1String("ers"), Qt::CaseInsensitive) == 0) {
                SidecarCopy data;
                data.targetPath = output.absoluteDir().filePath(output.completeBaseName());
                data.targetExists = QFileInfo::exists(data.targetPath);
                pair.sidecars << data;
                table.reserveChecked(data.targetPath, data.targetPath, &plan.errors);
            }
            // Both side files are reserved whether or not they exist, but are listed as sidecars
            // only when already on disk, so that existingOutputs() names them.
            for (const QString& extension : {QStringLiteral(".aux.xml"), QStringLiteral(".ovr")}) {
                const QString side = pair.outputPath + extension;
                table.reserveChecked(side, side, &plan.errors);
                if (QFileInfo::exists(side))
                    pair.sidecars << SidecarCopy{QString(), side, true};
            }
        }
        plan.sources << source;
    }
    if (gridPaths.isEmpty())
        plan.errors << QStringLiteral("Select at least one grid to clip.");
    return plan;
}

// Flattens a single-input source into the text form. The existence flags are dropped, as the text
// plan tests the disk itself when asked.
TextClipPlan buildTextClipPlan(const QString& inputPath, const QStringList& inputSidecars,
                               const PolygonClipOptions& options, const QStringList& polygonFiles,
                               const QDateTime& timeStamp)
{
    const RasterClipSource source = buildClipSource(inputPath, inputSidecars, polygonFiles, options, timeStamp);
    TextClipPlan plan;
    plan.inputPath = source.inputPath;
    plan.jsonPath = source.reportPath;
    plan.logPath = source.logPath;
    plan.errors = source.errors;
    plan.notes = source.warnings;
    for (const RasterClipPair& pair : source.pairs) {
        TextClipPolygonEntry entry{pair.polygonPath, pair.outputPath, {}};
        for (const SidecarCopy& sidecar : pair.sidecars)
            entry.sidecars.append({sidecar.sourcePath, sidecar.targetPath});
        plan.polygons.append(entry);
    }
    return plan;
}

// Looks at the disk on every call, so the answer can change between calls on the same plan.
QStringList TextClipPlan::existingOutputs() const
{
    QStringList existing;
    // Both paths are empty when the plan was built from a blank input.
    for (const QString& path : {jsonPath, logPath}) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            existing << path;
    }
    for (const TextClipPolygonEntry& entry : polygons) {
        if (QFileInfo::exists(entry.outputPath))
            existing << entry.outputPath;
        for (const TextClipSidecar& sidecar : entry.sidecars) {
            if (QFileInfo::exists(sidecar.output))
                existing << sidecar.output;
        }
    }
    return existing;
}

// Finds files in the same folder with the same base name and any extension, ignoring case. For
// "mag.grd" that includes "mag.prj" and "mag.grd.aux.xml" but not "mag2.prj", because the prefix
// ends in a dot. A path that is not a file gives an empty list.
QStringList findInputSidecars(const QString& path)
{
    const QFileInfo input(path);
    if (!input.isFile())
        return {};
    QStringList found;
    const QString prefix = input.completeBaseName() + u'.';
    for (const QFileInfo& entry : input.absoluteDir().entryInfoList(QDir::Files, QDir::Name)) {
        if (entry.fileName().startsWith(prefix, Qt::CaseInsensitive)
            && !core::samePath(entry.absoluteFilePath(), input.absoluteFilePath()))
            found << entry.absoluteFilePath();
    }
    return found;
}

// Sorts every sidecar into one of two lists, so a file that is not of a known kind is still
// reported as left out.
DataFileCompanions dataFileCompanions(const QString& path)
{
    // Definition (GDF2 .dfn), header or description (.hdr, GDF2 .des), projection (.prj) and the
    // survey's metadata (.met).
    static const QStringList kinds{QStringLiteral("dfn"), QStringLiteral("des"), QStringLiteral("hdr"),
                                   QStringLiteral("prj"), QStringLiteral("met")};
    const QString base = QFileInfo(path).completeBaseName();
    DataFileCompanions companions;
    for (const QString& sidecar : findInputSidecars(path)) {
        // The extra 1 skips the dot. The whole remainder is compared, so for "survey.dat" the file
        // "survey.dfn" is copied while "survey.dat.dfn" is left out.
        const QString tail = QFileInfo(sidecar).fileName().mid(base.size() + 1);
        (kinds.contains(tail, Qt::CaseInsensitive) ? companions.copied : companions.leftOut) << sidecar;
    }
    return companions;
}

// Report and log are tested on disk now, while outputs and sidecars use the flags set during the
// build. Outputs of all pairs come before any sidecars.
QStringList RasterClipSource::existingOutputs() const
{
    QStringList existing;
    if (QFileInfo::exists(reportPath))
        existing << reportPath;
    if (QFileInfo::exists(logPath))
        existing << logPath;
    for (const RasterClipPair& pair : pairs) {
        if (pair.outputExists)
            existing << pair.outputPath;
    }
    for (const RasterClipPair& pair : pairs) {
        for (const SidecarCopy& sidecar : pair.sidecars) {
            if (sidecar.targetExists)
                existing << sidecar.targetPath;
        }
    }
    return existing;
}

QStringList RasterClipPlan::existingOutputs() const
{
    QStringList existing;
    for (const RasterClipSource& source : sources)
        existing << source.existingOutputs();
    // Sources writing to one folder share the report and log paths, which would otherwise be
    // listed once per source.
    existing.removeDuplicates();
    return existing;
}

// Serves both the folder scan and the file dialog, so a type added here appears in the dialog's
// combined entry; the separate per-format entries are written out by hand.
const QStringList& polygonFileNameFilters()
{
    static const QStringList filters{QStringLiteral("*.gpkg"), QStringLiteral("*.shp"), QStringLiteral("*.tab"),
                                     QStringLiteral("*.dxf")};
    return filters;
}

QString polygonFileDialogFilter()
{
    return QStringLiteral("Polygon files (%1);;GeoPackage (*.gpkg);;Shapefile (*.shp);;MapInfo TAB (*.tab);;DXF "
                          "(*.dxf);;All files (*)")
        .arg(polygonFileNameFilters().join(u' '));
}

// Accepts a single file or a folder. An empty result means failure, with the reason in error,
// which may be null; on success error is left cleared.
QStringList resolvePolygonFiles(const QString& path, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QStringList();
    };
    if (error)
        error->clear();
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return fail(QStringLiteral("Select a polygon file or a folder of polygon files."));
    const QFileInfo info(trimmed);
    if (!info.exists())
        return fail(QStringLiteral("Polygon path does not exist: %1").arg(QDir::toNativeSeparators(trimmed)));
    if (info.isDir()) {
        QStringList files;
        const QDir folder(info.absoluteFilePath());
        // Looks only at the folder's own files, not its subfolders, and sorts by name so that the
        // polygon order is repeatable.
        for (const QFileInfo& entry : folder.entryInfoList(polygonFileNameFilters(), QDir::Files, QDir::Name))
            files << entry.absoluteFilePath();
        if (files.isEmpty())
            return fail(QStringLiteral("No polygon files (%1) found in %2")
                            .arg(polygonFileNameFilters().join(QStringLiteral(", ")),
                                 QDir::toNativeSeparators(folder.absolutePath())));
        return files;
    }
    // A directly chosen file is judged by the shared spatial file check and not by the name
    // filters used for folders.
    if (!core::isSupportedSpatialFile(info.absoluteFilePath()))
        return fail(QStringLiteral("Unsupported polygon file type: %1").arg(info.fileName()));
    return {info.absoluteFilePath()};
}

}  // namespace processing::polygonclip
