/*
 * Keeps lists of file-name rules, grouped in named presets, that say how a matching grid is to be
 * displayed. Presets travel as JSON through caller-supplied settings access: loadIpToolSettings
 * parses them, repairs the state with ensure and copies the active preset's rules into
 * activeRules, and saveIpPresets writes them back. IpRuleMatcher compiles the usable masks and
 * finds the first rule for a path. Rule order is priority, so parsing, saving and matching all
 * keep it.
 */
#include "grid/IpPresets.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cmath>

Q_LOGGING_CATEGORY(lcIpTools, "tessaron.grid.iptools")

namespace grid {

namespace {

// These keys serve for writing and reading a preset, and loadIpToolSettings also looks for them to
// tell whether presets carry their own switches.
const QString kLoadLastPolygon = QStringLiteral("loadLastPolygon");
const QString kAutoShowContours = QStringLiteral("autoShowContours");
const QString kAutoShowIpd = QStringLiteral("autoShowIpd");

IpRule makeRule(const char* mask, IpStretch stretch, bool invert)
{
    IpRule r;
    r.mask = QString::fromLatin1(mask);
    r.stretch = stretch;
    r.invert = invert;
    return r;
}

// Accepts a real JSON boolean and nothing else: the text "true" or the number 1 gives the
// fallback.
bool boolOr(const QJsonObject& o, const QString& key, bool fallback)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : fallback;
}

// The mask may match anywhere in the name and ignores case, so "zip_" without stars also finds
// "LINE_ZIP_05.GRD".
QRegularExpression compiledMask(const QString& mask)
{
    return QRegularExpression(
        QRegularExpression::wildcardToRegularExpression(mask, QRegularExpression::UnanchoredWildcardConversion),
        QRegularExpression::CaseInsensitiveOption);
}

QString fileNameOf(const QString& path)
{
    // Both separators: stored paths may come from another system.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // With no separator the text is a bare name already. A path ending in a separator gives an
    // empty name, which firstMatch answers with -1.
    return cut < 0 ? path : path.mid(cut + 1);
}

// Gives no value when the key is missing, does not convert to a number, or is infinite or NaN, so
// callers need no further check for these.
std::optional<double> extraNumber(const IpRule& rule, const QString& key)
{
    const auto it = rule.extras.constFind(key);
    if (it == rule.extras.constEnd())
        return std::nullopt;
    bool ok = false;
    const double x = it->toDouble(&ok);
    if (!ok || !std::isfinite(x))
        return std::nullopt;
    return x;
}

}  // namespace

QList<IpRule> defaultIpRules()
{
    return {makeRule("*zip_*.grd", IpStretch::Linear, false), makeRule("*zrs_*.grd", IpStretch::Histogram, true),
            makeRule("*zlogres_*.grd", IpStretch::Linear, true)};
}

IpPreset defaultIpPreset()
{
    IpPreset p;
    p.name = QCoreApplication::translate("TilvaneWindow", "Default");
    p.rules = defaultIpRules();
    return p;
}

// Tests the mask alone, whether or not the rule is enabled, and expects a name without its folder.
bool ipRuleMatchesFileName(const IpRule& rule, const QString& fileName)
{
    const QRegularExpression re = compiledMask(rule.mask);
    return re.isValid() && re.match(fileName).hasMatch();
}

IpStretch parseIpStretch(const QString& text)
{
    // Any text other than "histogram", the empty one included, means linear, so a rule with a
    // missing or unknown stretch still loads.
    return text.compare(QLatin1String("histogram"), Qt::CaseInsensitive) == 0 ? IpStretch::Histogram
                                                                              : IpStretch::Linear;
}

bool ipRuleUsable(const IpRule& rule)
{
    // A blank mask is ruled out because an empty unanchored pattern would match every name.
    return rule.enabled && !rule.mask.trimmed().isEmpty();
}

// Stores each pattern with its position in the original list, since skipped rules would otherwise
// shift the numbers. With rule 0 disabled and rule 1 usable, the one entry kept carries index 1.
// Compiling here spares that work for each path.
IpRuleMatcher::IpRuleMatcher(const QList<IpRule>& rules)
{
    for (int i = 0; i < rules.size(); ++i) {
        if (!ipRuleUsable(rules[i]))
            continue;
        QRegularExpression re = compiledMask(rules[i].mask);
        if (!re.isValid())
            continue;
        re.optimize();
        m_compiled.append({i, std::move(re)});
    }
}

