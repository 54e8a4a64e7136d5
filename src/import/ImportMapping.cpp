/*
 * Converts between the texts and the enum values of an import configuration, computes a digest of
 * a mapping and decides which readings count as missing. Tables pair enum numbers with a canonical
 * name and aliases; parsing goes through lookupName, and naming goes back from the number through
 * nameOf. computeMappingHash feeds its fields to SHA-256 in a fixed order through the feed
 * helpers. The null test builds on the no-data test, and nothing here changes shared state.
 */
#include "import/ImportMapping.h"

#include "datareaders/LineIdMatching.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cmath>
#include <initializer_list>

namespace qirdata {

using core::archive::ImportRole;

namespace {

// value is the enum's underlying number and is cast back without a check, so a row must change
// together with its enum. nameOf writes the canonical name; aliases are accepted on reading only,
// so "Aux" comes back as "Auxiliary".
struct NameEntry {
    qint32 value;
    const char* canonical;
    std::initializer_list<const char*> aliases;
};

// Trimmed, case-insensitive match against canonical names and aliases.
std::optional<qint32> lookupName(const QString& text, std::initializer_list<NameEntry> table)
{
    // A blank text matches nothing. The first match in table order wins, so an alias used twice in
    // one table would reach only the first row.
    const QString key = text.trimmed();
    if (key.isEmpty())
        return std::nullopt;
    for (const NameEntry& entry : table) {
        if (key.compare(QLatin1String(entry.canonical), Qt::CaseInsensitive) == 0)
            return entry.value;
        for (const char* alias : entry.aliases) {
            if (key.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0)
                return entry.value;
        }
    }
    return std::nullopt;
}

// Blank and unknown texts give the same fallback, with no sign to the caller. Roles do not go
// through here: parseImportRole returns no value instead, so that its caller can refuse the text.
template <typename Enum>
Enum parseWithFallback(const QString& text, Enum fallback, std::initializer_list<NameEntry> table)
{
    const std::optional<qint32> value = lookupName(text, table);
    return value ? static_cast<Enum>(*value) : fallback;
}

const std::initializer_list<NameEntry> kRoleTable = {
    {0, "LineId", {}},
    {1, "Station", {}},
    {2, "Fiducial", {}},
    {3, "Easting", {}},
    {4, "Northing", {}},
    {5, "Dem", {"DTM"}},
    {6, "CdiConductivity", {}},
    {7, "CdiDepth", {}},
    {8, "TemComponent", {}},
    {9, "TemTime", {}},
    {10, "Auxiliary", {"Aux", "Parameter", "Param"}},
    {11, "CdiRl", {}},
};

const std::initializer_list<NameEntry> kSnapTable = {
    {0, "None", {"Off", "Disabled"}},
    {1, "Closest", {"Nearest"}},
    {2, "Forward", {"Ahead"}},
    {3, "Back", {"Backward", "Reverse"}},
};

const std::initializer_list<NameEntry> kDepthModeTable = {
    {0, "Field", {"Column"}},
    {1, "Constant", {}},
    {2, "Values", {"Value"}},
};

const std::initializer_list<NameEntry> kDepthFieldTable = {
    {0, "TopDepth", {"Top", "Top_Depth"}},
    {1, "BottomDepth", {"Bottom", "Bottom_Depth"}},
    {2, "Thickness", {"LayerThickness"}},
    {3, "RlTopOfLayer", {"RLTop", "RL (top of layer)"}},
    {4, "RlBottomOfLayer", {"RLBottom", "RL (bottom of layer)"}},
    {5, "BottomDepthWithRl", {}},
};

const std::initializer_list<NameEntry> kSignTable = {
    {0, "BelowGroundPositive", {"Positive", "PositiveDown"}},
    {1, "BelowGroundNegative", {"Negative", "NegativeDown"}},
};

const std::initializer_list<NameEntry> kLayoutTable = {
    {0, "ArrayPerRecord", {"Array"}},
    {1, "SinglePointPerRecord", {"SinglePoint", "ScalarPerRecord"}},
};

const std::initializer_list<NameEntry> kTargetTable = {
    {0, "Append", {}},
    {1, "Update", {}},
    {2, "Overwrite", {}},
    {3, "Extend", {}},
};

// Canonical name of value, or the name of `otherwise` when the value is not in the table.
QString nameOf(qint32 value, std::initializer_list<NameEntry> table, const char* otherwise)
{
    for (const NameEntry& entry : table) {
        if (entry.value == value)
            return QString::fromLatin1(entry.canonical);
    }
    return QString::fromLatin1(otherwise);
}

void feedUtf8(QCryptographicHash& hash, const QString& text)
{
    hash.addData(text.toUtf8());
}

void feedInt32(QCryptographicHash& hash, qint32 value)
{
    // Low byte first, whatever the byte order of the machine, so the hash is the same everywhere:
    // 258 is fed as the bytes 2, 1, 0, 0.
    const quint32 v = static_cast<quint32>(value);
    const char bytes[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                           static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
    hash.addData(QByteArrayView(bytes, 4));
}

void feedNumber(QCryptographicHash& hash, double value)
{
    // 17 significant digits tell any two different finite doubles apart, so even the smallest
    // change in a factor or time changes the text that is fed.
    hash.addData(QByteArray::number(value, 'g', 17));
}

void feedLiteral(QCryptographicHash& hash, const char* text)
{
    hash.addData(QByteArrayView(text));
}

}  // namespace

std::optional<ImportRole> parseImportRole(const QString& text)
{
    const std::optional<qint32> value = lookupName(text, kRoleTable);
    if (!value)
        return std::nullopt;
    return static_cast<ImportRole>(*value);
}

QString importRoleName(ImportRole role)
{
    return nameOf(static_cast<qint32>(role), kRoleTable, "Unknown");
}

AppendSnapMode parseAppendSnapMode(const QString& text, AppendSnapMode fallback)
{
    return parseWithFallback(text, fallback, kSnapTable);
}

CdiDepthMode parseCdiDepthMode(const QString& text, CdiDepthMode fallback)
{
    return parseWithFallback(text, fallback, kDepthModeTable);
}

CdiInputLayout parseCdiInputLayout(const QString& text, CdiInputLayout fallback)
{
    return parseWithFallback(text, fallback, kLayoutTable);
}

DepthFieldType parseDepthFieldType(const QString& text, DepthFieldType fallback)
{
    return parseWithFallback(text, fallback, kDepthFieldTable);
}

DepthSignConvention parseDepthSignConvention(const QString& text, DepthSignConvention fallback)
{
    return parseWithFallback(text, fallback, kSignTable);
}

ImportTargetMode parseImportTargetMode(const QString& text, ImportTargetMode fallback)
{
    return parseWithFallback(text, fallback, kTargetTable);
}

bool depthFieldTypeHasSignConvention(DepthFieldType type)
{
    // There is no default case, so a compiler that warns about unhandled enum values points here
    // when a type is added.
    switch (type) {
    case DepthFieldType::Thickness:
    case DepthFieldType::RlTopOfLayer:
    case DepthFieldType::RlBottomOfLayer:
        return false;
    case DepthFieldType::TopDepth:
    case DepthFieldType::BottomDepth:
    case DepthFieldType::BottomDepthWithRl:
        break;
    }
    return true;
}

double depthBelowGround(double value, DepthSignConvention convention)
{
    // With BelowGroundNegative, -12.5 becomes 12.5; otherwise the value passes unchanged. The
    // field type is not known here, so the caller has to ask depthFieldTypeHasSignConvention.
    return convention == DepthSignConvention::BelowGroundNegative ? -value : value;
}

QString appendSnapModeName(AppendSnapMode mode)
{
    return nameOf(static_cast<qint32>(mode), kSnapTable, "None");
}

QString cdiDepthModeName(CdiDepthMode mode)
{
    return nameOf(static_cast<qint32>(mode), kDepthModeTable, "Field");
}

QString cdiInputLayoutName(CdiInputLayout layout)
{
    return nameOf(static_cast<qint32>(layout), kLayoutTable, "ArrayPerRecord");
}

QString depthFieldTypeName(DepthFieldType type)
{
    return nameOf(static_cast<qint32>(type), kDepthFieldTable, "BottomDepth");
}

QString depthSignConventionName(DepthSignConvention convention)
{
    return nameOf(static_cast<qint32>(convention), kSignTable, "BelowGroundPositive");
}

QString lineMatchModeName(LineMatchMode mode)
{
    // There is no table for this enum: a value other than Numeric is written as Exact.
    return mode == LineMatchMode::Numeric ? QStringLiteral("Numeric") : QStringLiteral("Exact");
}

QString importTargetModeName(ImportTargetMode mode)
{
    return nameOf(static_cast<qint32>(mode), kTargetTable, "Append");
}

QString computeMappingHash(const core::archive::ImportMapping& mapping)
{
    // The bytes fed and their order define the digest. Moving, adding or dropping a field gives an
    // unchanged mapping a different hash, which no longer matches one kept from before.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    feedUtf8(hash, mapping.sourcePath);
    feedUtf8(hash, mapping.defnPath);
    feedLiteral(hash, mapping.useGdf2 ? "1" : "0");
    const char16_t unit = mapping.textDelimiter.unicode();
    const char delimiterBytes[2] = {static_cast<char>(unit & 0xff), static_cast<char>(unit >> 8)};
    hash.addData(QByteArrayView(delimiterBytes, 2));
    feedLiteral(hash, mapping.textHasHeader ? "1" : "0");
    // Header rows below 1 count as 1, so 0 and 1 give the same hash.
    feedInt32(hash, std::max(mapping.textHeaderRow, 1));
    feedUtf8(hash, mapping.textIgnorePrefix);
    feedLiteral(hash, "|");
    // The bar after each label marks where it ends: "ab", "c" is fed as ab|c| and "a", "bc" as
    // a|bc|, so the two differ.
    for (const QString& label : mapping.columnLabels) {
        feedUtf8(hash, label);
        feedLiteral(hash, "|");
    }
    for (const core::archive::ColumnMapping& m : mapping.columnMappings) {
        feedInt32(hash, static_cast<qint32>(m.role));
        feedUtf8(hash, m.fieldName);
        feedUtf8(hash, m.temComponentId);
        feedNumber(hash, m.temFactor);
        feedLiteral(hash, m.temFactorNegative ? "T" : "F");
        feedUtf8(hash, m.temLastChannel);
        hash.addData(QByteArray::number(m.temLastChannelColumn));
        feedUtf8(hash, m.temSignalType);
        feedUtf8(hash, m.temUnits);
        for (double t : m.temTimesMs) {
            feedNumber(hash, t);
            feedLiteral(hash, ",");
        }
        // An empty list adds nothing, not even the bar, so a mapping without start and end times
        // hashes as if the two lists did not exist.
        for (const QList<double>* list : {&m.temStartTimesMs, &m.temEndTimesMs}) {
            if (list->isEmpty())
                continue;
            feedLiteral(hash, "|");
            for (double t : *list) {
                feedNumber(hash, t);
                feedLiteral(hash, ",");
            }
        }
        feedLiteral(hash, "|");
        feedLiteral(hash, m.auxNullEnabled ? "T" : "F");
        // The null value counts only while it is enabled; changing it behind a disabled flag
        // leaves the hash alone.
        if (m.auxNullEnabled && m.auxNullValue)
            feedNumber(hash, *m.auxNullValue);
        feedUtf8(hash, m.groupTag);
        feedLiteral(hash, ";");
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool isNoDataValue(double value)
{
    // NaN compares false with everything, so the threshold alone would let it through. Infinities
    // of either sign count as no data too.
    return !std::isfinite(value) || value <= kDummyThreshold;
}

bool isNullValue(double value, std::optional<double> nullValue)
{
    // No-data values are null whatever nullValue holds. Without a nullValue, or with one that is
    // not finite, they are the only nulls.
    if (isNoDataValue(value))
        return true;
    return nullValue && std::isfinite(*nullValue) && matchesNullValue(value, *nullValue);
}

}  // namespace qirdata
