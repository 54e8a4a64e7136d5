/*
 * Turns a JSON configuration file into a grid export request, or into one error text that says why
 * it was refused. The small parsers map names to the integer codes held in the request and read a
 * region from several JSON shapes. The reader calls them while it fills the request field by
 * field, and stops at the first value it cannot accept. Missing numbers mostly get a fallback
 * first, and the range checks that depend on several fields run together at the end.
 */
#include "app/PlanGridExportConfig.h"
#include "core/Paths.h"

#include "core/JsonValues.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QThread>

#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace {

using core::kNaN;

// There is no conversion from text: a quoted "25" gives the fallback, just as a missing key does.
double numberOr(const QJsonValue& value, double fallback)
{
    return value.isDouble() ? value.toDouble() : fallback;
}

// NaN fails both tests; infinity passes the comparison and is stopped by isfinite.
bool positiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// The alias is consulted only when the main key is missing or blank, so the main key wins when
// both hold text.
QString firstNonEmpty(const QJsonObject& root, const QString& key, const QString& alias)
{
    const QString text = readJsonTrimmedString(root, key);
    return text.isEmpty() ? readJsonTrimmedString(root, alias) : text;
}

// Lets a caller report and refuse in one return statement; error may be null when the text is not
// wanted.
std::optional<PlanGridExportConfig> noConfig(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

}  // namespace

// Several spellings share a code, so NC, NETCDF and GRD all give 1. Blank text is unknown here;
// the reader substitutes its default before calling.
std::optional<int> parsePlanGridFormat(const QString& text)
{
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("ERS"))
        return 0;
    if (t == QLatin1String("GRD") || t == QLatin1String("NETCDF") || t == QLatin1String("NC"))
        return 1;
    if (t == QLatin1String("GEOSOFT") || t == QLatin1String("GEO"))
        return 2;
    return std::nullopt;
}

std::optional<int> parsePlanGridInterpolation(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("minimumcurvature") || t == QLatin1String("minimum_curvature")
        || t == QLatin1String("minimum-curvature"))
        return 0;
    if (t == QLatin1String("nearestneighbour") || t == QLatin1String("nearest_neighbor")
        || t == QLatin1String("nearest-neighbour") || t == QLatin1String("nearest"))
        return 1;
    return std::nullopt;
}

// Unlike the format and interpolation parsers, this one accepts blank text, as 0, so an absent key
// selects all lines without a default in the reader.
std::optional<int> parsePlanGridLineSelectionMode(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("all"))
        return 0;
    if (t == QLatin1String("selection") || t == QLatin1String("selected"))
        return 1;
    if (t == QLatin1String("filtered") || t == QLatin1String("filter"))
        return 2;
    return std::nullopt;
}

