#include "gridrecord/DigitisingFiles.h"

#include "gdalenv/GdalDataPaths.h"
#include "grid/DigitisingEditor.h"
#include "grid/PublishStagedOutputs.h"
#include "import/EpsgCode.h"
#include "mainwindow/archive_export/SubsetPolygons.h"
#include "maps/overlays/VectorFileReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>
#include <ogr_spatialref.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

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

// The files a format writes beside its main file; an older set's extras must not outlive it.
const QStringList& digitisingCompanionSuffixes(const QString& key)
{
    static const QStringList shp{QStringLiteral("shp"), QStringLiteral("shx"), QStringLiteral("dbf"),
                                 QStringLiteral("prj"), QStringLiteral("cpg"), QStringLiteral("qix")};
    static const QStringList tab{QStringLiteral("tab"), QStringLiteral("dat"), QStringLiteral("map"),
                                 QStringLiteral("id"), QStringLiteral("ind")};
    static const QStringList none;
    return key == QLatin1String("shp") ? shp : key == QLatin1String("tab") ? tab : none;
}

}  // namespace

QList<QPointF> cleanDigitisingPoints(const QList<QPointF>& points, bool open)
{
    QList<QPointF> kept;
    kept.reserve(points.size());
    for (const QPointF& p : points)
        if (std::isfinite(p.x()) && std::isfinite(p.y()))
            kept.append(p);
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

// The DXF number text appended to `out`: fixed notation with 12 decimals, trailing zeros and a
// point they leave bare dropped, no sign on a value that rounds to zero.
void appendDxfNumber(QByteArray& out, double value)
{
    char buffer[400];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 12);
    const char* end = r.ptr;
    while (end > buffer && end[-1] == '0')
        --end;
    if (end > buffer && end[-1] == '.')
        --end;
    if (end - buffer == 2 && buffer[0] == '-' && buffer[1] == '0') {
        out += '0';
        return;
    }
    out.append(buffer, end - buffer);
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
    QSaveFile file(outputPath);
    if (!file.open(QIODevice::WriteOnly))
        return failDigitising(error,
                              QStringLiteral("Unable to create output: %1").arg(QDir::toNativeSeparators(outputPath)));
    constexpr qsizetype kBlock = 1 << 20;
    QByteArray out;
    out.reserve(kBlock + 4096);
    bool written = true;
    const auto flush = [&file, &out, &written] {
        written = written && file.write(out) == out.size();
        out.resize(0);
    };
    const auto text = [&out](const char* code, const char* value) {
        out += code;
        out += '\n';
        out += value;
        out += '\n';
    };
    const auto number = [&out](const char* code, double value) {
        out += code;
        out += '\n';
        appendDxfNumber(out, value);
        out += '\n';
    };
    const auto point = [&number, &text](double x, double y) {
        number("10", x);
        number("20", y);
        text("30", "0.0");
    };
    text("0", "SECTION");
    text("2", "HEADER");
    text("9", "$ACADVER");
    text("1", "AC1009");
    text("9", "$EXTMIN");
    point(minX, minY);
    text("9", "$EXTMAX");
    point(maxX, maxY);
    text("0", "ENDSEC");
    text("0", "SECTION");
    text("2", "ENTITIES");
    for (const DigitisingPath& path : std::as_const(kept)) {
        text("0", "POLYLINE");
        text("8", "0");
        text("66", "1");
        text("70", path.open ? "0" : "1");
        for (const QPointF& p : path.points) {
            text("0", "VERTEX");
            text("8", "0");
            point(p.x(), p.y());
            if (out.size() >= kBlock)
                flush();
        }
        text("0", "SEQEND");
        text("8", "0");
    }
    text("0", "ENDSEC");
    text("0", "EOF");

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

bool exportDigitisingPaths(const QList<DigitisingPath>& paths, const QString& outputPath, const QString& crsText,
                           bool localMetres, std::optional<int> epsgCode, QString* error, int* count)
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
    QTemporaryDir staging(target.absolutePath() + QStringLiteral("/.tessaron-stage-XXXXXX"));
    if (!staging.isValid())
        return failDigitising(error, QStringLiteral("Unable to create output: %1").arg(staging.errorString()));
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
            const QFileInfo info(name);
            const QString upper = info.completeBaseName() + QLatin1Char('.') + info.suffix().toUpper();
            if (upper != name && !stageDir.rename(name, upper))
                return failDigitising(error, QStringLiteral("Unable to create output: %1")
                                                 .arg(QDir::toNativeSeparators(target.absoluteFilePath())));
        }
    }
    const QStringList staged = QDir(staging.path()).entryList(QDir::Files | QDir::Hidden);
    QString message;
    if (!processing::polygonclip::publishStagedOutputs(QDir(staging.path()), target.absoluteFilePath(), nullptr,
                                                       &message))
        return failDigitising(error, message);
    // Companions of an earlier set that the new one does not have (an old .prj) would describe it wrongly.
    for (const QString& companion : digitisingCompanionSuffixes(type.key)) {
        for (const QString& name : {target.completeBaseName() + QLatin1Char('.') + companion,
                                    target.completeBaseName() + QLatin1Char('.') + companion.toUpper()}) {
            if (!staged.contains(name) && name != target.fileName())
                QFile::remove(target.absoluteDir().filePath(name));
        }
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

QList<DigitisingPath> readDigitisingVectorFile(const QString& path, QString* error, const QString& targetReference)
{
    QString reason;
    const QList<core::VectorPolygon> read = core::readPolygonFile(path, &reason, targetReference);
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

QList<DigitisingPath> readDigitisingFile(const QString& path, QString* error, const QString& targetReference)
{
    if (digitisingSuffix(path) == QLatin1String("json"))
        return readSubsetPolygonJson(path, error);
    return readDigitisingVectorFile(path, error, targetReference);
}

}  // namespace grid
