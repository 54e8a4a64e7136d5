#pragma once

// The source description of an import: which file, how its text is laid out and which
// column feeds which survey quantity; plus the enumerations of the import settings.

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace core::archive {

enum class ImportRole : qint32 {
    LineId = 0,
    Station = 1,
    Fiducial = 2,
    Easting = 3,
    Northing = 4,
    Dem = 5,
    CdiConductivity = 6,
    CdiDepth = 7,
    TemComponent = 8,
    TemTime = 9,
    Auxiliary = 10,
    CdiRl = 11,
};

struct ColumnMapping {
    ImportRole role = ImportRole::Auxiliary;
    qint32 column = -1;  // 0-based; -1: found by fieldName
    QString fieldName;
    QString temComponentId;
    double temFactor = 1.0;
    bool temFactorNegative = false;
    QString temLastChannel;
    qint32 temLastChannelColumn = -1;
    QList<double> temTimesMs;
    QList<double> temStartTimesMs;
    QList<double> temEndTimesMs;
    QString temSignalType;
    QString temUnits;
    bool auxNullEnabled = false;
    std::optional<double> auxNullValue;
    QString groupTag;

    bool operator==(const ColumnMapping&) const = default;
};

struct ImportMapping {
    QString sourcePath;
    QString defnPath;
    bool useGdf2 = false;
    qint32 expectedColumnCount = 0;
    QStringList headerLabels;
    QChar textDelimiter = QLatin1Char(',');
    bool textHasHeader = true;
    qint32 textHeaderRow = 1;
    QString textIgnorePrefix;
    QStringList columnLabels;
    QList<ColumnMapping> columnMappings;

    bool operator==(const ImportMapping&) const = default;
};

}  // namespace core::archive

namespace qirdata {

enum class AppendSnapMode : qint32 { None = 0, Closest = 1, Forward = 2, Back = 3 };
enum class LineMatchMode : qint32 { Exact = 0, Numeric = 1 };
enum class CdiDepthMode : qint32 { Field = 0, Constant = 1, Values = 2 };
enum class DepthFieldType : qint32 {
    TopDepth = 0,
    BottomDepth = 1,
    Thickness = 2,
    RlTopOfLayer = 3,
    RlBottomOfLayer = 4,
    BottomDepthWithRl = 5,
};
enum class DepthSignConvention : qint32 { BelowGroundPositive = 0, BelowGroundNegative = 1 };
enum class CdiInputLayout : qint32 { ArrayPerRecord = 0, SinglePointPerRecord = 1 };
enum class ImportTargetMode : qint32 { Append = 0, Update = 1, Overwrite = 2, Extend = 3 };

// Unknown text gives no role.
std::optional<core::archive::ImportRole> parseImportRole(const QString& text);
// "Unknown" for values outside the table.
QString importRoleName(core::archive::ImportRole role);

AppendSnapMode parseAppendSnapMode(const QString& text, AppendSnapMode fallback);
CdiDepthMode parseCdiDepthMode(const QString& text, CdiDepthMode fallback);
CdiInputLayout parseCdiInputLayout(const QString& text, CdiInputLayout fallback);
DepthFieldType parseDepthFieldType(const QString& text, DepthFieldType fallback);
DepthSignConvention parseDepthSignConvention(const QString& text, DepthSignConvention fallback);
ImportTargetMode parseImportTargetMode(const QString& text, ImportTargetMode fallback);

// Only depths carry a sign convention: reduced levels are elevations and thicknesses are
// lengths, both read as given.
bool depthFieldTypeHasSignConvention(DepthFieldType type);
// A depth value of a field with a sign convention, counted positive below ground.
double depthBelowGround(double value, DepthSignConvention convention);

QString appendSnapModeName(AppendSnapMode mode);
QString cdiDepthModeName(CdiDepthMode mode);
QString cdiInputLayoutName(CdiInputLayout layout);
QString depthFieldTypeName(DepthFieldType type);
QString depthSignConventionName(DepthSignConvention convention);
QString lineMatchModeName(LineMatchMode mode);
QString importTargetModeName(ImportTargetMode mode);

// SHA-256 over the mapping's identity (not its resolved columns), 64 lower-case hex digits.
QString computeMappingHash(const core::archive::ImportMapping& mapping);

// Not finite, or a dummy at or below -99999, or below -1e14.
// The one rule for missing readings: a value at or below the dummy threshold (the large
// negative dummies of GDF2 and Geosoft sources, and anything not finite), or a value equal to
// a declared null value within kNullTolerance relative (at least kNullTolerance absolute).
inline constexpr double kDummyThreshold = -99998.999999;
inline constexpr double kNullTolerance = 1e-9;

inline bool matchesNullValue(double value, double nullValue)
{
    return value == nullValue
        || std::fabs(value - nullValue) <= kNullTolerance * std::max({1.0, std::fabs(value), std::fabs(nullValue)});
}

bool isNoDataValue(double value);
// isNoDataValue, or the declared null value.
bool isNullValue(double value, std::optional<double> nullValue);

}  // namespace qirdata
