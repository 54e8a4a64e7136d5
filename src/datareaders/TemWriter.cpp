/*
 * Turns the TEM series of a dataset into text files, one file for each group of like decays on a
 * line. The export gathers station series into groups, picks a saved or default layout for each
 * group, renders it to a string in memory and writes that into a staging folder. Files move to the
 * destination after every line has been staged, so a failure or cancellation before then leaves
 * the destination empty. The number formatting in the first half gives the 15-digit notation used
 * where a column has no decimal count of its own.
 */
#include "datareaders/TemWriter.h"
#include "platform/PublishFiles.h"

#include "core/NumberText.h"
#include "core/ProjectDataset.h"
#include "datareaders/TemFields.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include "platform/SafeWrite.h"
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

namespace qirdata {

namespace {

// What a column is filled from when a row is written. Auxiliary is the fallback: such a column is
// looked up by label among the row's auxiliary values.
enum class Role { Line, Station, East, North, Elevation, Component, Channel, Auxiliary };

// A heading of the output together with the source of its values. The label is kept as written,
// because it is both the printed heading and the key for auxiliary lookups.
struct Column {
    Role role = Role::Auxiliary;
    int channel = 0;  // Channel: index into the samples
    QString label;
};

bool isChannelLabel(const QString& label)
{
    // The view passed on does not own its characters, so the UTF-8 bytes need a named local that
    // outlives the call.
    const QByteArray bytes = label.toUtf8();
    return isTemChannelLabel(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Roles as the reader gives them; the first occurrence of a label holds its role.
std::vector<Column> columnsOf(const QStringList& labels)
{
    std::vector<Column> columns;
    QSet<Role> taken;
    // Gives a role out once and reports whether this label got it. With both "C" and "COMP"
    // present, the earlier one becomes the component column and the later one falls through to the
    // remaining tests.
    const auto claim = [&](Role role, const QString& label, std::initializer_list<const char*> names) {
        if (taken.contains(role))
            return false;
        for (const char* name : names) {
            if (label.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                taken.insert(role);
                return true;
            }
        }
        return false;
    };
    int channel = 0;
    for (const QString& label : labels) {
        Column c;
        c.label = label;
        if (claim(Role::Line, label, {"Line"}))
            c.role = Role::Line;
        else if (claim(Role::Station, label, {"Station"}))
            c.role = Role::Station;
        else if (claim(Role::East, label, {"East"}))
            c.role = Role::East;
        else if (claim(Role::North, label, {"North"}))
            c.role = Role::North;
        else if (claim(Role::Component, label, {"C", "COMP", "COMPONENT"}))
            c.role = Role::Component;
        else if (isChannelLabel(label)) {
            c.role = Role::Channel;
            // Channels are numbered by their order among channel columns, not by the digits in the
            // label or the column position. The first channel column reads sample 0 even when
            // seven other columns precede it.
            c.channel = channel++;
        } else if (label.compare(QLatin1String("DTM"), Qt::CaseInsensitive) == 0
                   || label.compare(QLatin1String("DEM"), Qt::CaseInsensitive) == 0)
            c.role = Role::Elevation;
        columns.push_back(c);
    }
    return columns;
}

// Pads the field that begins at start and runs to the end of out, so it must be called right after
// the field is appended. With width 8, "12.5" gets four spaces before it; with width 3 it gets
// one, or none in the first column. Text wider than its column is never cut.
void pad(std::string& out, std::size_t start, int width, bool first)
{
    // Right-aligned in its width, and never touching the field before it.
    const std::size_t length = out.size() - start;
    const std::size_t target = std::max<std::size_t>(std::size_t(std::max(width, 0)), first ? length : length + 1);
    if (length < target)
        out.insert(start, target - length, ' ');
}

void appendText(std::string& out, const QString& text)
{
    out += text.toStdString();
}

// Index of 10^0 in the table below. Lookups use exponent - 14, which for normal doubles runs from
// -322 to 294 and so stays inside the table.
constexpr int kPowerOffset = 340;

// 10^-340 .. 10^340 (0 and infinity at the ends), exact enough for a rounding window.
const std::array<double, 2 * kPowerOffset + 1> kPowersOfTen = [] {
    std::array<double, 2 * kPowerOffset + 1> powers{};
    for (int i = 0; i < int(powers.size()); ++i)
        powers[std::size_t(i)] = std::pow(10.0, i - kPowerOffset);
    return powers;
}();

// The exact decimal digits of a positive double whose value is a 128-bit integer times a power
// of ten no smaller than 10^-32; false for anything else. The exponent is that of the first digit.
bool exactDecimal(double magnitude, char* digits, int& count, int& exponent)
{
    // Write the value as mantissa * 2^shift with an integer mantissa. Dropping the mantissa's
    // trailing zero bits keeps shift as large as possible, and so needs the fewest fraction
    // digits. For 0.375 this gives 3 * 2^-3.
    int binaryExponent = 0;
    const double fraction = std::frexp(magnitude, &binaryExponent);
    std::uint64_t mantissa = std::uint64_t(std::ldexp(fraction, 53));
    if (mantissa == 0)
        return false;
    int shift = binaryExponent - 53;
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    shift += zeros;
    unsigned __int128 value = mantissa;
    int fractionDigits = 0;
    if (shift >= 0) {
        // Whole numbers are simply shifted up; the bound keeps the result within 125 bits, so no
        // bits are lost off the top.
        if (shift + std::bit_width(mantissa) > 125)
            return false;
        value <<= shift;
    } else {
        // A factor 2^-n equals 5^n / 10^n, so multiplying by 5 n times leaves an integer with n
        // decimal places: 3 * 2^-3 becomes 375 with three. A 53-bit mantissa times 5^32 still fits
        // in 128 bits, hence the limit of 32.
        fractionDigits = -shift;
        if (fractionDigits > 32)
            return false;
        for (int i = 0; i < fractionDigits; ++i)
            value *= 5u;
    }
    // std::to_chars is used on 64-bit integers here, so the value is printed in two parts, split
    // at 10^19. A top part that does not fit in 64 bits is refused.
    const unsigned __int128 base = 10000000000000000000ull;  // 10^19
    const unsigned __int128 high = value / base;
    if (high > std::numeric_limits<std::uint64_t>::max())
        return false;
    char* out = digits;
    if (high > 0) {
        out = std::to_chars(out, out + 20, std::uint64_t(high)).ptr;
        char low[20];
        char* lowEnd = std::to_chars(low, low + 20, std::uint64_t(value % base)).ptr;
        // The low part must fill exactly 19 places. Without these zeros, a high part of 1 and a
        // low part of 5 would read 15 instead of 1, eighteen zeros and 5.
        out = std::fill_n(out, 19 - (lowEnd - low), '0');
        out = std::copy(low, lowEnd, out);
    } else {
        out = std::to_chars(out, out + 20, std::uint64_t(value)).ptr;
    }
    count = int(out - digits);
    // The digits form an integer scaled by 10^-fractionDigits. For 375 with three places this is 3
    // - 1 - 3 = -1, as in 3.75e-1.
    exponent = count - 1 - fractionDigits;
    return true;
}

// A text stream's 15-digit smart notation ("%.15g" with ties away from zero). The exact
// conversion is slow, so the digits come from the shortest round-trip form when they can: with at
// most 15 digits it is already the answer, and with 16 or 17 it rounds to the same 15 digits
// unless the dropped part lies near one half.
char* formatSignificant15(char* begin, char* end, double value)
{
    // The slow exact form; Qt's, which rounds exact ties away from zero as the text streams do.
    const auto exact = [&] {
        const QByteArray text = QLocale::c().toString(value, 'g', 15).toLatin1();
        return std::copy(text.cbegin(), text.cbegin() + std::min<qsizetype>(text.size(), end - begin), begin);
    };
    // Subnormal numbers carry fewer bits than the argument needs.
    if (!std::isfinite(value) || std::abs(value) < std::numeric_limits<double>::min())
        return exact();
    char shortest[40];
    // The scientific form has a fixed shape: optional sign, one digit, optional fraction, 'e',
    // signed exponent. The parsing below relies on it and needs no length checks, since a double
    // takes at most 17 digits.
    const char* const stop = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
    const char* p = shortest;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[24];
    int count = 0;
    digits[count++] = *p++;
    if (*p == '.') {
        ++p;
        while (*p != 'e')
            digits[count++] = *p++;
    }
    ++p;  // 'e'
    int exponent = 0;
    // std::from_chars does not accept a leading '+', so it is skipped by hand; a '-' is left for
    // it to read.
    std::from_chars(*p == '+' ? p + 1 : p, stop, exponent);
    if (count > 15) {
        // What lies beyond the 15th digit, in hundredths of that digit's unit, so 50 is the tie.
        // 0.1f widened to double has the shortest digits 10000000149011612: the dropped part is
        // 12, far from 50, and the result is 0.100000001490116.
        const int dropped = count == 16 ? (digits[15] - '0') * 10 : (digits[15] - '0') * 10 + (digits[16] - '0');
        // The shortest form lies within half an ulp of the value; a rounding midpoint closer than
        // that (plus the two dropped digits' own resolution) needs the exact conversion.
        const double magnitude = std::abs(value);
        const double ulp = std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
        // The place value of the 15th significant digit. It converts the ulp into the same
        // hundredths that dropped is counted in.
        const double unit = kPowersOfTen[exponent - 14 + kPowerOffset];
        bool up = dropped > 50;
        if (std::abs(double(dropped) - 50.0) <= 100.0 * ulp / unit + 1.0) {
            // Near a tie (common for floats widened to double): decide on the exact digits.
            char all[48];
            int allCount = 0;
            int allExponent = 0;
            // Near a power of ten the exact digits can begin one decade away from the shortest
            // form, and then the two digit strings do not line up. Such values take the slow
            // route.
            if (!exactDecimal(magnitude, all, allCount, allExponent) || allExponent != exponent)
                return exact();
            // More than 15 shortest digits means the exact expansion has more than 15 too, so the
            // copy below finds all it needs. Looking at the 16th digit alone suffices, since a tie
            // rounds away from zero. The first 15 digits are copied as well, because the shortest
            // form may already have been rounded across the midpoint.
            up = allCount > 15 && all[15] >= '5';
            std::copy(all, all + 15, digits);
        }
        count = 15;
        if (up) {
            // The carry turns trailing nines into zeros. If every digit was a nine the number
            // gains a decade: 999999999999999.9 drops 90, rounds up and ends as digit 1 with
            // exponent 15, printed 1e+15.
            int i = 14;
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                digits[0] = '1';
                count = 1;
                ++exponent;
            }
        }
    }
    // Smart notation shows no trailing zeros, and rounding may just have made some. Zeros that
    // belong to the whole part are put back further down.
    while (count > 1 && digits[count - 1] == '0')
        --count;

    char* out = begin;
    if (negative)
        *out++ = '-';
    // The usual "%.15g" switch to scientific form: 0.0001 stays as it is, 0.00001 becomes 1e-05.
    // The exponent has at least two digits. This test must follow the rounding, which can raise
    // the exponent.
    if (exponent < -4 || exponent >= 15) {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            out = std::copy(digits + 1, digits + count, out);
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            *out++ = '0';
        return std::to_chars(out, end, magnitude).ptr;
    }
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        // With exponent -3 and digits 123, two zeros follow the point, giving 0.00123.
        out = std::fill_n(out, -exponent - 1, '0');
        return std::copy(digits, digits + count, out);
    }
    // Places before the point; those past the last digit are filled with zeros. Digits 12 with
    // exponent 3 give four places, 1200.
    const int whole = exponent + 1;
    for (int i = 0; i < whole; ++i)
        *out++ = i < count ? digits[i] : '0';
    if (count > whole) {
        *out++ = '.';
        out = std::copy(digits + whole, digits + count, out);
    }
    return out;
}

}  // namespace

void appendTemNumber(std::string& out, double value, std::string_view missing)
{
    // A negative decimal count selects the 15-digit form.
    appendTemNumber(out, value, -1, missing);
}

void appendTemNumber(std::string& out, double value, int decimals, std::string_view missing)
{
    if (std::isnan(value)) {
        out += missing;
        return;
    }
    const std::size_t start = out.size();
    // Room for the longest result. Fixed notation below 1e15 with at most 20 decimals takes 37
    // characters: sign, 15 digits, point and 20 decimals. The string is cut back to the real
    // length at the end.
    out.resize(start + 48);
    char* const begin = out.data() + start;
    char* const end = out.data() + out.size();
    char* stop = nullptr;
    // Larger magnitudes and infinities fail this test and take the 15-digit form even when the
    // column has a decimal count.
    if (decimals >= 0 && std::abs(value) < 1e15)
        stop = std::to_chars(begin, end, value, std::chars_format::fixed, std::min(decimals, 20)).ptr;
    else
        stop = formatSignificant15(begin, end, value);
    out.resize(std::size_t(stop - out.data()));
}

QStringList defaultTemColumns(int channelCount)
{
    QStringList columns{QStringLiteral("Line"), QStringLiteral("Station"), QStringLiteral("East"),
                        QStringLiteral("North"), QStringLiteral("DTM"), QStringLiteral("RADAR"), QStringLiteral("C")};
    // Channel numbers count from 1 and have at least two digits: CH01, CH10, CH100.
    for (int k = 1; k <= channelCount; ++k)
        columns.append(QStringLiteral("CH%1").arg(k, 2, 10, QLatin1Char('0')));
    return columns;
}

// Renders the whole file in one pass. Columns decide what is written: a row value with no matching
// column is left out, and a column with no value in the row gets "*".
std::string temFileText(const TemTextLayout& layout, const QString& lineText, const std::vector<TemTextRow>& rows)
{
    const std::vector<Column> columns = columnsOf(layout.columns);
    // One positive width makes the whole file space-aligned; otherwise it is comma-separated. In
    // an aligned file, a column with no width of its own still gets one separating space from
    // pad().
    bool fixedWidth = false;
    for (const int w : layout.columnWidths)
        fixedWidth = fixedWidth || w > 0;
    const auto widthOf = [&](std::size_t i) { return fixedWidth ? layout.columnWidths.value(qsizetype(i)) : 0; };
    // Columns past the end of the decimals list get -1, the 15-digit form.
    const auto decimalsOf = [&](std::size_t i) { return layout.columnDecimals.value(qsizetype(i), -1); };

    std::string out;
    out.reserve(256 + rows.size() * (columns.size() * 12 + 2));
    appendText(out, layout.description);
    out += '\n';
    for (const QString& header : layout.headerLines) {
        appendText(out, header);
        out += '\n';
    }
    const auto declaration = [&](const char* prefix, const QList<double>& values) {
        // An empty list writes no line at all, so a group without widths has no width declaration.
        if (values.isEmpty())
            return;
        out += prefix;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                out += ' ';
            // Gate times are kept as floats; widened, they would carry digits never measured.
            appendTemNumber(out, core::singlePrecisionDecimal(values[i]));
        }
        out += '\n';
    };
    declaration("/TIMES(ms)=", layout.times);
    declaration("/TIMESWIDTH(ms)=", layout.widths);

