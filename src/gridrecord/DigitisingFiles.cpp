#include "gridrecord/DigitisingFiles.h"

#include "gdalenv/GdalDataPaths.h"
#include "grid/DigitisingEditor.h"
#include "export/VectorExportSupport.h"
#include "grid/PublishStagedOutputs.h"
#include "import/EpsgCode.h"
#include "gridrecord/SubsetPolygons.h"
#include "maps/overlays/VectorFileReaders.h"
#include "platform/PublishFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include "platform/SafeWrite.h"
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace grid {

namespace {

bool failDigitising(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString digitisingSuffix(const QString& path)
{
    return QFileInfo(path.trimmed()).suffix().trimmed().toLower();
}

bool validDigitisingPath(const QList<QPointF>& cleaned, bool open)
{
    return cleaned.size() >= (open ? 2 : 3);
}

struct DigitisingGeometryDeleter {
    void operator()(OGRGeometry* g) const { OGRGeometryFactory::destroyGeometry(g); }
};

struct DigitisingDatasetCloser {
    void operator()(GDALDataset* d) const { GDALClose(d); }
};

// The files a format may write beside its main file (the .prj only with a reference).
const QStringList& digitisingCompanionSuffixes(const QString& key)
{
    static const QStringList shp{QStringLiteral("shp"), QStringLiteral("shx"), QStringLiteral("dbf"),
                                 QStringLiteral("prj")};
    static const QStringList tab{QStringLiteral("tab"), QStringLiteral("dat"), QStringLiteral("map"),
                                 QStringLiteral("id")};
    static const QStringList none;
    return key == QLatin1String("shp") ? shp : key == QLatin1String("tab") ? tab : none;
}

}  // namespace

QList<QPointF> cleanDigitisingPoints(const QList<QPointF>& points, bool open)
{
    const auto finite = [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
    // The usual all-finite path shares the caller's list instead of copying it point by point.
    QList<QPointF> kept;
    if (std::all_of(points.cbegin(), points.cend(), finite)) {
        kept = points;
    } else {
        kept.reserve(points.size());
        std::copy_if(points.cbegin(), points.cend(), std::back_inserter(kept), finite);
    }
    return open ? kept : dropClosingDuplicates(std::move(kept));
}

QString normalizeDigitisingSaveType(const QString& text)
{
    const QString key = text.trimmed().toLower();
    if (key == QLatin1String("tab") || key == QLatin1String("shp") || key == QLatin1String("dxf"))
        return key;
    return QStringLiteral("gpkg");
}

const QList<DigitisingSaveType>& digitisingSaveTypes()
{
    static const QList<DigitisingSaveType> types{
        {QStringLiteral("gpkg"), QStringLiteral(".gpkg"), QStringLiteral("GeoPackage"),
         QStringLiteral("GeoPackage (*.gpkg)"), "GPKG"},
        {QStringLiteral("tab"), QStringLiteral(".tab"), QStringLiteral("MapInfo TAB"),
         QStringLiteral("MapInfo TAB (*.tab)"), "MapInfo File"},
        {QStringLiteral("shp"), QStringLiteral(".shp"), QStringLiteral("ESRI Shapefile"),
         QStringLiteral("ESRI Shapefile (*.shp)"), "ESRI Shapefile"},
        {QStringLiteral("dxf"), QStringLiteral(".dxf"), QStringLiteral("AutoCAD DXF"),
         QStringLiteral("AutoCAD DXF (*.dxf)"), "DXF"}};
    return types;
}

DigitisingSaveType findDigitisingSaveType(const QString& key)
{
    const QString normal = normalizeDigitisingSaveType(key);
    for (const DigitisingSaveType& type : digitisingSaveTypes())
        if (type.key == normal)
            return type;
    return digitisingSaveTypes().first();
}

QString digitisingSaveTypeFromPath(const QString& path)
{
    return normalizeDigitisingSaveType(digitisingSuffix(path));
}

QString digitisingSaveTypeFromFilter(const QString& filter)
{
    const QString text = filter.trimmed().toLower();
    for (const char* key : {"tab", "shp", "dxf"})
        if (text.contains(QStringLiteral("*.") + QLatin1String(key)))
            return QLatin1String(key);
    return QStringLiteral("gpkg");
}

QStringList digitisingSaveFilters(const QString& defaultType)
{
    const DigitisingSaveType first = findDigitisingSaveType(defaultType);
    QStringList filters{first.filter};
    for (const DigitisingSaveType& type : digitisingSaveTypes())
        if (type.key != first.key)
            filters << type.filter;
    filters << QStringLiteral("All files (*)");
    return filters;
}

QString digitisingSaveExtension(const QString& path, const QString& selectedFilter)
{
    const QString suffix = digitisingSuffix(path);
    for (const DigitisingSaveType& type : digitisingSaveTypes())
        if (type.key == suffix)
            return type.extension;
    return findDigitisingSaveType(digitisingSaveTypeFromFilter(selectedFilter)).extension;
}

OGRGeometry* buildDigitisingGeometry(const DigitisingPath& path, bool asLineString)
{
    const QList<QPointF> points = cleanDigitisingPoints(path.points, path.open);
    if (points.size() < 2)
        return nullptr;
    if (asLineString || path.open) {
        auto* line = new OGRLineString;
        line->setNumPoints(int(points.size() + (path.open ? 0 : 1)), FALSE);
        for (int i = 0; i < points.size(); ++i)
            line->setPoint(i, points[i].x(), points[i].y());
        if (!path.open)
            line->setPoint(int(points.size()), points.first().x(), points.first().y());
        return line;
    }
    auto* ring = new OGRLinearRing;
    ring->setNumPoints(int(points.size()), FALSE);
    for (int i = 0; i < points.size(); ++i)
        ring->setPoint(i, points[i].x(), points[i].y());
    ring->closeRings();
    auto* polygon = new OGRPolygon;
    polygon->addRingDirectly(ring);
    return polygon;
}

namespace {

// The DXF number text written at `out` (room for 400 bytes); returns its end. Fixed notation
// with 12 decimals rounded half to even from the exact binary value (as std::to_chars does),
// trailing zeros and a point they leave bare dropped, no sign on a value that rounds to zero.
// Coordinates below 1e15 take an integer path: the general conversion costs several times more
// and a million-node file holds two million numbers.
char* writeDxfNumber(char* out, double value)
{
    constexpr std::uint64_t kScale = 1000000000000ULL;  // 10^12
    if (!(std::fabs(value) < 1e15)) {
        char* const start = out;
        char* end = std::to_chars(out, out + 400, value, std::chars_format::fixed, 12).ptr;
        while (end > start && end[-1] == '0')
            --end;
        if (end > start && end[-1] == '.')
            --end;
        if (end - start == 2 && start[0] == '-' && start[1] == '0') {
            *start = '0';
            return start + 1;
        }
        return end;
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int exponentField = int((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    // value = mantissa * 2^-shift with shift >= 3 below 1e15.
    const std::uint64_t mantissa = exponentField ? fraction | (std::uint64_t(1) << 52) : fraction;
    const int shift = exponentField ? 1075 - exponentField : 1074;
    std::uint64_t whole = shift < 64 ? mantissa >> shift : 0;
    const std::uint64_t rest = shift < 64 ? mantissa & ((std::uint64_t(1) << shift) - 1) : mantissa;
    // rest / 2^shift in units of 10^-12, rounded half to even; rest * 10^12 < 2^93.
    std::uint64_t decimals = 0;
    if (shift <= 120) {
        const unsigned __int128 scaled = (unsigned __int128)rest * kScale;
        const unsigned __int128 one = (unsigned __int128)1 << shift;
        decimals = std::uint64_t(scaled >> shift);
        const unsigned __int128 remainder = scaled & (one - 1);
        const unsigned __int128 half = one >> 1;
        if (remainder > half || (remainder == half && (decimals & 1)))
            ++decimals;
        if (decimals == kScale) {
            decimals = 0;
            ++whole;
        }
    }
    if (whole == 0 && decimals == 0) {
        *out = '0';
        return out + 1;
    }
    if (negative)
        *out++ = '-';
    out = std::to_chars(out, out + 24, whole).ptr;
    if (decimals == 0)
        return out;
    int digits = 12;
    while (decimals % 10 == 0) {
        decimals /= 10;
        --digits;
    }
    *out = '.';
    for (int i = digits; i > 0; --i) {
        out[i] = char('0' + decimals % 10);
        decimals /= 10;
    }
    return out + digits + 1;
}

void appendDxfNumber(QByteArray& out, double value)
{
    char buffer[400];
    out.append(buffer, writeDxfNumber(buffer, value) - buffer);
}

}  // namespace

QString formatDxfNumber(double value)
{
    QByteArray text;
    appendDxfNumber(text, value);
    return QString::fromLatin1(text);
}

bool writeDigitisingDxf(const QList<DigitisingPath>& paths, const QString& outputPath, QString* error, int* count)
{
    if (error)
        error->clear();
    if (count)
        *count = 0;
    QList<DigitisingPath> kept;
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const DigitisingPath& path : paths) {
        QList<QPointF> points = cleanDigitisingPoints(path.points, path.open);
        if (!validDigitisingPath(points, path.open))
            continue;
        for (const QPointF& p : std::as_const(points)) {
            minX = std::min(minX, p.x());
            minY = std::min(minY, p.y());
            maxX = std::max(maxX, p.x());
            maxY = std::max(maxY, p.y());
        }
        kept.append({std::move(points), path.open});
    }
    if (kept.isEmpty())
        return failDigitising(error, QStringLiteral("No valid polygons were exported."));
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return failDigitising(error, QStringLiteral("Unable to calculate DXF bounds."));

    // Written in blocks through a save file: the old file is replaced only by a complete new one.
    platform::SafeFile file(outputPath);
    if (!file.open(QIODevice::WriteOnly))
        return failDigitising(error,
                              QStringLiteral("Unable to create output: %1").arg(QDir::toNativeSeparators(outputPath)));
    constexpr size_t kBlock = size_t(1) << 20;
    constexpr size_t kEntityRoom = 1024;  // one VERTEX record with two numbers of at most 400 bytes
    std::vector<char> buffer(kBlock + kEntityRoom);
    char* pos = buffer.data();
    bool written = true;
    const auto flush = [&] {
        const qint64 size = pos - buffer.data();
        written = written && file.write(buffer.data(), size) == size;
        pos = buffer.data();
    };
    const auto put = [&pos](std::string_view text) {
        std::memcpy(pos, text.data(), text.size());
        pos += text.size();
    };
    const auto point = [&](std::string_view lead, double x, double y) {
        put(lead);
        pos = writeDxfNumber(pos, x);
        put("\n20\n");
        pos = writeDxfNumber(pos, y);
        put("\n30\n0.0\n");
    };
    put("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n");
    point("9\n$EXTMIN\n10\n", minX, minY);
    point("9\n$EXTMAX\n10\n", maxX, maxY);
    put("0\nENDSEC\n0\nSECTION\n2\nENTITIES\n");
    for (const DigitisingPath& path : std::as_const(kept)) {
        put(path.open ? std::string_view("0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n")
                      : std::string_view("0\nPOLYLINE\n8\n0\n66\n1\n70\n1\n"));
        for (const QPointF& p : path.points) {
            point("0\nVERTEX\n8\n0\n10\n", p.x(), p.y());
            if (size_t(pos - buffer.data()) >= kBlock)
                flush();
        }
        put("0\nSEQEND\n8\n0\n");
    }
    put("0\nENDSEC\n0\nEOF\n");
    flush();
    if (!written || !file.commit())
        return failDigitising(error,
                              QStringLiteral("Unable to create output: %1").arg(QDir::toNativeSeparators(outputPath)));
    if (count)
        *count = int(kept.size());
    return true;
}

namespace {

// The reference a GDAL layer gets; false (with the message) when the text names no usable code.
bool digitisingReference(const QString& crsText, bool localMetres, std::optional<int> epsgCode,
                         OGRSpatialReference* srs, bool* hasReference, QString* error)
{
    *hasReference = false;
    if (localMetres) {
        srs->SetLocalCS("Local Metres");
        srs->SetLinearUnits(SRS_UL_METER, 1.0);
        *hasReference = true;
        return true;
    }
    const QString text = crsText.trimmed();
    if (text.isEmpty())
        return true;
    const std::optional<int> code = epsgCode ? epsgCode : qirdata::parseEpsgCode(text);
    if (!code || srs->importFromEPSG(*code) != OGRERR_NONE)
        return failDigitising(error, QStringLiteral("Unable to use coordinate reference: %1").arg(text));
    srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    *hasReference = true;
    return true;
}

// Writes the layer into a new dataset at `stagedPath`; the dataset is closed on return.
bool writeDigitisingLayer(const QList<DigitisingPath>& paths, const QString& stagedPath, GDALDriver* driver,
                          bool asLineString, OGRSpatialReference* srs, QString* error, int* written)
{
    std::unique_ptr<GDALDataset, DigitisingDatasetCloser> dataset(
        driver->Create(QDir::toNativeSeparators(stagedPath).toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset)
        return failDigitising(error, QStringLiteral("Unable to create output: %1").arg(gdalLastErrorMessage()));
    OGRLayer* layer = dataset->CreateLayer("digitised_polygons", srs, asLineString ? wkbLineString : wkbUnknown,
                                           nullptr);
    if (!layer)
        return failDigitising(error, QStringLiteral("Unable to create polygon layer: %1").arg(gdalLastErrorMessage()));
    OGRFieldDefn field("id", OFTInteger);
    if (layer->CreateField(&field, TRUE) != OGRERR_NONE)
        return failDigitising(error, QStringLiteral("Unable to create field 'id'."));
    const int idIndex = layer->GetLayerDefn()->GetFieldIndex("id");
    int number = 0;
    for (const DigitisingPath& path : paths) {
        if (!validDigitisingPath(cleanDigitisingPoints(path.points, path.open), path.open))
            continue;
        std::unique_ptr<OGRGeometry, DigitisingGeometryDeleter> geometry(buildDigitisingGeometry(path, asLineString));
        if (!geometry)
            continue;
        std::unique_ptr<OGRFeature, decltype(&OGRFeature::DestroyFeature)> feature(
            OGRFeature::CreateFeature(layer->GetLayerDefn()), &OGRFeature::DestroyFeature);
        if (!feature)
            return failDigitising(error, QStringLiteral("Unable to allocate feature for output."));
        if (idIndex >= 0)
            feature->SetField(idIndex, number + 1);
        if (feature->SetGeometry(geometry.get()) != OGRERR_NONE)
            return failDigitising(error, QStringLiteral("Unable to assign digitising geometry."));
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE)
            return failDigitising(error,
                                  QStringLiteral("Failed writing polygon feature: %1").arg(gdalLastErrorMessage()));
        ++number;
    }
    if (number == 0)
        return failDigitising(error, QStringLiteral("No valid polygons were exported."));
    layer->SyncToDisk();
    dataset->FlushCache();
    // Closing writes what was buffered; a failure there shows only as GDAL's last error.
    CPLErrorReset();
    GDALClose(dataset.release());
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
        return failDigitising(error, QStringLiteral("Unable to create output: %1").arg(gdalLastErrorMessage()));
    *written = number;
    return true;
}

}  // namespace

namespace {

// Names of a set as written: capitals typed for the suffix give capitals for every part.
QString digitisingPartName(const QFileInfo& target, const QString& companion)
{
    const QString suffix = target.suffix();
    const bool upper = !suffix.isEmpty() && suffix == suffix.toUpper() && suffix != suffix.toLower();
    return target.completeBaseName() + QLatin1Char('.') + (upper ? companion.toUpper() : companion);
}

// The files GDAL counts as the dataset at `path` when that format's driver opens it; empty when
// the file is not a dataset of that format (a TAB whose .dat is not its table). Formats of one
// file (GeoPackage, DXF) are not opened: nothing but the named file is theirs.
QStringList earlierDigitisingSet(const QString& path, const DigitisingSaveType& type)
{
    if (!type.driverName || digitisingCompanionSuffixes(type.key).isEmpty())
        return {};
    return exporting::vectorDatasetFiles(path, type.driverName);
}

}  // namespace

DigitisingSaveClashes digitisingSaveClashes(const QString& outputPath)
{
    const QFileInfo target(QFileInfo(outputPath.trimmed()).absoluteFilePath());
    const DigitisingSaveType type = findDigitisingSaveType(digitisingSuffix(outputPath));
    QStringList parts{target.fileName()};
    for (const QString& companion : digitisingCompanionSuffixes(type.key)) {
        const QString name = digitisingPartName(target, companion);
        if (!parts.contains(name))
            parts << name;
    }
    DigitisingSaveClashes clashes;
    const QStringList earlier = earlierDigitisingSet(target.absoluteFilePath(), type);
    for (const QString& name : parts) {
        const QString path = target.absoluteDir().filePath(name);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        clashes.existing << path;
        // The output itself was named by the user; only the parts the save adds can be foreign.
        if (name != target.fileName() && !earlier.contains(path))
            clashes.foreign << path;
    }
    return clashes;
}

bool exportDigitisingPaths(const QList<DigitisingPath>& paths, const QString& outputPath, const QString& crsText,
                           bool localMetres, std::optional<int> epsgCode, QString* error, int* count,
                           const QStringList& acceptedForeign)
{
    if (error)
        error->clear();
    if (count)
        *count = 0;
    if (paths.isEmpty())
        return failDigitising(error, QStringLiteral("No digitising paths to export."));
    const QString suffix = digitisingSuffix(outputPath);
    if (suffix == QLatin1String("dxf"))
        return writeDigitisingDxf(paths, outputPath, error, count);
    const bool asLineString = suffix == QLatin1String("shp");

    GDALAllRegister();
    const DigitisingSaveType type = findDigitisingSaveType(suffix);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(type.driverName);
    if (!driver)
        return failDigitising(error, QStringLiteral("Missing GDAL driver: %1").arg(QLatin1String(type.driverName)));
    // The reference is settled before anything is written.
    OGRSpatialReference srs;
    bool hasReference = false;
    if (!digitisingReference(crsText, localMetres, epsgCode, &srs, &hasReference, error))
        return false;

    // Create never replaces a file in place: the set is written under a temporary folder beside
    // the target and moved in whole, so a failure leaves the earlier file as it was.
    const QFileInfo target(outputPath.trimmed());
    platform::StagingFolder staging(target.absolutePath(), QStringLiteral(".tessaron-stage-"));
    QString markError;
    if (!staging.mark(&markError))
        return failDigitising(error, QStringLiteral("Unable to create output: %1").arg(markError));
    int written = 0;
    CPLErrorReset();
    if (!writeDigitisingLayer(paths, staging.filePath(target.fileName()), driver, asLineString,
                              hasReference ? &srs : nullptr, error, &written))
        return false;
    // GDAL names a Shapefile's or TAB's files in lower case whatever the name asked; a name typed
    // in capitals (x.SHP) keeps its case, and its companions follow it.
    const QString targetSuffix = target.suffix();
    if (!targetSuffix.isEmpty() && targetSuffix == targetSuffix.toUpper() && targetSuffix != targetSuffix.toLower()) {
        QDir stageDir(staging.path());
        for (const QString& name : stageDir.entryList(QDir::Files | QDir::Hidden)) {
            if (name == platform::kWriterMarkerName)
                continue;
            const QFileInfo info(name);
            const QString upper = info.completeBaseName() + QLatin1Char('.') + info.suffix().toUpper();
            if (upper != name && !stageDir.rename(name, upper))
                return failDigitising(error, QStringLiteral("Unable to create output: %1")
                                                 .arg(QDir::toNativeSeparators(target.absoluteFilePath())));
        }
    }
    // Every staged part that would replace a file outside the earlier set must have been agreed to.
    const QDir stageDir(staging.path());
    const QStringList earlier = earlierDigitisingSet(target.absoluteFilePath(), type);
    QStringList refused;
    QList<processing::polygonclip::StagedFile> files;
    for (const QString& name : stageDir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name == platform::kWriterMarkerName)
            continue;
        const QString destination = target.absoluteDir().filePath(name);
        files.append({stageDir.filePath(name), destination});
        if ((QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) && name != target.fileName()
            && !earlier.contains(destination) && !acceptedForeign.contains(destination))
            refused << QDir::toNativeSeparators(destination);
    }
    if (!refused.isEmpty())
        return failDigitising(error, QStringLiteral("Not saved: these files are not part of an earlier %1 set: %2")
                                         .arg(type.label, refused.join(QStringLiteral(", "))));
    // Parts of the earlier set that the new one does not have (an old .prj) would describe it
    // wrongly, so they go with the old set. Only parts the save itself writes count: an index
    // GDAL lists with the set (.ind, .qix) or any other file stays.
    const QStringList& ownSuffixes = digitisingCompanionSuffixes(type.key);
    QStringList replacedParts;
    for (const QString& part : earlier) {
        const QFileInfo info(part);
        if (info.absolutePath() == target.absolutePath() && !stageDir.exists(info.fileName())
            && ownSuffixes.contains(info.suffix(), Qt::CaseInsensitive))
            replacedParts << part;
    }
    try {
        processing::polygonclip::publishStagedFiles(files, replacedParts, nullptr);
    } catch (const std::exception& failure) {
        return failDigitising(error, QString::fromStdString(failure.what()));
    }
    if (count)
        *count = written;
    return true;
}

QList<QPointF> readJsonPointList(const QJsonValue& value)
{
    if (!value.isArray())
        return {};
    QList<QPointF> points;
    const QJsonArray array = value.toArray();
    points.reserve(array.size());
    for (const QJsonValue& element : array) {
        QPointF p;
        if (mainwindow::parseSubsetPoint(element, &p))
            points.append(p);
    }
    return cleanDigitisingPoints(points, false);
}

QList<DigitisingPath> readSubsetPolygonJson(const QString& path, QString* error)
{
    const QString native = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        failDigitising(error, QStringLiteral("Failed to open subset JSON: %1").arg(native));
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = parseError.error != QJsonParseError::NoError
                                   ? parseError.errorString()
                                   : QStringLiteral("the document is not an object");
        failDigitising(error, QStringLiteral("Invalid subset JSON in %1: %2").arg(native, reason));
        return {};
    }
    const QJsonObject root = document.object();
    const QString schema = root.value(QStringLiteral("schema")).toString().trimmed();
    if (!schema.isEmpty() && schema != QLatin1String("tessaron.project-subset.polygon.v1")) {
        failDigitising(error, QStringLiteral("Unsupported subset schema in %1: %2").arg(native, schema));
        return {};
    }
    QList<DigitisingPath> paths;
    const QJsonValue polygons = root.value(QStringLiteral("polygons"));
    if (polygons.isArray()) {
        for (const QJsonValue& polygon : polygons.toArray()) {
            QList<QPointF> points = readJsonPointList(polygon);
            if (points.size() > 2)
                paths.append({std::move(points), false});
        }
    }
    if (paths.isEmpty()) {
        QList<QPointF> points = readJsonPointList(root.value(QStringLiteral("points")));
        if (points.size() > 2)
            paths.append({std::move(points), false});
    }
    if (paths.isEmpty())
        failDigitising(error,
                       QStringLiteral("Subset JSON must contain at least one polygon with three or more valid points."));
    return paths;
}

QList<DigitisingPath> readDigitisingVectorFile(const QString& path, QString* error, const QString& targetReference,
                                               core::ReadWatch* watch)
{
    QString reason;
    const QList<core::VectorPolygon> read = core::readPolygonFile(path, &reason, targetReference, watch);
    QList<DigitisingPath> paths;
    paths.reserve(read.size());
    for (const core::VectorPolygon& polygon : read) {
        QList<QPointF> points = cleanDigitisingPoints(QList<QPointF>(polygon.points.cbegin(), polygon.points.cend()),
                                                      polygon.open);
        if (points.size() >= 2)
            paths.append({std::move(points), polygon.open});
    }
    if (paths.isEmpty())
        failDigitising(error, reason.isEmpty() ? QStringLiteral("No polygon geometries found in file.") : reason);
    return paths;
}

bool isDigitisingFilePath(const QString& path)
{
    static const QStringList suffixes{QStringLiteral("gpkg"), QStringLiteral("tab"), QStringLiteral("shp"),
                                      QStringLiteral("dxf"), QStringLiteral("json")};
    return suffixes.contains(digitisingSuffix(path));
}

namespace {

// Lines of a file read a block at a time; a line longer than a block ends the reading.
class DxfLineReader {
public:
    explicit DxfLineReader(QFile& file) : m_file(file), m_buffer(size_t(1) << 20) {}

    bool next(std::string_view* line)
    {
        for (;;) {
            const char* start = m_buffer.data() + m_begin;
            if (const void* newline = std::memchr(start, '\n', m_end - m_begin)) {
                const size_t length = static_cast<const char*>(newline) - start;
                *line = std::string_view(start, length);
                m_begin += length + 1;
                return true;
            }
            if (m_atEnd) {
                if (m_begin == m_end)
                    return false;
                *line = std::string_view(start, m_end - m_begin);
                m_begin = m_end;
                return true;
            }
            if (m_begin == 0 && m_end == m_buffer.size())
                return false;
            std::memmove(m_buffer.data(), start, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
            const qint64 got = m_file.read(m_buffer.data() + m_end, qint64(m_buffer.size() - m_end));
            if (got < 0)
                return false;
            m_atEnd = got == 0;
            m_end += size_t(got);
        }
    }

private:
    QFile& m_file;
    std::vector<char> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_atEnd = false;
};

// A plain decimal number as the writer formats them; "nan", "inf", '+' and exponents are not.
bool parseDxfNumber(std::string_view text, double* value)
{
    const size_t digits = text.find_first_not_of("-.0123456789");
    if (text.empty() || digits != std::string_view::npos)
        return false;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

std::optional<QList<DigitisingPath>> readWrittenDigitisingDxf(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    DxfLineReader reader(file);
    std::string_view line;
    const auto expect = [&](std::initializer_list<std::string_view> lines) {
        for (std::string_view wanted : lines)
            if (!reader.next(&line) || line != wanted)
                return false;
        return true;
    };
    const auto number = [&](std::string_view code, double* value) {
        return reader.next(&line) && line == code && reader.next(&line) && parseDxfNumber(line, value);
    };
    double x = 0.0;
    double y = 0.0;
    const auto point = [&] { return number("10", &x) && number("20", &y) && expect({"30", "0.0"}); };
    if (!expect({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1009", "9", "$EXTMIN"}) || !point()
        || !expect({"9", "$EXTMAX"}) || !point() || !expect({"0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"}))
        return std::nullopt;
    QList<DigitisingPath> paths;
    for (;;) {
        if (!expect({"0"}) || !reader.next(&line))
            return std::nullopt;
        if (line == "ENDSEC")
            break;
        if (line != "POLYLINE" || !expect({"8", "0", "66", "1", "70"}) || !reader.next(&line)
            || (line != "0" && line != "1"))
            return std::nullopt;
        const bool flaggedClosed = line == "1";
        QList<QPointF> points;
        for (;;) {
            if (!expect({"0"}) || !reader.next(&line))
                return std::nullopt;
            if (line == "SEQEND")
                break;
            if (line != "VERTEX" || !expect({"8", "0"}) || !point())
                return std::nullopt;
            points.append(QPointF(x, y));
        }
        if (!expect({"8", "0"}) || points.size() < 2)
            return std::nullopt;
        // As the vector reader takes a polyline: closed when flagged or ending on its first
        // point, then stored without its closing copies.
        const bool closed = flaggedClosed || points.first() == points.last();
        if (closed)
            while (points.size() > 1 && points.last() == points.first())
                points.removeLast();
        if (points.size() >= 2)
            paths.append({std::move(points), !closed});
    }
    if (!expect({"0", "EOF"}) || reader.next(&line) || paths.isEmpty())
        return std::nullopt;
    return paths;
}

QList<DigitisingPath> readDigitisingFile(const QString& path, QString* error, const QString& targetReference,
                                         core::ReadWatch* watch)
{
    if (digitisingSuffix(path) == QLatin1String("json"))
        return readSubsetPolygonJson(path, error);
    // Our own files are read directly; GDAL's DXF reader takes any other.
    if (digitisingSuffix(path) == QLatin1String("dxf"))
        if (std::optional<QList<DigitisingPath>> own = readWrittenDigitisingDxf(path))
            return *std::move(own);
    return readDigitisingVectorFile(path, error, targetReference, watch);
}

}  // namespace grid
