/*
 * Converts between the loosely typed values of the settings store and the types the descriptors
 * declare. Reads go from readTyped through effectiveValue to typedFromRaw; writes go from
 * storedFromTyped to setValue. Both directions share the number, bool and colour helpers, so a
 * value is clamped and defaulted by the same rules whichever way it travels. An invalid QVariant
 * stands for "absent" throughout. No state is held here; the store does its own locking.
 */
#include "settings/TypedAccess.h"

#include "settings/SettingsIO.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace settings {

namespace {

// Bool is left out on purpose: toNumber then refuses it, and toBool handles it before asking here.
bool isNumberType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// The number a raw value holds: numbers as they are, texts parsed in the C locale (QString's
// own parser). Bools and anything else are not numbers.
std::optional<double> toNumber(const QVariant& v)
{
    const int type = v.typeId();
    if (isNumberType(type))
        return v.toDouble();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        bool ok = false;
        // QString's parser also accepts "inf" and "nan", so a successful parse can still give a
        // non-finite number that callers must check for.
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

std::optional<bool> toBool(const QVariant& v)
{
    const int type = v.typeId();
    if (type == QMetaType::Bool)
        return v.toBool();
    if (isNumberType(type)) {
        // NaN compares unequal to 0 and would read as true without the finite check.
        const double d = v.toDouble();
        if (std::isfinite(d))
            return d != 0;
        return std::nullopt;
    }
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        const QString text = v.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        // Numeric texts count too: "0" and "0.0" are false, "2" is true, while "yes" fails to
        // parse and gives no value.
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (ok && std::isfinite(d))
            return d != 0;
    }
    return std::nullopt;
}

// Gives an invalid QColor for an unknown name or an unsupported type; colourValue takes that as
// the cue to use the default.
QColor toColour(const QVariant& v)
{
    if (v.typeId() == QMetaType::QColor)
        return v.value<QColor>();
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray)
        return QColor(v.toString().trimmed());
    return {};
}

// Starts from the default and replaces it only when the value is usable, so an absent value gives
// the default even with invalidReadsAsMin. The default itself is not clamped. Needs d.min <=
// d.max, as std::clamp does.
QVariant numberValue(const KeyDescriptor& d, const QVariant& value)
{
    const double def = d.def.toDouble();
    double x = def;
    if (value.isValid()) {
        const std::optional<double> n = toNumber(value);
        // Infinity shows the difference between the branches: here "inf" clamps to the maximum,
        // while in the other branch it is not finite and leaves the default.
        if (d.invalidReadsAsMin) {
            x = (!n || std::isnan(*n)) ? d.min : std::clamp(*n, d.min, d.max);
        } else if (n && std::isfinite(*n)) {
            x = std::clamp(*n, d.min, d.max);
        }
        // qBound and std::clamp pass NaN through, so NaN never reaches the clamp; a NaN default
        // (the plan-map ranges) stays NaN.
    }
    // Rounding follows the clamp and takes halves away from zero: 2.5 becomes 3 and -2.5 becomes
    // -3.
    if (d.type == ValueType::Int)
        return static_cast<int>(std::llround(x));
    return x;
}

QVariant boolValue(const KeyDescriptor& d, const QVariant& value)
{
    if (value.isValid()) {
        if (const std::optional<bool> b = toBool(value))
            return *b;
    }
    return d.def.toBool();
}

QColor colourValue(const KeyDescriptor& d, const QVariant& value)
{
    if (value.isValid()) {
        const QColor c = toColour(value);
        if (c.isValid())
            return c;
    }
    return QColor(d.def.toString());
}

}  // namespace

QString colourName(const QColor& colour)
{
    return colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

QVariant typedFromRaw(const KeyDescriptor& d, const QVariant& raw)
{
    switch (d.type) {
    case ValueType::Bool:
        return boolValue(d, raw);
    case ValueType::Int:
    case ValueType::Double:
        return numberValue(d, raw);
    case ValueType::Text:
        return raw.isValid() ? raw.toString() : d.def.toString();
    case ValueType::TextList:
        // A one-element list comes back from the INI as a QString and an empty one as @Invalid.
        return raw.isValid() ? raw.toStringList() : d.def.toStringList();
    case ValueType::Colour:
        return colourValue(d, raw);
    case ValueType::EnumText: {
        if (!raw.isValid())
            return d.def.toString();
        // Absent gives the default text, but present and unknown gives the first text, which may
        // differ. QList::value keeps an empty text list from being indexed out of range.
        const int index = enumTextIndex(d.enumTexts, raw.toString());
        return d.enumTexts.value(index < 0 ? 0 : index);
    }
    case ValueType::Bytes:
        return raw.isValid() ? raw.toByteArray() : d.def.toByteArray();
    }
    return raw;
}

// Unlike typedFromRaw, an invalid value for a text list or bytes is staged as empty, not as the
// default.
QVariant storedFromTyped(const KeyDescriptor& d, const QVariant& value)
{
    switch (d.type) {
    case ValueType::Bool:
        return boolValue(d, value);
    case ValueType::Int:
    case ValueType::Double:
        return numberValue(d, value);
    case ValueType::Text:
        return value.isValid() ? value.toString() : d.def.toString();
    case ValueType::TextList:
        return value.toStringList();
    case ValueType::Colour:
        return colourName(colourValue(d, value));
    case ValueType::EnumText: {
        int index = -1;
        // A number is taken as an index and must be whole and in range. With three texts, 2 picks
        // the third, while 1.5, -1 and 3 leave index at -1 and so stage the default text. A text
        // such as "2" is matched as text instead.
        if (isNumberType(value.typeId())) {
            const double n = value.toDouble();
            if (std::isfinite(n) && n == std::floor(n) && n >= 0 && n < d.enumTexts.size())
                index = static_cast<int>(n);
        } else if (value.isValid()) {
            index = enumTextIndex(d.enumTexts, value.toString());
        }
        return index >= 0 ? d.enumTexts[index] : d.def.toString();
    }
    case ValueType::Bytes:
        return value.toByteArray();
    }
    return value;
}

QVariant readTyped(const SettingsIO& io, const KeyDescriptor& d)
{
    // No default is passed, so a key found in neither scope arrives invalid and typedFromRaw
    // applies the descriptor's default.
    return typedFromRaw(d, io.effectiveValue(d.scope, d.key));
}

void writeTyped(SettingsIO& io, const KeyDescriptor& d, const QVariant& value)
{
    io.setValue(d.scope, d.key, storedFromTyped(d, value));
}

bool readBool(const SettingsIO& io, KeyId id)
{
    return readTyped(io, descriptor(id)).toBool();
}

int readInt(const SettingsIO& io, KeyId id)
{
    return readTyped(io, descriptor(id)).toInt();
}

double readDouble(const SettingsIO& io, KeyId id)
{
    return readTyped(io, descriptor(id)).toDouble();
}

QString readText(const SettingsIO& io, KeyId id)
{
    return readTyped(io, descriptor(id)).toString();
}

QStringList readTextList(const SettingsIO& io, KeyId id)
{
    return readTyped(io, descriptor(id)).toStringList();
}

QColor readColour(const SettingsIO& io, KeyId id)
{
    return readTyped(io, descriptor(id)).value<QColor>();
}

int readEnumIndex(const SettingsIO& io, KeyId id)
{
    const KeyDescriptor& d = descriptor(id);
    // readTyped can return a default that is not among the texts; the -1 for that becomes 0, so
    // callers can index with the result when there are texts.
    return std::max(0, enumTextIndex(d.enumTexts, readTyped(io, d).toString()));
}

}  // namespace settings
