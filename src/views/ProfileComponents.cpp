/*
 * Turns free-form TEM component names into comparable keys, converts per-component visibility and
 * style between text entries and hashes, and answers which series a profile row shows and how its
 * amplitude axis is labelled. Text entries pass through one splitter, then a small visitor that
 * decides which values are kept. The parse functions keep keys as written, so the normalise
 * functions are a separate step after them. The visibility test copes with both kinds of key, and
 * the channel filter and the units lookup build on it. Nothing is shared between calls.
 */
#include "views/ProfileComponents.h"

#include "core/QuotedText.h"
#include "settings/SettingsFunctions.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

// Punctuation and inner spaces vanish, so "dB_z", "DBZ" and "db z" all become "dbz". Text without
// a letter or digit, such as "" or "--", falls back to "tem" and therefore compares equal to a
// component really named "tem".
QString normaliseTemComponentKey(const QString& text)
{
    const QString trimmed = text.trimmed();
    QString key;
    key.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        if (c.isLetterOrNumber())
            key.append(c.toLower());
    }
    return key.isEmpty() ? QStringLiteral("tem") : key;
}

bool sameTemComponentKey(const QString& a, const QString& b)
{
    return normaliseTemComponentKey(a) == normaliseTemComponentKey(b);
}

namespace {

// Canonical and alias entries are collected apart because QHash iterates in no defined order, so
// an alias may turn up before or after its canonical key. With "dbz"=false and "dB_z"=true the
// result is "dbz"=false; merge is consulted between aliases alone.
template <typename T, typename Merge>
QHash<QString, T> normaliseKeys(const QHash<QString, T>& stored, Merge merge)
{
    QHash<QString, T> canonical;
    QHash<QString, T> aliases;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const QString key = normaliseTemComponentKey(it.key());
        // The comparison uses the trimmed key, so "dbz" with spaces around it still counts as
        // canonical.
        if (key == it.key().trimmed()) {
            canonical.insert(key, it.value());
        } else {
            auto found = aliases.find(key);
            if (found == aliases.end())
                aliases.insert(key, it.value());
            else
                *found = merge(*found, it.value());
        }
    }
    // Must run after the loop above: insert overwrites, which is what makes a canonical value
    // replace the merged alias value.
    for (auto it = canonical.cbegin(); it != canonical.cend(); ++it)
        aliases.insert(it.key(), it.value());
    return aliases;
}

// Key and value of one "key=value" entry, both trimmed and unquoted.
std::optional<std::pair<QString, QString>> splitEntry(const QString& raw)
{
    const QString entry = stripEnclosingQuotes(raw);
    const qsizetype eq = entry.indexOf(u'=');
    // Rejects both a missing "=" (-1) and an empty key (0). The first "=" splits, so "a=b=c" gives
    // key "a" and value "b=c".
    if (eq < 1)
        return std::nullopt;
    const QString key = stripEnclosingQuotes(entry.left(eq));
    // A key made of nothing but quotes is empty only after unquoting, hence this second test. An
    // empty value passes and is left to the visitor to judge.
    if (key.isEmpty())
        return std::nullopt;
    return std::make_pair(key, stripEnclosingQuotes(entry.mid(eq + 1)));
}

// Visits entries in list order, which is what lets a later duplicate win when the visitor inserts
// into a hash. Without splitCommas an element is one entry: "bx=1,bz=2" then has the value
// "1,bz=2", which is no integer.
template <typename Visit>
void forEachEntry(const QStringList& elements, bool splitCommas, Visit visit)
{
    for (const QString& element : elements) {
        const QStringList parts = splitCommas ? element.split(u',', Qt::SkipEmptyParts) : QStringList{element};
        for (const QString& part : parts) {
            if (const auto entry = splitEntry(part))
                visit(entry->first, entry->second);
        }
    }
}

