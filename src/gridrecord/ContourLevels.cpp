/*
 * Generates evenly spaced contour levels, writes them as sidecar text, parses such text back and
 * proposes a range from a grid's lowest and highest value. Writing and parsing share one layout, a
 * count followed by the levels, so the two must change together. A suggestion rounds the value
 * range out to multiples of a step from niceContourStep and lets contourLevels produce the levels.
 * No state is kept between calls, and rejected limits or file content come back as an empty list
 * or a range whose valid flag is still false.
 */
#include "gridrecord/ContourLevels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace grid {

namespace {

// One millionth of the interval, but at least 1e-9, so that very small intervals still get some
// slack for rounding.
double levelTolerance(double interval)
{
    return std::max(std::abs(interval) * 0.000001, 0.000000001);
}

QString sidecarPath(const QString& gridPath, const char* suffix)
{
    // completeBaseName drops only the last suffix: "a.b.grd" with ".cnt" gives "a.b.cnt" in the
    // same folder.
    const QFileInfo info(gridPath);
    return QDir(info.path()).filePath(info.completeBaseName() + QLatin1String(suffix));
}

bool parseDouble(std::string_view text, double* value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    // The whole token must be consumed, so "12x" fails although from_chars reads 12 from it.
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

QList<double> contourLevels(double start, double stop, double interval, bool* overflow)
{
    if (overflow)
        *overflow = false;
    QList<double> levels;
    if (!std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(interval) || interval <= 0.0 || start > stop)
        return levels;
    const double limit = stop + levelTolerance(interval);
    for (qsizetype i = 0;; ++i) {
        // Multiplying by the index keeps rounding errors from adding up. For 0 to 0.3 by 0.1 the
        // last value lands slightly above 0.3, and the limit of 0.3 + 1e-7 still admits it.
        const double value = start + double(i) * interval;
        if (value > limit)
            break;
        // More levels than allowed is reported, never cut short: a cut list ends below stop.
        if (levels.size() == kMaxContourLevels) {
            if (overflow)
                *overflow = true;
            return {};
        }
        levels.append(value);
    }
    return levels;
}

QString formatContourLevel(double value, int decimals)
{
    QString text = QLocale::c().toString(value, 'f', std::clamp(decimals, 0, 8));
    text.remove(QLatin1Char(','));
    // Zeros are cut only when there is a decimal point: "2.50" becomes "2.5" and "3.00" becomes
    // "3", while "100" stays whole.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

int contourIntervalDecimals(double interval)
{
    if (!std::isfinite(interval) || interval <= 0.0)
        return 0;
    double scaled = interval;
    for (int n = 0; n <= 8; ++n) {
        // An interval of 0.25 is scaled to 2.5 and then 25, which is whole, so the result is 2.
        // One third never gets there and falls through to 8.
        if (std::abs(scaled - std::round(scaled)) <= 0.0000001)
            return n;
        scaled *= 10.0;
    }
    return 8;
}

QString contourLevelSidecarPath(const QString& gridPath)
{
    return sidecarPath(gridPath, ".cnt");
}

QString contourLineSidecarPath(const QString& gridPath)
{
    return sidecarPath(gridPath, ".con");
}

QByteArray contourLevelSidecarText(const QList<double>& levels, double interval)
{
    const int decimals = contourIntervalDecimals(interval);
    QByteArray text = QByteArray::number(levels.size()) + '\n';
    text.reserve(text.size() + levels.size() * 12);
    for (double level : levels) {
        text += formatContourLevel(level, decimals).toLatin1();
        text += '\n';
    }
    return text;
}

ContourLevelRange parseContourLevelSidecar(const QByteArray& content)
{
    const QList<QByteArray> tokens = content.simplified().split(' ');
    ContourLevelRange range;
    if (tokens.size() < 3)
        return range;
    const QByteArray& first = tokens.first();
    bool ok = false;
    const qlonglong n = first.toLongLong(&ok);
    if (!ok || n < 2)
        return range;
    // A stated count above the number of tokens is clipped to what is there, and tokens beyond the
    // count are ignored.
    const qsizetype count = std::min<qsizetype>(n, tokens.size() - 1);
    QList<double> levels;
    levels.reserve(count);
    for (qsizetype i = 1; i <= count; ++i) {
        double v = 0.0;
        if (!parseDouble(std::string_view(tokens[i].constData(), size_t(tokens[i].size())), &v) || !std::isfinite(v))
            return range;
        levels.append(v);
    }
    if (levels.size() < 2)
        return range;
    const double interval = levels[1] - levels[0];
    if (!std::isfinite(interval) || interval <= 0.0)
        return range;
    const double tolerance = levelTolerance(interval);
    // Each step is compared with the first one, not with its neighbour, so a slow drift cannot
    // pass. For 0, 10, 20.00002 the second step is off by 0.00002, above the tolerance of 0.00001,
    // and the range stays invalid.
    for (qsizetype i = 1; i < levels.size(); ++i) {
        const double step = levels[i] - levels[i - 1];
        if (!(step > 0.0) || (i >= 2 && std::abs(step - interval) > tolerance))
            return range;
    }
    range.start = levels.first();
    range.stop = levels.last();
    range.interval = interval;
    range.count = int(levels.size());
    range.valid = true;
    return range;
}

ContourLevelRange readContourLevelSidecar(const QString& sidecarPath)
{
    // Takes the path of the sidecar itself, so callers holding a grid path convert it with
    // contourLevelSidecarPath first.
    QFile file(sidecarPath);
    if (!QFileInfo(sidecarPath).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return parseContourLevelSidecar(file.readAll());
}

double niceContourStep(double x)
{
    if (!std::isfinite(x) || x <= 0.0)
        return 1.0;
    const double a = std::pow(10.0, std::floor(std::log10(x)));
    // n is x's leading factor, from 1 up to 10: 37 splits into 3.7 and 10 and gives 50, while 0.23
    // gives 0.25.
    const double n = x / a;
    if (n <= 1.0)
        return a;
    if (n <= 2.0)
        return 2.0 * a;
    if (n <= 2.5)
        return 2.5 * a;
    if (n <= 5.0)
        return 5.0 * a;
    return 10.0 * a;
}

ContourLevelRange suggestContourLevels(double minimum, double maximum)
{
    ContourLevelRange range;
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return range;
    if (minimum > maximum)
        std::swap(minimum, maximum);
    // Equal or nearly equal limits leave no usable span, so they are pushed apart by a tenth of
    // their size, at least 1. A constant 50 becomes 45 to 55, which yields step 1 and 11 levels.
    if (std::min(std::abs(minimum), std::abs(maximum)) >= std::abs(maximum - minimum) * 1e12) {
        const double f = std::max(std::abs(minimum) * 0.1, 1.0);
        minimum -= f;
        maximum += f;
    }
    const double span = std::max(maximum - minimum, 0.000000001);
    double step = niceContourStep(span / 18.0);
    // Rounding outwards puts the levels on multiples of the step and keeps both limits covered: 3
    // to 97 gives step 10 and levels 0 to 100.
    const double first = std::floor(minimum / step) * step;
    double last = std::ceil(maximum / step) * step;
    if (!(last > first))
        last = first + step;
    bool overflow = false;
    QList<double> levels = contourLevels(first, last, step, &overflow);
    // Overflow also leaves the list empty, so the flag is needed to keep that case out of the
    // retry.
    if (levels.size() < 3 && !overflow) {
        step = niceContourStep(span / 6.0);
        levels = contourLevels(std::floor(minimum / step) * step, std::ceil(maximum / step) * step, step, &overflow);
    }
    if (overflow || levels.size() < 2)
        return range;
    range.start = levels.first();
    range.stop = levels.last();
    range.interval = step;
    range.count = int(levels.size());
    range.valid = true;
    return range;
}

}  // namespace grid