// The order is xmin, xmax, ymin, ymax, not corner by corner: [500, 100, 20, 80] gives left 100,
// right 500, top 20 and bottom 80. A bound that is not a number becomes NaN in an array or object,
// but makes the whole region fail in a string. Entries after the fourth are ignored.
std::optional<QRectF> parsePlanGridRegion(const QJsonValue& value)
{
    double xmin = kNaN, xmax = kNaN, ymin = kNaN, ymax = kNaN;
    if (value.isArray()) {
        const QJsonArray a = value.toArray();
        if (a.size() < 4)
            return std::nullopt;
        xmin = numberOr(a.at(0), kNaN);
        xmax = numberOr(a.at(1), kNaN);
        ymin = numberOr(a.at(2), kNaN);
        ymax = numberOr(a.at(3), kNaN);
    } else if (value.isObject()) {
        const QJsonObject o = value.toObject();
        // The alias also steps in when the main key is present but not a number; if neither is
        // numeric the bound is NaN.
        const auto bound = [&o](const char* key, const char* alias) {
            const QJsonValue first = o.value(QLatin1String(key));
            return first.isDouble() ? first.toDouble() : numberOr(o.value(QLatin1String(alias)), kNaN);
        };
        xmin = bound("xmin", "x_min");
        xmax = bound("xmax", "x_max");
        ymin = bound("ymin", "y_min");
        ymax = bound("ymax", "y_max");
    } else if (value.isString()) {
        const QStringList parts = value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (parts.size() < 4)
            return std::nullopt;
        double v[4];
        // The C locale keeps the decimal sign a point whatever the user's settings, which matters
        // because the comma separates the bounds.
        const QLocale c = QLocale::c();
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            v[i] = c.toDouble(parts.at(i).trimmed(), &ok);
            if (!ok)
                return std::nullopt;
        }
        xmin = v[0];
        xmax = v[1];
        ymin = v[2];
        ymax = v[3];
    } else {
        return std::nullopt;
    }
    // Swapped bounds are accepted; NaN bounds survive for the command's own check.
    const double left = std::isnan(xmin) || std::isnan(xmax) ? xmin : std::min(xmin, xmax);
    // A pair with a NaN is left unsorted because std::min and std::max return their first argument
    // when the comparison is false. Sorting NaN and 5 would give NaN on both sides and lose the 5.
    const double right = std::isnan(xmin) || std::isnan(xmax) ? xmax : std::max(xmin, xmax);
    const double top = std::isnan(ymin) || std::isnan(ymax) ? ymin : std::min(ymin, ymax);
    const double bottom = std::isnan(ymin) || std::isnan(ymax) ? ymax : std::max(ymin, ymax);
    // Top holds the smaller y and bottom the larger, so ymin is read back as top().
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Returns a configuration only when every check passes; otherwise the result is empty and error,
// if given, holds the first problem found. Unknown keys are ignored.
std::optional<PlanGridExportConfig> readPlanGridExportConfig(const QString& path, QString* error)
{
    QFile file(path);
    QString notRegular;
    if (!core::checkRegularFile(path, &notRegular))
        return noConfig(error, notRegular);
    // The size is checked before opening because readAll below loads the whole file into memory.
    if (const QString tooLarge = core::projectFileTooLargeText(path); !tooLarge.isEmpty())
        return noConfig(error, tooLarge);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return noConfig(error, QStringLiteral("Unable to open %1").arg(QDir::toNativeSeparators(path)));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Valid JSON with an array at its root is refused too, since the settings are looked up by
    // key.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return noConfig(error, QStringLiteral("Invalid JSON: %1").arg(parseError.errorString()));
    const QJsonObject root = doc.object();

    PlanGridExportConfig config;
    // This is a reference into config, so filling r fills the value returned at the end.
    exporting::GridExportRequest& r = config.request;

    r.baseOutput = firstNonEmpty(root, QStringLiteral("base_output"), QStringLiteral("baseOutput"));
    if (r.baseOutput.isEmpty())
        return noConfig(error, QStringLiteral("Missing required field: base_output"));

    QString text = readJsonTrimmedString(root, QStringLiteral("format"));
    if (text.isEmpty())
        text = QStringLiteral("ERS");
    const auto format = parsePlanGridFormat(text);
    if (!format)
        return noConfig(error, formatInvalidValueMessage(QStringLiteral("format"), text,
                                                     {QStringLiteral("ERS"), QStringLiteral("GRD"), QStringLiteral("NC"),
                                                      QStringLiteral("NETCDF"), QStringLiteral("GEOSOFT"),
                                                      QStringLiteral("GEO")}));
    r.format = *format;

    text = readJsonTrimmedString(root, QStringLiteral("interpolation"));
    if (text.isEmpty())
        text = QStringLiteral("MinimumCurvature");
    const auto interpolation = parsePlanGridInterpolation(text);
    if (!interpolation)
        return noConfig(error, formatInvalidValueMessage(
                               QStringLiteral("interpolation"), text,
                               {QStringLiteral("minimumcurvature"), QStringLiteral("minimum_curvature"),
                                QStringLiteral("minimum-curvature"), QStringLiteral("nearestneighbour"),
                                QStringLiteral("nearest_neighbor"), QStringLiteral("nearest-neighbour"),
                                QStringLiteral("nearest")}));
    r.interpolation = *interpolation;

    // Whole numbers only; a configuration cannot ask for more threads than the machine has.
    const QJsonValue threads = root.value(QStringLiteral("worker_threads"));
    if (threads.isDouble()) {
        const double v = threads.toDouble();
        // A fraction such as 2.5 is ignored rather than rounded, which leaves workerThreads at its
        // initial value.
        if (std::isfinite(v) && v == std::floor(v)) {
            // The cap is kept at 1 or more because std::clamp needs an upper bound no smaller than
            // its lower one. With 8 threads available, 64 becomes 8 and 0 becomes 1.
            const double cap = std::max(1, QThread::idealThreadCount());
            // Clamping while the value is still a double keeps a huge number from overflowing the
            // conversion to int.
            r.workerThreads = int(std::clamp(v, 1.0, cap));
        }
    }
    // The fallback of 0 is not a usable size: it makes a missing or non-numeric cell_size fail the
    // positive check below.
    r.cellSize = numberOr(root.value(QStringLiteral("cell_size")), 0.0);

    const QJsonValue directional = root.value(QStringLiteral("directional_gridding"));
    const QJsonValue cellX = root.value(QStringLiteral("cell_size_x"));
    const QJsonValue cellY = root.value(QStringLiteral("cell_size_y"));
    const QJsonValue azimuth = root.value(QStringLiteral("gridding_azimuth"));
    // Only a missing key counts as absent. An explicit null, or 1 in place of true, is a wrong
    // type and refuses the file, even when directional gridding is off.
    const auto absentOr = [](const QJsonValue& v, bool typeOk) { return v.isUndefined() || typeOk; };
    if (!absentOr(directional, directional.isBool()) || !absentOr(cellX, cellX.isDouble())
        || !absentOr(cellY, cellY.isDouble()) || !absentOr(azimuth, azimuth.isDouble()))
        return noConfig(error, QStringLiteral("Invalid directional gridding settings"));
    r.directionalGridding = directional.toBool(false);
    r.cellSizeX = cellX.toDouble(0.0);
    r.cellSizeY = cellY.toDouble(0.0);
    r.griddingAzimuth = azimuth.toDouble(0.0);
    // Presence is remembered separately because the default azimuth of 0 is itself a valid angle
    // and could not reveal a missing key.
    const bool hasAzimuth = !azimuth.isUndefined();

    r.searchRadius = numberOr(root.value(QStringLiteral("search_radius")), 0.0);
    r.noData = numberOr(root.value(QStringLiteral("no_data")), -99999.0);

    // A region that cannot be read is refused: gridding the whole survey instead would pass for
    // what was asked.
    const QJsonValue regionValue = root.value(QStringLiteral("region"));
    // Null and blank text count as no region, the same as a missing key, and leave hasRegion
    // untouched.
    const bool regionGiven = !regionValue.isUndefined() && !regionValue.isNull()
                             && !(regionValue.isString() && regionValue.toString().trimmed().isEmpty());
    if (regionGiven) {
        const auto region = parsePlanGridRegion(regionValue);
        if (!region)
            return noConfig(error, QStringLiteral("region must hold four numbers: xmin, xmax, ymin, ymax"));
        r.region = *region;
        config.hasRegion = true;
    }

    r.filterEnabled = readJsonFlag(root.value(QStringLiteral("filter_enabled")), false);
    r.filterBlockSpacing = numberOr(root.value(QStringLiteral("filter_block_spacing")), 0.0);
    r.filterSuffix = readJsonTrimmedString(root, QStringLiteral("filter_suffix"));
    if (r.filterSuffix.isEmpty())
        r.filterSuffix = QStringLiteral("_filt");

    text = firstNonEmpty(root, QStringLiteral("line_selection_mode"), QStringLiteral("lineSelectionMode"));
    const auto mode = parsePlanGridLineSelectionMode(text);
    if (!mode)
        return noConfig(error, formatInvalidValueMessage(QStringLiteral("line_selection_mode"), text,
                                                     {QStringLiteral("all"), QStringLiteral("selection"),
                                                      QStringLiteral("selected"), QStringLiteral("filtered"),
                                                      QStringLiteral("filter")}));
    r.lineSelection.mode = *mode;
    // The line list and the filter are read whatever the mode is; each is required only by its own
    // mode in the checks below.
    r.lineSelection.selectedLines = readJsonStringList(root.value(QStringLiteral("selected_lines")));
    r.lineSelection.lineFilter = readJsonTrimmedString(root, QStringLiteral("line_filter"));
    r.selectedChannels = readJsonStringList(root.value(QStringLiteral("selected_channels")));
    config.coordinateReference =
        firstNonEmpty(root, QStringLiteral("coordinate_reference"), QStringLiteral("crs"));

    // cell_size is required even when directional gridding supplies separate x and y sizes.
    if (!positiveFinite(r.cellSize))
        return noConfig(error, QStringLiteral("cell_size must be a positive number"));
    // Both ends of the azimuth range are accepted, so 0 and 360 each pass. The sizes and angle are
    // not range-checked when directional gridding is off.
    if (r.directionalGridding
        && !(positiveFinite(r.cellSizeX) && positiveFinite(r.cellSizeY) && hasAzimuth
             && std::isfinite(r.griddingAzimuth) && r.griddingAzimuth >= 0.0 && r.griddingAzimuth <= 360.0))
        return noConfig(error, QStringLiteral("Directional gridding requires positive cell_size_x and cell_size_y and "
                                          "gridding_azimuth between 0 and 360"));
    if (!positiveFinite(r.searchRadius))
        return noConfig(error, QStringLiteral("search_radius must be a positive number"));
    if (r.selectedChannels.isEmpty())
        return noConfig(error, QStringLiteral("selected_channels must contain at least one channel"));
    // The parser's literal codes are compared with the enumerators here, so the numbers it returns
    // and LineSelectionMode have to stay in step.
    if (r.lineSelection.mode == int(exporting::LineSelectionMode::Selection) && r.lineSelection.selectedLines.isEmpty())
        return noConfig(error,
                    QStringLiteral("selected_lines must contain at least one line when line_selection_mode=Selection"));
    if (r.lineSelection.mode == int(exporting::LineSelectionMode::Filtered) && r.lineSelection.lineFilter.isEmpty())
        return noConfig(error, QStringLiteral("line_filter must be set when line_selection_mode=Filtered"));
    if (r.filterEnabled) {
        if (!positiveFinite(r.filterBlockSpacing))
            return noConfig(error, QStringLiteral("filter_block_spacing must be positive when filter_enabled=1"));
    } else {
        // With the filter off, any spacing read from the file is dropped unchecked, so a negative
        // value does no harm there; the suffix is kept.
        r.filterBlockSpacing = 0.0;
    }
    return config;
}
