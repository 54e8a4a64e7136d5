/*
 * Turns settings, environment text and counts into values ready for use: tile layouts, thread
 * limits, theme ids, sun shade defaults, file descriptions and formatted numbers. Bad input mostly
 * leads to a default, a clamped value or an empty string instead of an error. For descriptions,
 * parseDescriptionRules builds the rule list once, and describeByRules matches a file name against
 * it and fills in the label with expandDescriptionTemplate. The functions keep no changing state
 * between calls; applyBandStretchToRecord writes to the record it is given, and one
 * hydrationThreadLimit overload reads the environment.
 */
#include "gridrecord/GridWindowRules.h"

#include "gridrecord/GridRecord.h"

#include <QRegularExpressionMatch>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace grid {

namespace {

constexpr int kCapMin = 2;
constexpr int kCapDefaultMax = 6;
constexpr int kCapAbsoluteMax = 64;

// Keys compared in order, smaller is better: degenerate, empty places, |m - i|, m.
struct TileCandidate {
    bool degenerate;
    int empty;
    int imbalance;
    int second;
    bool operator<(const TileCandidate& o) const
    {
        if (degenerate != o.degenerate)
            return !degenerate;
        if (empty != o.empty)
            return empty < o.empty;
        if (imbalance != o.imbalance)
            return imbalance < o.imbalance;
        return second < o.second;
    }
};

// Rounds up for a >= 0 and b > 0: 7 over 3 gives (7 + 2) / 3 = 3.
int ceilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

}  // namespace

// Returns rows first, then columns. Counts below one are treated as one, which also keeps
// ceilDiv's divisor positive.
std::pair<int, int> gridTileShape(int layoutMode, int layoutCount, int count)
{
    const int n = std::max(1, count);
    const int k = std::max(1, layoutCount);
    switch (layoutMode) {
    case LayoutGrouped:
        return {1, 1};
    case LayoutRows: {
        // More rows than tiles would leave whole rows empty, so the count is limited: 5 tiles in 2
        // rows give {2, 3}, and 3 tiles in 8 rows give {3, 1}.
        const int rows = std::min(k, n);
        return {rows, ceilDiv(n, rows)};
    }
    case LayoutColumns: {
        const int columns = std::min(k, n);
        return {ceilDiv(n, columns), columns};
    }
    default:
        break;
    }
    if (n == 1)
        return {1, 1};
    // Tries i tiles along one side and as many as needed along the other. For 7 tiles, 3 x 3
    // leaves two places empty and 4 x 2 only one, so 4 x 2 wins although it is less square. A
    // single strip is marked degenerate only above 2 tiles, as two tiles have no other full shape.
    auto candidate = [n](int i) {
        const int m = ceilDiv(n, i);
        return TileCandidate{(i == 1 || m == 1) && n > 2, i * m - n, std::abs(m - i), m};
    };
    int best = 1;
    TileCandidate bestKey = candidate(1);
    for (int i = 2; i <= n; ++i) {
        const TileCandidate key = candidate(i);
        if (key < bestKey) {
            best = i;
            bestKey = key;
        }
    }
    const int m = ceilDiv(n, best);
    // The shorter side becomes the rows, so automatic layouts are never taller than wide: 5 tiles
    // give {2, 3}.
    return {std::min(best, m), std::max(best, m)};
}

QString layoutModeSettingText(int layoutMode)
{
    switch (layoutMode) {
    case LayoutRows:
        return QStringLiteral("rows");
    case LayoutColumns:
        return QStringLiteral("cols");
    case LayoutGrouped:
        return QStringLiteral("grouped");
    default:
        return QStringLiteral("auto");
    }
}

// A stored "grouped" is read as LayoutAuto, and the flag tells the caller to rewrite the setting.
// Unknown text also reads as LayoutAuto but leaves the flag false; the flag is written on every
// call that passes one.
int layoutModeFromSetting(const QString& text, bool* rewriteAsAuto)
{
    const QString t = text.trimmed().toLower();
    if (rewriteAsAuto)
        *rewriteAsAuto = t == QLatin1String("grouped");
    if (t == QLatin1String("rows"))
        return LayoutRows;
    if (t == QLatin1String("cols"))
        return LayoutColumns;
    return LayoutAuto;
}