    std::string lineField = lineText.toStdString();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0 && !fixedWidth)
            out += ',';
        const std::size_t start = out.size();
        appendText(out, columns[i].label);
        if (fixedWidth)
            pad(out, start, widthOf(i), i == 0);
    }
    out += '\n';

    for (const TemTextRow& row : rows) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0 && !fixedWidth)
                out += ',';
            const std::size_t start = out.size();
            const Column& c = columns[i];
            const int decimals = decimalsOf(i);
            switch (c.role) {
            case Role::Line:
                out += lineField;
                break;
            case Role::Station:
                // A station number that is NaN or infinite is replaced by the row's ordinal, so
                // this column never holds the "*" marker.
                if (std::isfinite(row.station))
                    appendTemNumber(out, row.station, decimals, "*");
                else
                    out += std::to_string(row.fallbackStation);
                break;
            case Role::East:
                appendTemNumber(out, row.east, decimals, "*");
                break;
            case Role::North:
                appendTemNumber(out, row.north, decimals, "*");
                break;
            case Role::Component:
                appendText(out, row.component);
                break;
            case Role::Channel:
                // Gate values are kept as floats too.
                appendTemNumber(out,
                                std::size_t(c.channel) < row.samples.size()
                                    ? core::singlePrecisionDecimal(row.samples[std::size_t(c.channel)])
                                    : std::nan(""),
                                decimals, "*");
                break;
            case Role::Elevation:
            case Role::Auxiliary: {
                std::optional<double> value;
                // The first auxiliary value whose label matches wins, ignoring case. A NaN found
                // here counts as found and is written as "*"; an elevation column uses the row's
                // own elevation when no auxiliary value has its label.
                for (const auto& [label, v] : row.auxiliary) {
                    if (label.compare(c.label, Qt::CaseInsensitive) == 0) {
                        value = v;
                        break;
                    }
                }
                if (!value && c.role == Role::Elevation)
                    value = row.elevation;
                appendTemNumber(out, value.value_or(std::nan("")), decimals, "*");
                break;
            }
            }
            if (fixedWidth)
                pad(out, start, widthOf(i), i == 0);
        }
        out += '\n';
    }
    return out;
}