int IpRuleMatcher::firstMatch(const QString& path) const
{
    // Folders are cut off first so that a folder's name cannot satisfy a mask.
    const QString name = fileNameOf(path);
    if (name.isEmpty())
        return -1;
    for (const auto& [index, re] : m_compiled) {
        if (re.match(name).hasMatch())
            return index;
    }
    return -1;
}

// Compiles all masks on every call; for many paths, keep one IpRuleMatcher instead.
int firstMatchingIpRule(const QList<IpRule>& rules, const QString& path)
{
    return IpRuleMatcher(rules).firstMatch(path);
}

// The mask is the one required field. Missing switches get defaults, with enabled true so that a
// rule without that key is active.
std::optional<IpRule> ipRuleFromJson(const QJsonObject& object)
{
    IpRule r;
    r.mask = object.value(QLatin1String("mask")).toString().trimmed();
    if (r.mask.isEmpty())
        return std::nullopt;
    r.stretch = parseIpStretch(object.value(QLatin1String("stretch")).toString().trimmed());
    r.invert = boolOr(object, QStringLiteral("invert"), false);
    r.sunShade = boolOr(object, QStringLiteral("sunShade"), false);
    r.enabled = boolOr(object, QStringLiteral("enabled"), true);
    const QJsonValue extras = object.value(QLatin1String("extras"));
    if (extras.isObject())
        r.extras = extras.toObject().toVariantMap();
    return r;
}

QJsonObject ipRuleToJson(const IpRule& rule)
{
    QJsonObject o;
    o.insert(QLatin1String("mask"), rule.mask);
    o.insert(QLatin1String("stretch"),
             rule.stretch == IpStretch::Histogram ? QStringLiteral("histogram") : QStringLiteral("linear"));
    o.insert(QLatin1String("invert"), rule.invert);
    o.insert(QLatin1String("sunShade"), rule.sunShade);
    o.insert(QLatin1String("enabled"), rule.enabled);
    // Extras are written back whole, so settings in them that this code does not use survive a
    // load and save.
    o.insert(QLatin1String("extras"), QJsonObject::fromVariantMap(rule.extras));
    return o;
}

std::optional<IpPreset> ipPresetFromJson(const QJsonObject& object)
{
    IpPreset p;
    p.name = object.value(QLatin1String("name")).toString().trimmed();
    if (p.name.isEmpty())
        return std::nullopt;
    p.loadLastPolygon = boolOr(object, kLoadLastPolygon, true);
    p.autoShowContours = boolOr(object, kAutoShowContours, true);
    p.autoShowIpd = boolOr(object, kAutoShowIpd, false);
    for (const QJsonValue& v : object.value(QLatin1String("rules")).toArray()) {
        if (!v.isObject())
            continue;
        // An unreadable rule is dropped and the others stay; the preset itself is refused once no
        // rule is left.
        if (std::optional<IpRule> r = ipRuleFromJson(v.toObject()))
            p.rules.append(std::move(*r));
    }
    if (p.rules.isEmpty())
        return std::nullopt;
    return p;
}

QJsonObject ipPresetToJson(const IpPreset& preset)
{
    QJsonObject o;
    o.insert(QLatin1String("name"), preset.name.trimmed());
    o.insert(kLoadLastPolygon, preset.loadLastPolygon);
    o.insert(kAutoShowContours, preset.autoShowContours);
    o.insert(kAutoShowIpd, preset.autoShowIpd);
    QJsonArray rules;
    for (const IpRule& r : preset.rules)
        rules.append(ipRuleToJson(r));
    o.insert(QLatin1String("rules"), rules);
    return o;
}

std::optional<double> ipRuleClipPercent(const IpRule& rule)
{
    const std::optional<double> x = extraNumber(rule, kIpClipPercentExtra);
    // Both ends are excluded: 2 is returned, while 0 and 100 count as no clipping value.
    if (!x || !(*x > 0.0 && *x < 100.0))
        return std::nullopt;
    return x;
}

double ipRuleIpdYOffset(const IpRule& rule)
{
    return extraNumber(rule, kIpdYOffsetExtra).value_or(0.0);
}

// The order matters: the list is filled first, because clamping against an empty list would still
// give index 0 and the access below would be out of range. With three presets, an index of 5
// becomes 2 and -1 becomes 0. Rules are restored for the active preset alone.
void IpToolState::ensure()
{
    if (presets.isEmpty())
        presets.append(defaultIpPreset());
    activeIndex = std::max(0, std::min(activeIndex, int(presets.size()) - 1));
    if (presets[activeIndex].rules.isEmpty())
        presets[activeIndex].rules = defaultIpRules();
}