QString HydrationCap::logMessage() const
{
    return QStringLiteral("base=%1 min=%2 defaultMax=%3 absoluteMax=%4 override=%5")
        .arg(cap)
        .arg(kCapMin)
        .arg(kCapDefaultMax)
        .arg(kCapAbsoluteMax)
        .arg(overrideValue ? QString::number(*overrideValue) : QStringLiteral("none"));
}

// A null overrideText means that no override is set. Text that does not parse is ignored, and the
// limit then comes from idealThreads.
HydrationCap hydrationThreadLimit(const QByteArray* overrideText, int idealThreads)
{
    HydrationCap result;
    if (overrideText) {
        const QByteArray t = overrideText->trimmed();
        int value = 0;
        const auto [end, ec] = std::from_chars(t.constData(), t.constData() + t.size(), value);
        // The whole trimmed text must be one integer that fits an int. " 8 " is accepted; "8x",
        // "+8" and an overflowing number are not.
        if (!t.isEmpty() && ec == std::errc() && end == t.constData() + t.size())
            result.overrideValue = value;
    }
    if (result.overrideValue) {
        // An override may exceed the default maximum but not the absolute one: 20 stays 20, 100
        // becomes 64, and -3 becomes 2.
        result.cap = std::clamp(*result.overrideValue, kCapMin, kCapAbsoluteMax);
        return result;
    }
    // An unknown thread count, zero or less, gives 4; otherwise 16 threads give 6 and 1 gives 2.
    if (idealThreads <= 0)
        result.cap = 4;
    else
        result.cap = std::clamp(idealThreads, kCapMin, kCapDefaultMax);
    return result;
}

HydrationCap hydrationThreadLimit()
{
    const char* name = "TESSARON_TILVANE_HYDRATION_MAX_THREADS";
    if (!qEnvironmentVariableIsSet(name))
        return hydrationThreadLimit(nullptr, QThread::idealThreadCount());
    const QByteArray text = qgetenv(name);
    return hydrationThreadLimit(&text, QThread::idealThreadCount());
}

// Returns an empty string for an unknown id, so the caller can tell it from a stored "system" or
// an empty setting.
QString normalisedThemeId(const QString& stored)
{
    const QString t = stored.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("system"))
        return QStringLiteral("system");
    if (t == QLatin1String("fusion-system") || t == QLatin1String("fusion_system")
        || t == QLatin1String("fusion system"))
        return QStringLiteral("fusion-system");
    if (t == QLatin1String("light") || t == QLatin1String("dark"))
        return t;
    return QString();
}

// One rule per line, in the form read by parseDescriptionRules. The file "ab12zrs_4C.grd" matches
// the first rule and becomes "6AB12 Chargeability Model (mV/V) STD".
QString defaultDescriptionRules()
{
    return QStringLiteral(
        "^([A-Za-z0-9]+)zrs.*4C\\.(?:grd|ers)$ | 6${U1} Chargeability Model (mV/V) STD\n"
        "^([A-Za-z0-9]+)zip.*4_tvhC\\.(?:grd|ers)$ | 6${U1} Chargeability Model (mV/V) LogRes seed\n"
        "^([A-Za-z0-9]+)zip.*4C\\.(?:grd|ers)$ | 6${U1} Resistivity Model (ohm.m)");
}

// Blank lines and lines starting with "#" are skipped, and so is a malformed rule, which leaves
// the others in force. The order of the lines is kept because describeByRules takes the first
// usable match.
QList<DescriptionRule> parseDescriptionRules(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
    QList<DescriptionRule> rules;
    for (const QString& part : text.split(lineBreak)) {
        const QString line = part.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A spaced bar is looked for first, since a pattern may hold bare bars such as
        // (?:grd|ers). Without one, the last bare bar divides the line: "a|b|Label" gives the
        // pattern "a|b" and the label "Label".
        qsizetype at = line.indexOf(QLatin1String(" | "));
        qsizetype length = 3;
        if (at < 0) {
            at = line.lastIndexOf(QLatin1Char('|'));
            length = 1;
        }
        // A separator at the very start or end leaves the pattern or the label empty.
        if (at <= 0 || at >= line.size() - length)
            continue;
        const QString pattern = line.left(at).trimmed();
        const QString labelTemplate = line.mid(at + length).trimmed();
        if (pattern.isEmpty() || labelTemplate.isEmpty())
            continue;
        QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
        if (!re.isValid())
            continue;
        rules.append({re, labelTemplate});
    }
    return rules;
}

