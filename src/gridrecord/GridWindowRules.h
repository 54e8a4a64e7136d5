#pragma once

// The grid window's small rules without widgets: view tiling, the background-read cap, the
// stored layout and theme texts, and the display-name rules that describe a grid by its file name.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

class QRegularExpressionMatch;

namespace grid {

struct GridRecord;

// Layout modes of the view array, as stored in "tilvane/layoutMode".
enum LayoutMode : int { LayoutAuto = 0, LayoutRows = 1, LayoutColumns = 2, LayoutGrouped = 3 };

// (rows, columns) for `count` views; Auto is never taller than wide and avoids a single row or
// column for three or more views, then prefers the fewest empty places.
std::pair<int, int> gridTileShape(int layoutMode, int layoutCount, int count);

// "rows", "cols", "grouped" or "auto" (any other mode).
QString layoutModeSettingText(int layoutMode);
// Start-up reading: case-blind "rows" and "cols"; everything else is Auto. *rewriteAsAuto is set
// for a stored "grouped", which is never restored.
int layoutModeFromSetting(const QString& text, bool* rewriteAsAuto);

struct HydrationCap {
    int cap = 2;
    std::optional<int> overrideValue;  // the parsed environment value, when it parsed
    // "base=.. min=2 defaultMax=6 absoluteMax=64 override=.." for the perf log.
    QString logMessage() const;
};
// The number of background grid reads at once: a plain C-locale decimal override (clamped to
// 2..64), else the machine's ideal thread count (4 when unknown, at most 6, at least 2).
HydrationCap hydrationThreadLimit(const QByteArray* overrideText, int idealThreads);
// The same from TESSARON_TILVANE_HYDRATION_MAX_THREADS and QThread::idealThreadCount().
HydrationCap hydrationThreadLimit();

// The in-flight limit of one background-read pass: the larger of the thread limit and 2, lowered
// to 3 when the largest queued file reaches 512 MiB and to 2 at 1.5 GiB while throttling is on.
int hydrationPassCap(int threadLimit, bool throttleLargeFiles, qint64 largestQueuedBytes);

// Theme menu ids: "system", "fusion-system", "light", "dark"; empty for an unknown stored text.
QString normalisedThemeId(const QString& stored);

struct DescriptionRule {
    QRegularExpression pattern;  // case-insensitive
    QString labelTemplate;
};

// The three built-in rules, one per line.
QString defaultDescriptionRules();
// "regex | template" per line; blank, "#" and broken lines are skipped without a message.
QList<DescriptionRule> parseDescriptionRules(const QString& text);
// $1..$9 and ${U1}..${U9} (upper case) replaced by the match's groups.
QString expandDescriptionTemplate(const QString& labelTemplate, const QRegularExpressionMatch& match);
// The first rule whose expansion is not blank, trimmed; empty when none.
QString describeByRules(const QString& fileName, const QList<DescriptionRule>& rules);

// One band's stretch on a composite record that has the band: the three band lists grow to three
// entries (or the band count) with zeros, then take minimum, maximum and clip percent.
void applyBandStretchToRecord(GridRecord* record, int band, double minimum, double maximum, double clipPercent);

// round(value / step) * step (halves away from zero) clamped to minimum..maximum; a non-finite
// step or value is only clamped, and NaN gives the minimum.
double snapToStep(double value, double step, double minimum, double maximum);

// The sun-shading defaults a new window starts from ("tilvane/defaultSunShade*").
struct SunShadeDefaults {
    bool panelVisible = true;
    bool enabled = false;
    double azimuth = 45.0;
    double elevation = 45.0;
    double verticalExaggeration = 40.0;
    double snowCap = 0.0;
};
// Reads them through `value` (a null QVariant for an absent key): absent or non-finite values give
// the default; azimuth and elevation snap to 5, the snow cap to whole percents.
SunShadeDefaults readSunShadeDefaults(const std::function<QVariant(const QString& key)>& value);

// Fixed notation with `decimals` decimals, or "n/a" when the value is not finite.
QString formatProbeNumber(double value, int decimals);
// "Red=1.50; B2=n/a": one item per value, named by its trimmed band name or "B<n>"; "n/a" for none.
QString formatBandValues(const QStringList& bandNames, const QList<std::optional<double>>& values, int decimals);
// A clip percentage as the status messages show it: "98", "99.9".
QString clipPercentText(double percent);
// "Red   B1:", "Green B2:", "Blue  B3:" for bands 0..2 (others clamped).
QString rgbBandLabel(int band);

// Every step-th value (step = count / maxSamples, at least 1) that is finite and not the no-data
// value (within max(|noData| * 1e-6, 1e-9)).
QList<double> sampleFiniteValues(const QList<float>& values, double noData, int maxSamples);

}  // namespace grid