// activeRules is a copy, so a later change to the preset's rules shows there after the next call.
void IpToolState::syncActiveRules()
{
    ensure();
    activeRules = presets[activeIndex].rules;
}

// The pointer leads into the presets list and must not be kept across changes to it.
const IpPreset* IpToolState::activePreset() const
{
    return activeIndex >= 0 && activeIndex < presets.size() ? &presets[activeIndex] : nullptr;
}

// Counts enabled rules even when their mask is blank, unlike hasUsableActiveRule: a single enabled
// rule with a blank mask gives 1 here and false there.
int IpToolState::enabledActiveRuleCount() const
{
    return int(std::count_if(activeRules.cbegin(), activeRules.cend(), [](const IpRule& r) { return r.enabled; }));
}

bool IpToolState::hasUsableActiveRule() const
{
    return std::any_of(activeRules.cbegin(), activeRules.cend(), ipRuleUsable);
}

void loadIpToolSettings(IpToolState* state, const IpSettingsAccess& access)
{
    const std::array<QVariant, 3> older = {access.value(QStringLiteral("tilvane/ipTools/loadLastPolygon")),
                                           access.value(QStringLiteral("tilvane/ipTools/autoShowContours")),
                                           access.value(QStringLiteral("tilvane/ipTools/autoShowIpd"))};
    state->presets.clear();
    state->unreadablePresetsText.clear();
    bool switchesStored = false;
    const QString text = access.value(kIpPresetsKey).toString().trimmed();
    if (!text.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray()) {
            // Replaced by "Default" for now; kept aside so the next save does not lose it.
            state->unreadablePresetsText = text;
            qCWarning(lcIpTools).noquote()
                << QStringLiteral("The IP presets stored under \"%1\" are unreadable; the \"Default\" preset is used "
                                  "and the stored text will be kept under \"%2\" when the presets are next saved.")
                       .arg(kIpPresetsKey, kIpPresetsUnreadableKey);
        } else {
            for (const QJsonValue& v : doc.array()) {
                if (!v.isObject())
                    continue;
                const QJsonObject o = v.toObject();
                // Noted before the preset is parsed, so switches count as stored even if that
                // preset is then dropped.
                switchesStored = switchesStored || o.contains(kLoadLastPolygon) || o.contains(kAutoShowContours)
                                 || o.contains(kAutoShowIpd);
                if (std::optional<IpPreset> p = ipPresetFromJson(o))
                    state->presets.append(std::move(*p));
            }
        }
    }
    const QVariant index = access.value(kIpActivePresetIndexKey);
    // With no stored index the state keeps the one it had, and ensure brings either into range.
    if (index.isValid())
        state->activeIndex = index.toInt();
    state->ensure();
    const bool olderStored = std::any_of(older.cbegin(), older.cend(), [](const QVariant& v) { return v.isValid(); });
    // The separate older settings apply when no stored preset object names a switch. Saved presets
    // do name them, so these settings lose their effect after the first save. This follows ensure
    // so that a newly made default preset receives them too.
    if (!switchesStored && olderStored) {
        for (IpPreset& p : state->presets) {
            p.loadLastPolygon = older[0].isValid() ? older[0].toBool() : true;
            p.autoShowContours = older[1].isValid() ? older[1].toBool() : true;
            p.autoShowIpd = older[2].isValid() ? older[2].toBool() : false;
        }
    }
    state->syncActiveRules();
}

QByteArray ipPresetsJson(const QList<IpPreset>& presets)
{
    QJsonArray array;
    for (const IpPreset& p : presets)
        array.append(ipPresetToJson(p));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void saveIpPresets(IpToolState* state, const IpSettingsAccess& access)
{
    if (!state->unreadablePresetsText.isEmpty()) {
        // Set aside before the presets key is overwritten below, as that would destroy the text.
        // Clearing it afterwards means it is copied once.
        access.setValue(kIpPresetsUnreadableKey, state->unreadablePresetsText);
        qCWarning(lcIpTools).noquote() << QStringLiteral("The unreadable IP presets were kept under \"%1\".")
                                              .arg(kIpPresetsUnreadableKey);
        state->unreadablePresetsText.clear();
    }
    access.setValue(kIpPresetsKey, QString::fromUtf8(ipPresetsJson(state->presets)));
    access.setValue(kIpActivePresetIndexKey, state->activeIndex);
}

}  // namespace grid
