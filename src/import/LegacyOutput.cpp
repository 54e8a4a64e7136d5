/*
 * Writes each imported line as a .cdi table, a .tem file and the .chn channel timing file the .tem
 * names. The constructor prepares the folder and, if that fails, turns the writer off, so later
 * writeLine calls do nothing. writeLine picks a file stem not yet used by this writer and writes
 * the CDI and TEM parts independently: a failure of one does not hold back the other. Problems go
 * into the import summary as warnings rather than stopping the import. File contents are built in
 * memory and reach their final name only through commit.
 */
#include "import/LegacyOutput.h"

#include "core/CdiValues.h"
#include "core/Paths.h"
#include "datareaders/TemFields.h"
#include "datareaders/TemWriter.h"
#include "import/ImportRequest.h"
#include "import/RowTokens.h"
#include "import/TemTiming.h"
#include "import/TextHelpers.h"

#include <QDir>
#include <QFileInfo>
#include "platform/SafeWrite.h"

#include <cmath>
#include <system_error>

namespace qirdata {

namespace {

using core::archive::StationPayload;

void appendValue(std::string& out, double value)
{
    // CDI fields stay empty for anything not finite.
    if (std::isfinite(value))
        appendTemNumber(out, value, "");
}

// A station without a finite number gets its 1-based place in the line: the third station of the
// list becomes 3. The TEM rows use the same fallback, so both files agree.
void appendStation(std::string& out, double station, std::size_t position)
{
    if (std::isfinite(station))
        appendTemNumber(out, station, "");
    else
        out += std::to_string(position + 1);
}

// A short write skips the commit, so an incomplete text never takes the file's name.
bool commit(platform::SafeFile& file, const std::string& text)
{
    return file.write(text.data(), qint64(text.size())) == qint64(text.size()) && file.commit();
}

// The line number as the TEM reader takes it: the key itself when it reads as one, else its
// numeric key; empty when neither does.
QString temLineText(const QString& lineName)
{
    const auto usable = [](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        const std::optional<double> value = parseTemNumber(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        // The bound is exclusive on both sides: 2147483646 passes, 2147483647 does not.
        return value && std::isfinite(*value) && std::abs(*value) < 2147483647.0;
    };
    if (usable(lineName))
        return lineName;
    // The derived key has to pass the same test; an empty result makes the caller leave out the
    // TEM file.
    const QString key = numericLineKey(lineName);
    return !key.isEmpty() && usable(key) ? key : QString();
}

}  // namespace

QString sanitizeLineIdForFileName(const QString& lineId)
{
    QString name = collapseToFileNameCharacters(lineId.trimmed());
    // Drops one leading underscore, such as the one left by an unusable first character. A name
    // that was only "_" is empty after this and becomes "line".
    if (name.startsWith(QLatin1Char('_')))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("line") : name;
}

LegacyOutputWriter::LegacyOutputWriter(std::filesystem::path folder, ImportSummary& summary, int cdiDataType,
                                       double cdiDataScalar)
    : m_folder(std::move(folder)), m_summary(summary), m_cdiDataType(cdiDataType), m_cdiDataScalar(cdiDataScalar)
{
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    // Checks the result as well, because a path that exists as something other than a folder must
    // also turn the writer off.
    if (!ec && !std::filesystem::is_directory(m_folder, ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        m_enabled = false;
        addWarning(QStringLiteral("Unable to prepare legacy output directory: %1 (%2)")
                       .arg(core::fromFsPath(m_folder), QString::fromStdString(ec.message())));
    }
}

// The limit counts all warnings in the summary, including those added elsewhere; from the
// hundredth on, further ones are dropped silently.
void LegacyOutputWriter::addWarning(const QString& text)
{
    if (m_summary.warnings.size() < 100)
        m_summary.warnings.append(text);
}

void LegacyOutputWriter::writeLine(const QString& lineKey, const Stations& stations, const TimesTable& timesTable)
{
    if (!m_enabled || stations.empty())
        return;
    QString lineName = lineKey.trimmed();
    // Numbered from the names used so far, not from the blank keys: after two named lines, a blank
    // one becomes "line_3".
    if (lineName.isEmpty())
        lineName = QStringLiteral("line_%1").arg(m_usedNames.size() + 1);
    const std::string base = sanitizeLineIdForFileName(lineName).toStdString();
    std::string name = base;
    // Different keys can reduce to the same file name. With "100" taken the next gets "100_2",
    // then "100_3"; without this a later line would write to the files of an earlier one.
    for (int k = 2; m_usedNames.count(name) > 0; ++k)
        name = base + "_" + std::to_string(k);
    m_usedNames.insert(name);

    const QDir folder(core::fromFsPath(m_folder));
    const QString stem = folder.filePath(QString::fromStdString(name));
    if (!writeCdiFile(stem + QStringLiteral(".cdi"), lineName, stations))
        addWarning(QStringLiteral("Failed to write legacy CDI for line %1").arg(lineName));
    if (!writeTemFile(stem + QStringLiteral(".tem"), stem + QStringLiteral(".chn"), lineName, stations, timesTable))
        addWarning(QStringLiteral("Failed to write legacy TEM for line %1").arg(lineName));
}

// One row per layer, for the first CDI layer set of each station. Stations without layers add no
// rows, and a line with none at all still gets a file holding just the column titles.
bool LegacyOutputWriter::writeCdiFile(const QString& path, const QString& lineName, const Stations& stations)
{
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        addWarning(QStringLiteral("Unable to open %1 for legacy CDI export").arg(path));
        return false;
    }
    // The member buffer is reused from line to line to spare repeated allocation; it must be
    // cleared before use.
    std::string& out = m_buffer;
    out.clear();
    out += "Line,Station,East,North,RL,Depth,Res,LogRes,Con,LogCon\n";
    const std::string name = lineName.toStdString();
    std::string prefix;  // line, station, east and north: the same on every layer of a station
    for (std::size_t j = 0; j < stations.size(); ++j) {
        const StationPayload& s = stations[j];
        if (s.cdiLayers.empty())
            continue;
        const core::archive::CdiLayerPayload& layer = s.cdiLayers.front();
        // Conductivities and breaks are paired by index, so the shorter list sets the number of
        // rows.
        const std::size_t count = std::min(layer.conductivity.size(), layer.depthBreaks.size());
        if (count == 0)
            continue;
        // Without an elevation the first break serves as the surface that depths are measured
        // from.
        const double rl = std::isfinite(s.elevation) ? s.elevation : double(layer.depthBreaks.front());
        double top = rl;
        prefix = name;
        prefix += ',';
        appendStation(prefix, s.station, j);
        prefix += ',';
        appendValue(prefix, s.easting);
        prefix += ',';
        appendValue(prefix, s.northing);
        for (std::size_t i = 0; i < count; ++i) {
            // Each row carries the top of its layer, while the breaks give the bottoms. Elevation
            // 100 with breaks 95, 85 and 70 gives RL 100, 95, 85 and depths 0, 5, 15.
            const double rowRl = std::isfinite(top) ? top : rl;
            const double depth = std::isfinite(rl) && std::isfinite(rowRl) ? rl - rowRl : std::nan("");
            // The decoded value is used as a resistivity, whatever the field is called: 50 gives a
            // conductivity of 0.02 and logs of about 1.699 and -1.699. Zero has no conductivity
            // and zero or less no logarithm; those fields stay empty.
            const double res = core::decodeCdiValue(double(layer.conductivity[i]), m_cdiDataType, m_cdiDataScalar);
            const double con = std::isfinite(res) && res != 0.0 ? 1.0 / res : std::nan("");
            const double logRes = std::isfinite(res) && res > 0.0 ? std::log10(res) : std::nan("");
            const double logCon = std::isfinite(con) && con > 0.0 ? std::log10(con) : std::nan("");
            out += prefix;
            for (const double v : {rowRl, depth, res, logRes, con, logCon}) {
                out += ',';
                appendValue(out, v);
            }
            out += '\n';
            // A missing break keeps the previous top, so the next row repeats the last known level
            // instead of losing it.
            if (std::isfinite(layer.depthBreaks[i]))
                top = double(layer.depthBreaks[i]);
        }
    }
    if (!commit(file, out)) {
        addWarning(QStringLiteral("Failed to finalise legacy CDI at %1").arg(path));
        return false;
    }
    return true;
}

// A first pass finds the channel count and the times, a second builds the rows. Returns true when
// there is nothing to write or the line has no usable number, so that writeLine does not report a
// failure on top.
bool LegacyOutputWriter::writeTemFile(const QString& temPath, const QString& channelPath, const QString& lineName,
                                      const Stations& stations, const TimesTable& timesTable)
{
    std::size_t channels = 0;
    std::vector<float> ownTimes;
    bool haveTimes = false;
    for (const StationPayload& s : stations) {
        for (const core::archive::TemComponentPayload& c : s.temComponents) {
            if (c.samples.empty())
                continue;
            // The longest component sets the channel count for the whole file; shorter ones are
            // padded later.
            channels = std::max(channels, c.samples.size());
            // Times come from the first component that yields any; later components are then only
            // measured for their length.
            if (!haveTimes) {
                ownTimes = temComponentTimes(c);
                if (ownTimes.empty()) {
                    // An Overwrite import keeps times only in the line's table.
                    const std::string& key = c.timesKey.empty() ? c.id : c.timesKey;
                    for (const core::archive::TemTimesEntry& entry : timesTable) {
                        // The length must match too, so times meant for another channel count are
                        // not picked up. If several entries match, the last one wins.
                        if (entry.key == key && entry.times.size() == c.samples.size())
                            ownTimes = entry.times;
                    }
                }
                haveTimes = !ownTimes.empty();
            }
        }
    }
    if (channels == 0)
        return true;

    // The reader needs a line number and a position on every row.
    const QString lineText = temLineText(lineName);
    if (lineText.isEmpty()) {
        addWarning(QStringLiteral("Legacy TEM for line %1 not written: the TEM format needs a numeric line number").arg(lineName));
        return true;
    }

    std::vector<double> times(ownTimes.begin(), ownTimes.end());
    // Also true when the times belong to a shorter component: 20 times for 25 channels are
    // discarded as a whole. The replacement is a geometric series: 0.05, 0.0625, 0.078125 and so
    // on.
    if (times.size() != channels) {
        times.clear();
        double t = 0.05;
        for (std::size_t k = 0; k < channels; ++k, t *= 1.25)
            times.push_back(t);
    }
    // A failure here is only a warning; the TEM file is still written and still names this channel
    // file.
    if (!writeChannelTimingFile(channelPath, times))
        addWarning(QStringLiteral("Failed to write channel timing for line %1").arg(lineName));

    platform::SafeFile file(temPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        addWarning(QStringLiteral("Unable to open %1 for legacy TEM export").arg(temPath));
        return false;
    }
    TemTextLayout layout;
    layout.description = QStringLiteral("Tessaron legacy TEM export for line %1").arg(lineName);
    // Names the channel file without its folder, so the two files have to stay side by side.
    layout.headerLines = {QStringLiteral("DataType:TEM Units:(pV) Line:%1 ChannelFile:%2")
                              .arg(lineText, QFileInfo(channelPath).fileName())};
    layout.columns = defaultTemColumns(int(channels));

    std::vector<TemTextRow> rows;
    int withoutPosition = 0;
    bool countWarned = false;
    for (std::size_t j = 0; j < stations.size(); ++j) {
        const StationPayload& s = stations[j];
        const bool positioned = std::isfinite(s.easting) && std::isfinite(s.northing);
        bool counted = false;
        for (const core::archive::TemComponentPayload& c : s.temComponents) {
            if (c.samples.empty())
                continue;
            const QString id = QString::fromStdString(c.id).trimmed();
            // Warned about once per line, however many components differ.
            if (c.samples.size() != channels && !countWarned) {
                countWarned = true;
                addWarning(QStringLiteral("TEM samples for %1 have %2 channels; expected %3")
                               .arg(id)
                               .arg(c.samples.size())
                               .arg(channels));
            }
            if (!positioned) {
                // Counts stations, not components: a station with three components and no position
                // adds 1.
                withoutPosition += counted ? 0 : 1;
                counted = true;
                continue;
            }
            TemTextRow& row = rows.emplace_back();
            row.station = s.station;
            row.fallbackStation = int(j) + 1;
            row.east = s.easting;
            row.north = s.northing;
            row.elevation = std::isfinite(s.elevation) ? s.elevation : std::nan("");
            row.component = id;
            // Every row gets the full channel count, with NaN where a sample is missing or not
            // finite. Three samples in a five-channel file leave the last two as NaN.
            row.samples.assign(channels, std::nan(""));
            for (std::size_t k = 0; k < c.samples.size() && k < channels; ++k) {
                if (std::isfinite(c.samples[k]))
                    row.samples[k] = double(c.samples[k]);
            }
        }
    }
    if (withoutPosition > 0)
        addWarning(QStringLiteral("Legacy TEM for line %1 leaves out %2 stations without a position")
                       .arg(lineName)
                       .arg(withoutPosition));
    if (!commit(file, temFileText(layout, lineText, rows))) {
        addWarning(QStringLiteral("Failed to finalise legacy TEM at %1").arg(temPath));
        return false;
    }
    return true;
}

bool LegacyOutputWriter::writeChannelTimingFile(const QString& path, const std::vector<double>& times)
{
    // A timing file without times is refused; writeTemFile does not get here with none, as it
    // fills the list for at least one channel.
    if (times.empty())
        return false;
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    std::string out = "Synthetic channel timing generated by Tessaron\nNUMTIMES=" + std::to_string(times.size())
        + "\nDELAY(Centre)\tWidth\n";
    for (std::size_t k = 0; k < times.size(); ++k) {
        // A channel's width is the gap to the next time, and the last channel takes the gap before
        // it: 0.05, 0.0625, 0.078125 give 0.0125, 0.015625, 0.015625.
        double width = 0.0;
        if (k + 1 < times.size())
            width = times[k + 1] - times[k];
        else if (k > 0)
            width = times[k] - times[k - 1];
        // Covers a single channel and times that do not increase: one time of 0.05 gets a width of
        // 0.01.
        if (!std::isfinite(width) || width <= 0.0)
            width = 0.2 * times[k];
        out += ' ';
        appendTemNumber(out, times[k]);
        out += '\t';
        appendTemNumber(out, width);
        out += '\n';
    }
    return commit(file, out);
}

}  // namespace qirdata