template <typename T, typename Format>
QStringList formatEntries(const QHash<QString, T>& values, Format format)
{
    QStringList out;
    out.reserve(values.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        out.append(QStringLiteral("%1=%2").arg(it.key(), format(it.value())));
    // Hash order can differ between runs; sorting makes equal hashes give equal lists.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

QHash<QString, bool> normaliseComponentVisibility(const QHash<QString, bool>& visibility)
{
    return normaliseKeys(visibility, [](bool kept, bool alias) { return kept || alias; });
}

QHash<QString, int> normaliseComponentStyles(const QHash<QString, int>& styles)
{
    return normaliseKeys(styles, [](int kept, int) { return kept; });
}

// Numbers are tried first: "0" hides and any other integer, such as "2" or "-1", shows. Other
// words, such as "yes", store nothing, so an earlier entry for that key stays in force.
QHash<QString, bool> parseComponentVisibility(const QStringList& entries)
{
    QHash<QString, bool> out;
    forEachEntry(entries, true, [&out](const QString& key, const QString& value) {
        bool ok = false;
        const int number = value.toInt(&ok, 10);
        if (ok)
            out.insert(key, number != 0);
        else if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            out.insert(key, true);
        else if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            out.insert(key, false);
    });
    return out;
}

// The integer is stored as it stands, without a range check; "2.5" or an empty value is skipped.
QHash<QString, int> parseComponentStyles(const QStringList& entries, bool splitCommas)
{
    QHash<QString, int> out;
    forEachEntry(entries, splitCommas, [&out](const QString& key, const QString& value) {
        bool ok = false;
        const int style = value.toInt(&ok, 10);
        if (ok)
            out.insert(key, style);
    });
    return out;
}

// Writes 1 and 0, which parseComponentVisibility reads back as the same booleans.
QStringList formatComponentVisibility(const QHash<QString, bool>& visibility)
{
    return formatEntries(visibility, [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); });
}

QStringList formatComponentStyles(const QHash<QString, int>& styles)
{
    return formatEntries(styles, [](int v) { return QString::number(v); });
}

// A member that is absent or of the wrong JSON type leaves its field as it was, so the caller
// fills *row with defaults first. On false *row is unchanged. The component hashes and data ranges
// are not read from the JSON.
bool parseProfileRowJson(const QString& text, ProfileRowSettings* row)
{
    if (!row)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const auto readInt = [&o](const char* name, int& field) {
        const QJsonValue v = o.value(QLatin1String(name));
        // toInt returns its argument when the number is not whole, so passing the truncated value
        // turns 3.7 into 3 instead of 0.
        if (v.isDouble())
            field = v.toInt(int(v.toDouble()));
    };
    const auto readDouble = [&o](const char* name, double& field) {
        const QJsonValue v = o.value(QLatin1String(name));
        if (v.isDouble())
            field = v.toDouble();
    };
    const auto readBool = [&o](const char* name, bool& field) {
        const QJsonValue v = o.value(QLatin1String(name));
        if (v.isBool())
            field = v.toBool();
    };
    readInt("startChannel", row->startChannel);
    readInt("endChannel", row->endChannel);
    readInt("emphasiseEveryNthChannel", row->emphasiseEveryNthChannel);
    if (const QJsonValue v = o.value(QLatin1String("scaleMode")); v.isString())
        row->scaleMode = settings::parseProfileScaleMode(v.toString());
    if (const QJsonValue v = o.value(QLatin1String("colourMode")); v.isString())
        row->colourMode = settings::parseProfileColourMode(v.toString());
    // An empty string is accepted and clears the path, which selects the default palette; leaving
    // the member out keeps the current path.
    if (const QJsonValue v = o.value(QLatin1String("lineColourLutPath")); v.isString())
        row->lineColourLutPath = v.toString().trimmed();
    readDouble("lineStrokeWidth", row->lineStrokeWidth);
    readDouble("linearLimit", row->linearLimit);
    readDouble("stationMin", row->stationMin);
    readDouble("stationMax", row->stationMax);
    readDouble("amplitudeMin", row->amplitudeMin);
    readDouble("amplitudeMax", row->amplitudeMax);
    readBool("stationAutoRange", row->stationAutoRange);
    readBool("amplitudeAutoRange", row->amplitudeAutoRange);
    return true;
}

namespace ui {

bool componentVisibleInRow(const QString& component, const ProfileRowSettings& row)
{
    // Has to come before normalising, which would turn a blank name into "tem" and apply that
    // component's setting to it.
    if (component.trimmed().isEmpty())
        return true;
    const QHash<QString, bool>& map = row.componentVisibility;
    if (const auto it = map.constFind(component); it != map.cend())
        return it.value();
    const QString key = normaliseTemComponentKey(component);
    if (const auto it = map.constFind(key); it != map.cend())
        return it.value();
    // Reached when neither the name as given nor its key is stored; finds maps whose keys were not
    // normalised, such as a stored "dB_z" for the component "DBZ".
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (normaliseTemComponentKey(it.key()) == key)
            return it.value();
    }
    return true;
}

// Both channel limits are inclusive. A series with the default gateIndex of -1 passes the row's
// default limits but is hidden once startChannel is 0 or more.
bool seriesVisibleInRow(const ProfileSeries& series, const ProfileRowSettings& row)
{
    return series.gateIndex >= row.startChannel && series.gateIndex <= row.endChannel
        && componentVisibleInRow(series.component, row);
}

QString amplitudeAxisLabel(int scaleMode, const QString& units)
{
    const QString u = units.trimmed();
    switch (scaleMode) {
    case ProfileScaleLogLinear:
        return u.isEmpty() ? QCoreApplication::translate("QObject", "log/linear")
                           : QCoreApplication::translate("QObject", "%1 (log/linear)").arg(u);
    case ProfileScaleLog:
        return u.isEmpty() ? QCoreApplication::translate("QObject", "log")
                           : QCoreApplication::translate("QObject", "%1 (log)").arg(u);
    // Linear and unknown modes give the bare units, which may be an empty label.
    default:
        return u;
    }
}

// The spelling of the first visible series is returned: "nT/s" and "NT/S" give "nT/s", while
// "nT/s" and "pT" give an empty string. Series without units are passed over rather than counted
// as a mismatch. The result is also empty when no visible TEM series has units.
QString commonTemUnits(const QList<ProfileSeries>& series, const ProfileRowSettings& row)
{
    QString result;
    for (const ProfileSeries& s : series) {
        if (s.kind != 1 || !seriesVisibleInRow(s, row))
            continue;
        const QString units = s.units.trimmed();
        if (units.isEmpty())
            continue;
        if (result.isEmpty())
            result = units;
        else if (units.compare(result, Qt::CaseInsensitive) != 0)
            return {};
    }
    return result;
}

}  // namespace ui