QString expandDescriptionTemplate(const QString& labelTemplate, const QRegularExpressionMatch& match)
{
    QString out = labelTemplate;
    // Only single digits are known, so "$10" is group 1 followed by "0". A group that is absent or
    // took no part in the match is replaced by empty text.
    for (int i = 1; i <= 9; ++i) {
        const QString group = match.captured(i);
        out.replace(QStringLiteral("${U%1}").arg(i), group.toUpper());
        out.replace(QStringLiteral("$%1").arg(i), group);
    }
    return out;
}

QString describeByRules(const QString& fileName, const QList<DescriptionRule>& rules)
{
    for (const DescriptionRule& rule : rules) {
        // match searches anywhere in the name, so a pattern that must cover all of it needs ^ and
        // $. A rule whose text comes out empty passes the name on to the next rule.
        const QRegularExpressionMatch match = rule.pattern.match(fileName);
        if (!match.hasMatch())
            continue;
        const QString text = expandDescriptionTemplate(rule.labelTemplate, match).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

void applyBandStretchToRecord(GridRecord* record, int band, double minimum, double maximum, double clipPercent)
{
    if (!record || !record->rgbComposite || band < 0 || band >= record->bandValues.size())
        return;
    // The three lists are filled up with zeros to at least 3 entries and never shortened, so
    // existing stretches of other bands survive. On empty lists with 3 bands, setting band 1 gives
    // {0, minimum, 0}.
    const qsizetype n = std::max<qsizetype>(3, record->bandValues.size());
    for (QList<double>* list : {&record->bandRangeMin, &record->bandRangeMax, &record->bandClipPercent}) {
        if (list->size() < n)
            list->resize(n, 0.0);
    }
    record->bandRangeMin[band] = minimum;
    record->bandRangeMax[band] = maximum;
    record->bandClipPercent[band] = clipPercent;
}

int hydrationPassCap(int threadLimit, bool throttleLargeFiles, qint64 largestQueuedBytes)
{
    const int base = std::max(threadLimit, 2);
    if (!throttleLargeFiles)
        return base;
    // The limits are 1.5 GiB and 512 MiB, and the larger must be tested first. With a base of 6, a
    // largest file of 600 MiB allows 3 and one of 2 GiB allows 2.
    if (largestQueuedBytes >= 1610612736LL)
        return 2;
    if (largestQueuedBytes >= 536870912LL)
        return std::min(base, 3);
    return base;
}

double snapToStep(double value, double step, double minimum, double maximum)
{
    // NaN is caught first because std::clamp would hand it back unchanged. An infinite value skips
    // the rounding and ends at one of the limits.
    if (std::isnan(value))
        return minimum;
    if (std::isfinite(value) && std::isfinite(step) && step > 0.0)
        value = std::round(value / step) * step;
    // Clamping comes after rounding, as a rounded value can leave the range: with step 5 and
    // maximum 360, 363 rounds to 365 and ends at 360, while 47 simply becomes 45. The caller must
    // pass minimum <= maximum.
    return std::clamp(value, minimum, maximum);
}

// The settings source is passed in as a function, and an invalid QVariant from it means that the
// key is absent. Stored numbers are brought into range here, so the fields can be used without
// further limits.
SunShadeDefaults readSunShadeDefaults(const std::function<QVariant(const QString& key)>& value)
{
    SunShadeDefaults d;
    const auto flag = [&](const char* key, bool fallback) {
        const QVariant v = value(QString::fromLatin1(key));
        return v.isValid() ? v.toBool() : fallback;
    };
    // Absent or non-finite: the fallback; text that is no number reads as 0.
    const auto number = [&](const char* key, double fallback, bool* converted = nullptr) {
        const QVariant v = value(QString::fromLatin1(key));
        if (!v.isValid())
            return fallback;
        bool ok = false;
        const double x = v.toDouble(&ok);
        if (converted)
            *converted = ok;
        return std::isfinite(x) ? x : fallback;
    };
    d.panelVisible = flag("tilvane/defaultSunShadePanelVisible", true);
    d.enabled = flag("tilvane/defaultSunShadeEnabled", false);
    d.azimuth = snapToStep(number("tilvane/defaultSunShadeAzimuth", 45.0), 5.0, 0.0, 360.0);
    d.elevation = snapToStep(number("tilvane/defaultSunShadeElevation", 45.0), 5.0, 0.0, 90.0);
    // The exaggeration is limited to 1 to 100 but not snapped, so a stored 12.3 is kept.
    d.verticalExaggeration = std::clamp(number("tilvane/defaultSunShadeVerticalExaggeration", 40.0), 1.0, 100.0);
    bool converted = true;
    const double snow = number("tilvane/defaultSunShadeSnowCap", 0.0, &converted);
    d.snowCap = converted ? snapToStep(snow, 1.0, 0.0, 100.0) : 0.0;
    return d;
}

QString formatProbeNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("n/a");
    return QString::number(value, 'f', std::max(decimals, 0));
}

QString formatBandValues(const QStringList& bandNames, const QList<std::optional<double>>& values, int decimals)
{
    if (values.isEmpty())
        return QStringLiteral("n/a");
    QStringList items;
    items.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        // A missing or blank name is replaced by the band's number counted from 1, so the values
        // 12.5 and none with the single name "Red" and 2 decimals read "Red=12.50; B2=n/a".
        QString name = i < bandNames.size() ? bandNames[i].trimmed() : QString();
        if (name.isEmpty())
            name = QStringLiteral("B%1").arg(i + 1);
        const QString text = values[i] ? formatProbeNumber(*values[i], decimals) : QStringLiteral("n/a");
        items.append(QStringLiteral("%1=%2").arg(name, text));
    }
    return items.join(QStringLiteral("; "));
}