namespace {

// Names the files that already reached the destination, so the user can tell a partial export from
// one that left nothing behind.
QString exportFailure(const QString& reason, const QStringList& written)
{
    QString text = QStringLiteral("TEM export failed: %1").arg(reason);
    if (!written.isEmpty())
        text += QStringLiteral("\nFiles already written:\n") + written.join(QLatin1Char('\n'));
    return text;
}

// Each character other than an ASCII letter, digit, underscore or hyphen becomes an underscore,
// and the result is cut to 80 characters. Different texts can therefore end up equal, which the
// export resolves with a numeric suffix.
QString fileNamePart(const QString& text)
{
    static const QRegularExpression invalid(QStringLiteral("[^A-Za-z0-9_-]"));
    QString part = text;
    part.replace(invalid, QStringLiteral("_"));
    return part.left(80);
}

// A missing or non-list value gives an empty list. An entry that is not a number becomes 0, which
// timesUsable() rejects when the list holds channel times.
QList<double> numbersOf(const QVariant& value)
{
    QList<double> out;
    for (const QVariant& v : value.toList())
        out.append(v.toDouble());
    return out;
}

QList<int> intsOf(const QVariant& value)
{
    QList<int> out;
    for (const QVariant& v : value.toList())
        out.append(v.toInt());
    return out;
}

// Accepts a non-empty list of finite, positive, strictly increasing times; two equal neighbours
// are refused.
bool timesUsable(const QList<double>& times)
{
    for (qsizetype i = 0; i < times.size(); ++i) {
        if (!std::isfinite(times[i]) || times[i] <= 0.0 || (i > 0 && !(times[i] > times[i - 1])))
            return false;
    }
    return !times.isEmpty();
}

// Columns written back in the file's own layout when they still describe the group:
// consecutive CH1..CHn for n samples.
bool layoutFits(const QStringList& columns, int channelCount)
{
    int channel = 0;
    for (const QString& label : columns) {
        if (!isChannelLabel(label))
            continue;
        bool ok = false;
        // The label's number must equal the running count, so CH1, CH2 passes for two samples, as
        // does CH01, CH02, while CH1, CH3 fails. Leading zeros do not matter.
        if (label.mid(2).toInt(&ok) != ++channel || !ok)
            return false;
    }
    return channel == channelCount && channelCount > 0;
}

// The rows that go into one file. The metadata is that of the first series placed in the group, so
// that series decides the text layout for all of them.
struct Group {
    QString component;
    QVariantMap metadata;
    QList<double> times;
    QList<double> widths;
    std::vector<TemTextRow> rows;
};

}  // namespace

