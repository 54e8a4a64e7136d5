#pragma once

// IP styling rules and presets of the grid window: the model, its JSON form in the settings, the
// file-name matching and the state the window keeps (active preset, active rules). No widgets.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

class QJsonObject;

namespace grid {

enum class IpStretch : int { Linear = 0, Histogram = 1 };

struct IpRule {
    QString mask;  // file-name wildcard, trimmed; empty never matches
    IpStretch stretch = IpStretch::Linear;
    bool invert = false;
    bool sunShade = false;
    bool enabled = true;
    QVariantMap extras;  // "clipPercent", "ipdYOffsetMetres" and whatever else was stored
    bool operator==(const IpRule&) const = default;
};

struct IpPreset {
    QString name;
    QList<IpRule> rules;  // priority order: the first match wins
    bool loadLastPolygon = true;
    bool autoShowContours = true;
    bool autoShowIpd = false;
    bool operator==(const IpPreset&) const = default;
};

inline const QString kIpPresetsKey = QStringLiteral("tilvane/ipTools/presets");
inline const QString kIpActivePresetIndexKey = QStringLiteral("tilvane/ipTools/activePresetIndex");
inline const QString kIpPresetsUnreadableKey = QStringLiteral("tilvane/ipTools/presetsUnreadable");
inline const QString kIpClipPercentExtra = QStringLiteral("clipPercent");
inline const QString kIpdYOffsetExtra = QStringLiteral("ipdYOffsetMetres");

// "*zip_*.grd" linear, "*zrs_*.grd" histogram inverted, "*zlogres_*.grd" linear inverted.
QList<IpRule> defaultIpRules();
// "Default" (translated) with the default rules and the default switches.
IpPreset defaultIpPreset();

// The mask as an unanchored, case-blind wildcard found anywhere in the name; an invalid
// expression matches nothing. Ignores `enabled`.
bool ipRuleMatchesFileName(const IpRule& rule, const QString& fileName);
// Histogram for "histogram" in any letter case, else Linear; the caller trims.
IpStretch parseIpStretch(const QString& text);
// Enabled with a mask that is not blank.
bool ipRuleUsable(const IpRule& rule);
// The rules compiled once, for matching many grids in one pass.
class IpRuleMatcher {
public:
    explicit IpRuleMatcher(const QList<IpRule>& rules);
    // Index of the first usable rule matching the last path component of `path`; -1 when none.
    int firstMatch(const QString& path) const;

private:
    QList<std::pair<int, QRegularExpression>> m_compiled;  // usable, valid rules by index
};
int firstMatchingIpRule(const QList<IpRule>& rules, const QString& path);

std::optional<IpRule> ipRuleFromJson(const QJsonObject& object);
QJsonObject ipRuleToJson(const IpRule& rule);
std::optional<IpPreset> ipPresetFromJson(const QJsonObject& object);
QJsonObject ipPresetToJson(const IpPreset& preset);

// A rule's "clipPercent" when it converts to a finite number strictly between 0 and 100.
std::optional<double> ipRuleClipPercent(const IpRule& rule);
// A rule's "ipdYOffsetMetres"; 0 when absent, not a number or not finite.
double ipRuleIpdYOffset(const IpRule& rule);

// Raw reads and staged writes of the application scope; the window passes its settings store.
struct IpSettingsAccess {
    std::function<QVariant(const QString& key)> value;  // invalid when absent
    std::function<void(const QString& key, const QVariant& value)> setValue;
};

// The presets the grid window holds, and which one is active.
struct IpToolState {
    QList<IpPreset> presets;
    int activeIndex = 0;
    QList<IpRule> activeRules;  // copy of the active preset's rules; all matching uses it
    bool rulesApplied = false;
    // Stored preset text that did not read as a JSON array: kept aside before the first save.
    QString unreadablePresetsText;

    // At least one preset, the active index inside the list, the active preset with rules.
    void ensure();
    // ensure(), then the active preset's rules into activeRules.
    void syncActiveRules();
    // Null when there is none (after ensure() there always is).
    const IpPreset* activePreset() const;
    // Number of active rules and of the enabled ones among them.
    int activeRuleCount() const { return int(activeRules.size()); }
    int enabledActiveRuleCount() const;
    // True when an active rule is enabled with a mask that is not blank.
    bool hasUsableActiveRule() const;
};

// Reads the presets, the active index and the older switch keys (migration), ensures and syncs.
// Writes nothing; unreadable preset text is noted in `state` and named in a log warning.
void loadIpToolSettings(IpToolState* state, const IpSettingsAccess& access);
// Stores the presets as compact JSON and the active index; unreadable text noted by the load is
// first kept under "tilvane/ipTools/presetsUnreadable".
void saveIpPresets(IpToolState* state, const IpSettingsAccess& access);
// The compact JSON array of the presets.
QByteArray ipPresetsJson(const QList<IpPreset>& presets);

}  // namespace grid