QString rgbBandLabel(int band)
{
    static const char* const names[] = {"Red", "Green", "Blue"};
    const int b = std::clamp(band, 0, 2);
    // The name is padded on the right to five characters so that the labels line up in a
    // fixed-width font. A band outside 0 to 2 takes the nearest label: 7 gives "Blue  B3:".
    return QStringLiteral("%1 B%2:").arg(QString::fromLatin1(names[b]), -5).arg(b + 1);
}

QList<double> sampleFiniteValues(const QList<float>& values, double noData, int maxSamples)
{
    QList<double> out;
    if (values.isEmpty())
        return out;
    // The step rounds down, so maxSamples is a target and not a strict limit: 10 values with 4
    // wanted give a step of 2 and up to 5 samples. The lower bound of 1 keeps the loop moving on
    // short lists.
    const qsizetype step = std::max<qsizetype>(1, values.size() / std::max(1, maxSamples));
    out.reserve(values.size() / step + 1);
    const bool checkNoData = std::isfinite(noData);
    // The same tolerance as nearNoData in the value look-up. It is not used when noData is not
    // finite, because checkNoData is tested first.
    const double tolerance = std::max(std::abs(noData) * 1e-6, 1e-9);
    for (qsizetype i = 0; i < values.size(); i += step) {
        const double v = values[i];
        if (std::isfinite(v) && (!checkNoData || std::abs(v - noData) > tolerance))
            out.append(v);
    }
    return out;
}

QString clipPercentText(double percent)
{
    // A value within 1e-6 of a whole number loses its decimal, so 2.0000001 reads "2" and 2.5
    // reads "2.5".
    return std::abs(percent - std::round(percent)) <= 1e-6 ? QString::number(percent, 'f', 0)
                                                           : QString::number(percent, 'f', 1);
}

}  // namespace grid