TemExportResult exportTemFiles(const core::ProjectDataset& dataset, const QString& destination,
                               const std::function<void(int, int)>& progress, const std::function<bool()>& cancelled)
{
    TemExportResult result;
    // Lists result.files in the message. That list stays empty until the final move, so earlier
    // failures report no written files.
    const auto failWith = [&](const QString& reason) {
        result.error = exportFailure(reason, result.files);
        return result;
    };
    // The staging folder goes with its files; nothing has reached the destination yet.
    const auto stopped = [&] {
        // Cancellation is polled before each line and once more before the move. After that the
        // move runs to its end or to a failure.
        if (!cancelled || !cancelled())
            return false;
        result.cancelled = true;
        result.error = QStringLiteral("Export canceled");
        return true;
    };
    const QFileInfo destInfo(destination);
    if (!destInfo.isDir()
        || !QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return failWith(QStringLiteral("TEM export requires an existing empty destination folder."));

    bool anyTem = false;
    for (const core::Line& line : dataset.lines)
        anyTem = anyTem || line.hasTemSeries();
    if (!anyTem)
        return failWith(QStringLiteral("No TEM data available to export"));

    platform::StagingFolder staging(destInfo.absolutePath(), QStringLiteral(".tem-export-"));
    if (!staging.isValid())
        return failWith(QStringLiteral("Unable to create TEM export staging folder."));

    QStringList staged;
    QSet<QString> usedNames;
    const int total = int(dataset.lines.size());
    for (int li = 0; li < total; ++li) {
        if (stopped())
            return result;
        const core::Line& line = dataset.lines[li];
        // A blank id falls back to the line's name. The text must parse as an integer; file names
        // use it as written, while the contents use the parsed number, so "007" gives a name
        // starting 007_ and a line column of 7.
        const QString lineId = (line.id.trimmed().isEmpty() ? line.name : line.id).trimmed();
        bool integer = false;
        const int number = lineId.toInt(&integer);
        if (!integer)
            return failWith(QStringLiteral("TEM export requires an integer line identifier: %1").arg(lineId));

        // Groups in order of first appearance.
        std::vector<Group> groups;
        std::map<QByteArray, std::size_t> groupIndex;
        for (qsizetype si = 0; si < line.stations.size(); ++si) {
            const core::Station& station = line.stations[si];
            bool stationHasTem = false;
            for (const core::StationSeries& series : station.series) {
                if (series.kind != core::kTemSeriesKind || series.samples.isEmpty())
                    continue;
                stationHasTem = true;
                const QVariantMap& meta = series.metadata;
                const QString component = meta.value(QStringLiteral("component")).toString().isEmpty()
                    ? series.name
                    : meta.value(QStringLiteral("component")).toString();
                // Stored times are used when there is one per sample; otherwise the x values of
                // the samples serve as times. Widths have no such substitute and are dropped when
                // their count differs.
                QList<double> times = numbersOf(meta.value(QStringLiteral("times_msec")));
                if (times.size() != series.samples.size()) {
                    times.clear();
                    for (const QPointF& p : series.samples)
                        times.append(p.x());
                }
                if (!timesUsable(times))
                    return failWith(QStringLiteral("TEM channel times must be positive and increasing"));
                QList<double> widths = numbersOf(meta.value(QStringLiteral("widths_msec")));
                if (widths.size() != times.size())
                    widths.clear();
                // Series share a file when these fields serialize to the same bytes. Times are
                // compared bit for bit, so a tiny difference starts a new group. The text layout
                // is not part of the key. The map finds a group by key, while the vector keeps the
                // order of appearance.
                QByteArray key;
                QDataStream keyStream(&key, QIODevice::WriteOnly);
                keyStream << component << meta.value(QStringLiteral("units")).toString() << series.name
                          << meta.value(QStringLiteral("decayIndex"), 0).toInt() << times << widths
                          << meta.value(QStringLiteral("header")).toMap();
                const auto [it, inserted] = groupIndex.try_emplace(key, groups.size());
                if (inserted)
                    groups.push_back(Group{component, meta, times, widths, {}});
                // Both references last until their vector next grows, so they must not be kept
                // beyond this series.
                Group& group = groups[it->second];
                TemTextRow& row = group.rows.emplace_back();
                row.station = station.station;
                // The ordinal counts all stations of the line from 1, with or without TEM data, so
                // a station without a number keeps the same ordinal in each file of the line.
                row.fallbackStation = int(si) + 1;
                row.east = station.easting;
                row.north = station.northing;
                row.elevation = station.rl;
                row.component = component;
                row.samples.reserve(std::size_t(series.samples.size()));
                for (const QPointF& p : series.samples)
                    row.samples.push_back(p.y());
                for (const core::StationSeries& aux : station.series) {
                    // Non-TEM series with exactly one sample count as per-station values; longer
                    // ones are not exported.
                    if (aux.kind != core::kTemSeriesKind && aux.samples.size() == 1)
                        row.auxiliary.emplace_back(aux.name, aux.samples.front().y());
                }
            }
            // The reader refuses a row without a position, so such a file could not be read back.
            if (stationHasTem && (!std::isfinite(station.easting) || !std::isfinite(station.northing)))
                return failWith(QStringLiteral("Line %1 has a station without a position").arg(lineId));
        }
        // A single line without usable TEM series ends the whole export, even when other lines
        // have data.
        if (groups.empty())
            return failWith(QStringLiteral("Line %1 contains no TEM data to export").arg(lineId));

        for (const Group& group : groups) {
            TemTextLayout layout;
            const QVariantMap format = group.metadata.value(QStringLiteral("textFormat")).toMap();
            const QStringList columns = format.value(QStringLiteral("columns")).toStringList();
            // The saved layout is taken as a whole or not at all: if its channel columns do not
            // match the group, its description, header lines, widths and decimals are left out
            // too. Each part still empty gets a default below, and the default columns come out
            // comma-separated.
            if (layoutFits(columns, int(group.times.size()))) {
                layout.description = format.value(QStringLiteral("description")).toString();
                layout.headerLines = format.value(QStringLiteral("headerLines")).toStringList();
                layout.columns = columns;
                layout.columnWidths = intsOf(format.value(QStringLiteral("columnWidths")));
                layout.columnDecimals = intsOf(format.value(QStringLiteral("columnDecimals")));
            }
            if (layout.description.trimmed().isEmpty())
                layout.description = QStringLiteral("Tessaron TEM export for line %1").arg(number);
            if (layout.headerLines.isEmpty())
                layout.headerLines = {QStringLiteral("DataType:TEM Line:%1").arg(number)};
            if (layout.columns.isEmpty())
                layout.columns = defaultTemColumns(int(group.times.size()));
            layout.times = group.times;
            layout.widths = group.widths;

            const QString base = fileNamePart(lineId) + QLatin1Char('_') + fileNamePart(group.component);
            QString name = base + QStringLiteral(".tem");
            // Names are unique across the whole export, not just one line, because all files share
            // a folder. A second 12_Z.tem becomes 12_Z_2.tem and a third 12_Z_3.tem.
            for (int k = 2; usedNames.contains(name); ++k)
                name = QStringLiteral("%1_%2.tem").arg(base).arg(k);
            usedNames.insert(name);
            const std::string text = temFileText(layout, QString::number(number), group.rows);
            platform::SafeFile file(QDir(staging.path()).filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
                || !file.commit())
                return failWith(QStringLiteral("Unable to write %1: %2").arg(name, file.errorString()));
            staged.append(name);
        }
        if (progress)
            progress(li + 1, total);
    }

    if (stopped())
        return result;
    const QDir dest(destination);
    for (const QString& name : staged) {
        // QFile::rename does not overwrite an existing file, so a name that has appeared in the
        // destination meanwhile makes the move fail. Files moved before a failure stay there and
        // are listed in the error.
        if (!QFile::rename(QDir(staging.path()).filePath(name), dest.filePath(name)))
            return failWith(QStringLiteral("Unable to move TEM output to %1").arg(destination));
        result.files.append(dest.filePath(name));
    }
    return result;
}

}  // namespace qirdata
