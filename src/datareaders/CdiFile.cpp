/*
 * Turns a CDI text file into a core::Line: runs of rows become stations, and successive levels
 * inside a station bound its layers. loadLineFromCdi takes the columns from the application
 * settings and calls readCdiLine, which calls parseCdiFile and then completes the line's id, name,
 * station values and section cells. parseCdiFile skips the header line and feeds the rest to one
 * CdiParser, whose row() gathers stations in file order. Its emitStations() comes after the last
 * row, because a layer stays open until the next level is known. A bad row ends the file, and
 * parseCdiFile then leaves the station list empty and passes the reason back as text.
 */
#include "datareaders/CdiFile.h"

#include "core/NumberParse.h"
#include "core/PerfLog.h"
#include "datareaders/Gdf2Records.h"
#include "datareaders/TemFields.h"
#include "heatmap/SectionCells.h"
#include "settings/AppSettings.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <limits>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#include "core/Nan.h"

namespace qirdata {

namespace {

using core::kNaN;
// Doubles as the "no finite value yet" mark of a station's range; emitStations compares against it
// exactly.
constexpr double kMaxDouble = std::numeric_limits<double>::max();

// The bytes of a file through plain reads. A file that shrinks while it is read simply ends
// sooner (a mapping would fault instead).
class FileReadBuffer : public std::streambuf {
public:
    explicit FileReadBuffer(const QString& path)
    {
        const QByteArray native = QFile::encodeName(path);
        // Non-blocking so that a FIFO cannot stall the open; only regular files are read.
        m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0)
            throw std::runtime_error("Cannot open " + native.toStdString() + ": " + std::strerror(errno));
        // A constructor that throws does not run the destructor, so each refusal below closes the
        // descriptor itself.
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) {
            // Saved first, because close() may overwrite errno before the message is built.
            const int code = errno;
            ::close(m_fd);
            throw std::runtime_error("Cannot open " + native.toStdString() + ": " + std::strerror(code));
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(m_fd);
            throw std::runtime_error("Not a regular file: " + native.toStdString());
        }
        if (info.st_size == 0) {
            ::close(m_fd);
            throw std::runtime_error("File is empty: " + native.toStdString());
        }
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    }
    ~FileReadBuffer() override { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    FileReadBuffer(const FileReadBuffer&) = delete;
    FileReadBuffer& operator=(const FileReadBuffer&) = delete;

protected:
    std::streamsize xsgetn(char* out, std::streamsize count) override
    {
        // read() may return fewer bytes than asked for, so it is repeated until the request is
        // met. A call interrupted by a signal is tried again, and a count below the request tells
        // the stream that the data has ended.
        std::streamsize done = 0;
        while (done < count) {
            const ssize_t got = ::read(m_fd, out + done, static_cast<std::size_t>(count - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }
    // Serves callers that take one character at a time, through a get area of a single byte; bulk
    // reads go straight to xsgetn. xsgetn does not look at this byte, so a bulk read must not
    // follow a peek that left it unconsumed.
    int_type underflow() override
    {
        if (xsgetn(&m_one, 1) != 1)
            return traits_type::eof();
        setg(&m_one, &m_one, &m_one + 1);
        return traits_type::to_int_type(m_one);
    }

private:
    int m_fd = -1;
    char m_one = 0;
};

// One station while its rows are still arriving. A row gives only the upper bound and value of a
// layer, so these wait in the pending fields until the next level closes it. lastThickness
// supplies a bound where no usable next level exists.
struct Accumulator {
    core::Station station;
    bool fidFound = false;
    double fidValue = kNaN;
    bool rlFound = false;
    bool pending = false;
    double pendingLevel = 0.0;
    double pendingValue = 0.0;
    double lastThickness = 0.0;
    double minValue = kMaxDouble;
    double maxValue = -kMaxDouble;
};

// Ends the pending layer at `next`. With 100 pending and next 90, the layer runs from 100 to 90
// and lastThickness becomes 10. If 90 is then pending and 90 comes again, the gap is zero, so the
// layer reuses the thickness 10 and ends at 80. With no earlier thickness, 10.0 is assumed, so no
// layer is left with zero thickness.
void closeCdiLayer(Accumulator& acc, double next)
{
    const double top = acc.pendingLevel;
    const double gap = std::abs(top - next);
    if (gap <= 1e-12) {
        const double t = std::abs(acc.lastThickness) <= 1e-12 ? 10.0 : acc.lastThickness;
        next = next <= top ? top - t : top + t;
        acc.lastThickness = t;
    } else {
        acc.lastThickness = gap;
    }
    // Held as a project file holds it; the range is that of the values kept.
    const double value = float(acc.pendingValue);
    acc.station.layers.append(core::CdiLayer{top, float(next), float(value)});
    // A NaN layer is stored but stays out of the range.
    if (std::isfinite(value)) {
        acc.minValue = std::min(acc.minValue, value);
        acc.maxValue = std::max(acc.maxValue, value);
    }
    acc.pending = false;
}

// %.15g, as the station and fid keys are written.
void appendGeneral15(std::string& out, double value)
{
    // The longest result at 15 significant digits, sign and exponent included, is 22 characters,
    // so the conversion cannot run out of room and its error code needs no test. to_chars also
    // ignores the locale, which keeps the keys the same on every system.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    out.append(buffer, result.ptr);
}

// The number of the last token seen in one column: the rows of a station repeat its station
// and position fields byte for byte, so those convert once per station.
class RepeatedNumber {
public:
    // Compares bytes, not values: "10" followed by "10.0" converts again. A token that is no
    // number is remembered as such too.
    std::optional<double> convert(std::string_view token)
    {
        if (token.size() == m_size && token.size() <= sizeof m_bytes && std::memcmp(token.data(), m_bytes, m_size) == 0)
            return m_value;
        m_value = cdiTokenNumber(token);
        // A token over 32 bytes is not stored; the impossible size makes the next comparison miss,
        // as it does before the first token.
        m_size = token.size() <= sizeof m_bytes ? token.size() : std::size_t(-1);
        if (m_size != std::size_t(-1))
            std::memcpy(m_bytes, token.data(), m_size);
        return m_value;
    }

private:
    char m_bytes[32];
    std::size_t m_size = std::size_t(-1);
    std::optional<double> m_value;
};

// Holds the state between rows: the station in progress, the current line id, the expected width
// and the last converted numbers. Rows must be given in file order, because a change of key from
// one row to the next is what starts a new station.
class CdiParser {
public:
    CdiParser(const QString& path, const settings::CdiDataSettings& columns, const QString& lineId)
        : m_path(path), m_columns(columns), m_requestLineId(lineId)
    {
        // A negative index marks a column that is not configured, so it does not count towards the
        // width a row must have.
        for (int index : {columns.fidColumn, columns.lineColumn, columns.stationColumn, columns.eastColumn,
                          columns.northColumn, columns.rlColumn, columns.dataColumn}) {
            if (index >= 0)
                m_maxColumn = std::max(m_maxColumn, index);
        }
        // The caller's id applies until the line column, if there is one, yields a text of its
        // own.
        m_lineText = lineId;
        m_lineKnown = !lineId.isEmpty();
        m_tokens.reserve(32);
    }

    // False ends the file with the error set.
    bool row(std::string_view text)
    {
        ++m_lineNumber;
        // The first data row sets the width every later row must have: a short row is a ragged or
        // cut-off one, and with blank-separated fields its values would sit in the wrong columns.
        splitTemFields(text, m_tokens, m_width);
        // A row without fields is accepted and leaves the width unset, so sawData() stays false
        // for a file of blank lines.
        if (m_tokens.empty())
            return true;
        // Tested before the width is taken, so a first row too short for the configured columns is
        // refused instead of setting the standard for the others.
        if (m_maxColumn >= static_cast<int>(m_tokens.size()))
            return fail(QStringLiteral("Line %1 in %2 is missing configured columns").arg(m_lineNumber).arg(m_path));
        if (m_width == std::numeric_limits<std::size_t>::max()) {
            m_width = m_tokens.size();
        } else if (m_tokens.size() < m_width) {
            return fail(QStringLiteral("Line %1 in %2 has %3 columns; the first data row has %4")
                            .arg(m_lineNumber)
                            .arg(m_path)
                            .arg(m_tokens.size())
                            .arg(m_width));
        }
        const settings::CdiDataSettings& c = m_columns;

        const std::string_view stationText = token(c.stationColumn);
        double stationValue = kNaN;
        const bool hasStationValue = c.stationColumn >= 0 && number(c.stationColumn, stationValue, m_stationNumber);

        // The key decides which rows belong together: the fid text if present, else the station
        // text, else a fixed name. It is compared as text, so "10" and "10.0" are two stations.
        m_key.clear();
        std::optional<double> fidNumber;
        if (c.fidColumn >= 0) {
            fidNumber = number(c.fidColumn);
            const std::string_view fidText = token(c.fidColumn);
            if (!fidText.empty())
                m_key.assign(fidText);
            else if (fidNumber)
                appendGeneral15(m_key, *fidNumber);
        }

        if (c.lineColumn >= 0) {
            const std::string_view lineText = token(c.lineColumn);
            // The id is converted only when its bytes change. A row with an empty line field keeps
            // the id seen last.
            if (!lineText.empty() && (!m_lineFromFile || lineText != m_lineBytes)) {
                m_lineBytes.assign(lineText);
                m_lineText = QString::fromLatin1(lineText.data(), static_cast<qsizetype>(lineText.size()));
                m_lineFromFile = true;
                m_lineKnown = true;
            }
        }

        if (m_key.empty()) {
            if (c.stationColumn >= 0) {
                if (!stationText.empty())
                    m_key.assign(stationText);
                else if (hasStationValue)
                    appendGeneral15(m_key, stationValue);
            } else {
                // With neither a fid nor a station column, the rows share one key and form one
                // station.
                m_key.assign("single_station");
            }
            // Reached when the configured key fields are empty. The number is the count of
            // stations so far, which grows with each station started: two such rows at the top of
            // a file get "station_0" and "station_1" and do not merge.
            if (m_key.empty())
                m_key.assign("station_" + std::to_string(m_accumulators.size()));
        }

        // Only neighbouring rows with the same key are joined. Fids 10, 10, 11, 10 give the
        // composites "10::0", "11::0" and "10::1", so the later 10 is a third station and its
        // levels do not mix with those of the first.
        if (m_current < 0 || m_key != m_previousKey) {
            int& runs = m_runCounts[m_key];
            std::string composite = m_key + "::" + std::to_string(runs);
            ++runs;
            auto found = m_byComposite.find(composite);
            if (found == m_byComposite.end()) {
                Accumulator acc;
                acc.station.station = stationValue;
                acc.station.fid = 0.0;
                acc.station.lineId = m_lineKnown ? m_lineText : m_requestLineId;
                m_accumulators.push_back(std::move(acc));
                found = m_byComposite.emplace(std::move(composite), int(m_accumulators.size()) - 1).first;
            }
            // Kept as an index, since a pointer into m_accumulators would dangle once the vector
            // grows.
            m_current = found->second;
            m_previousKey = m_key;
        }
        Accumulator& acc = m_accumulators[static_cast<std::size_t>(m_current)];

        // The first finite station number stays; later rows only fill it in while it is missing.
        // The fid below follows the same rule.
        if (hasStationValue && !std::isfinite(acc.station.station))
            acc.station.station = stationValue;
        if (c.fidColumn >= 0 && !acc.fidFound && fidNumber && std::isfinite(*fidNumber)) {
            acc.fidValue = *fidNumber;
            acc.fidFound = true;
        }

        // Unlike station and fid, the position takes the last finite value among the station's
        // rows.
        if (c.eastColumn >= 0) {
            const std::optional<double> east = number(c.eastColumn, m_eastNumber);
            if (east && std::isfinite(*east))
                acc.station.easting = *east;
        }
        if (c.northColumn >= 0) {
            const std::optional<double> north = number(c.northColumn, m_northNumber);
            if (north && std::isfinite(*north))
                acc.station.northing = *north;
        }
        const std::optional<double> rl = c.rlColumn >= 0 ? number(c.rlColumn) : std::nullopt;
        // The station's own rl is its first finite level. Until one is found, a row without a
        // level has nothing more to add, though its position was already taken above.
        if (!acc.rlFound) {
            if (!rl)
                return true;
            if (std::isfinite(*rl)) {
                acc.station.rl = *rl;
                acc.rlFound = true;
            }
        }
        // Only a finite level can bound a layer; a value that is not finite stays a NaN layer. A
        // level without a value still ends the layer above it, which must not reach over the gap.
        if (rl && std::isfinite(*rl) && c.dataColumn >= 0) {
            // Rows (100, 5), (90, no value), (80, 7) give a layer from 100 to 90 with value 5,
            // nothing between 90 and 80, and then a pending layer at 80.
            const std::optional<double> data = number(c.dataColumn);
            if (acc.pending)
                closeCdiLayer(acc, *rl);
            // A value that is present but not finite still opens a layer, as NaN; only a missing
            // one leaves a gap.
            acc.pending = data.has_value();
            acc.pendingLevel = *rl;
            acc.pendingValue = data && std::isfinite(*data) ? *data : kNaN;
        }
        return true;
    }

    // True once a row with fields was seen.
    bool sawData() const { return m_width != std::numeric_limits<std::size_t>::max(); }

    // Closes the open layers and moves the stations out in file order, so it can be used once per
    // parser. Decimation keeps positions that are multiples of it: 3 keeps 0, 3 and 6 of seven
    // stations. A station without layers is passed on too.
    void emitStations(QList<core::Station>& stations, int decimation)
    {
        stations.reserve(static_cast<qsizetype>(m_accumulators.size() / static_cast<std::size_t>(std::max(1, decimation)) + 1));
        for (std::size_t i = 0; i < m_accumulators.size(); ++i) {
            if (decimation >= 2 && i % static_cast<std::size_t>(decimation) != 0)
                continue;
            Accumulator& acc = m_accumulators[i];
            if (acc.pending) {
                // The last level has no level below it, so the layer repeats the thickness of the
                // one above: 100, 90, 80 ends at 70. A station with the single level 50 gets a
                // layer from 50 to 40.
                const double t = std::abs(acc.lastThickness) <= 1e-12 ? 10.0 : acc.lastThickness;
                closeCdiLayer(acc, acc.pendingLevel - t);
            }
            if (!acc.station.layers.isEmpty()) {
                acc.station.sourcePath = m_path;
                // A station whose values are all NaN never moved the range off its starting marks,
                // and reports 0 to 0.
                acc.station.minValue = acc.minValue == kMaxDouble ? 0.0 : acc.minValue;
                acc.station.maxValue = acc.maxValue == -kMaxDouble ? 0.0 : acc.maxValue;
            }
            // Without a finite fid the station is numbered by its place in the output, counted
            // from 0 after decimation.
            acc.station.fid = acc.fidFound && std::isfinite(acc.fidValue) ? acc.fidValue : double(stations.size());
            if (acc.station.lineId.isEmpty())
                acc.station.lineId = m_lineKnown ? m_lineText : m_requestLineId;
            stations.append(std::move(acc.station));
        }
        m_accumulators.clear();
    }

    const QString& error() const { return m_error; }

private:
    bool fail(const QString& message)
    {
        m_error = message;
        qWarning().noquote() << m_error;
        return false;
    }
    // An unconfigured column, index -1, reads as an empty field, so callers need no test of their
    // own.
    std::string_view token(int index) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_tokens.size())
            return {};
        return m_tokens[static_cast<std::size_t>(index)];
    }
    bool number(int index, double& value, RepeatedNumber& cache)
    {
        const std::optional<double> parsed = number(index, cache);
        value = parsed.value_or(kNaN);
        return parsed.has_value();
    }
    std::optional<double> number(int index) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_tokens.size())
            return std::nullopt;
        return cdiTokenNumber(m_tokens[static_cast<std::size_t>(index)]);
    }
    std::optional<double> number(int index, RepeatedNumber& cache)
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_tokens.size())
            return std::nullopt;
        return cache.convert(m_tokens[static_cast<std::size_t>(index)]);
    }

    const QString m_path;
    const settings::CdiDataSettings m_columns;
    const QString m_requestLineId;
    int m_maxColumn = -1;
    // The largest size_t means that no row with fields was seen yet; sawData() relies on it.
    std::size_t m_width = std::numeric_limits<std::size_t>::max();  // fields of the first data row
    int m_lineNumber = 1;
    QString m_lineText;
    std::string m_lineBytes;
    bool m_lineFromFile = false;
    bool m_lineKnown = false;
    // Views into the text passed to row(), valid only during that call. Whatever must outlast it,
    // such as the key and the line id, is copied.
    std::vector<std::string_view> m_tokens;
    RepeatedNumber m_stationNumber;
    RepeatedNumber m_eastNumber;
    RepeatedNumber m_northNumber;
    std::string m_key;
    std::string m_previousKey;
    int m_current = -1;
    std::unordered_map<std::string, int> m_runCounts;
    std::unordered_map<std::string, int> m_byComposite;
    std::vector<Accumulator> m_accumulators;
    QString m_error;
};

// "survey.v2.cdi" gives "survey.v2"; a name such as ".cdi" has an empty base, so the whole file
// name is used.
QString baseNameOrFileName(const QFileInfo& info)
{
    const QString base = info.completeBaseName();
    return base.isEmpty() ? info.fileName() : base;
}

}  // namespace

// The second parser is asked only when the first finds no number; nullopt means that both
// declined, which row() treats as a missing value.
std::optional<double> cdiTokenNumber(std::string_view token)
{
    if (const std::optional<double> value = core::parseDoubleGeneral(token))
        return value;
    return core::parseDouble(token, core::TextBytes::Latin1);
}

// `stations` is emptied at the start and again on failure, so a caller never sees part of a file.
// `error` may be null. A decimation below 1 counts as 1.
bool parseCdiFile(const QString& path, const settings::CdiDataSettings& columns, QList<core::Station>& stations,
                  const QString& lineId, int decimation, QString* error)
{
    perf::ScopedTimer timer(QStringLiteral("cdi.parseCdiFile"), QFileInfo(path).fileName());
    stations.clear();
    const auto fail = [&](const QString& message) {
        stations.clear();
        if (error)
            *error = message.isEmpty() ? QStringLiteral("Failed to parse %1").arg(path) : message;
        return false;
    };
    decimation = std::max(1, decimation);

    // Declared before the stream that reads through it, so it is destroyed after that stream.
    std::unique_ptr<FileReadBuffer> buffer;
    try {
        buffer = std::make_unique<FileReadBuffer>(path);
    } catch (const std::exception& e) {
        const QString reason = QString::fromLocal8Bit(e.what());
        qWarning().noquote() << "Unable to read" << path << ":" << reason;
        return fail(QStringLiteral("Unable to read %1: %2").arg(path, reason));
    }

    CdiParser parser(path, columns, lineId);
    std::istream stream(buffer.get());
    bool header = true;
    bool afterHeader = true;
    bool failed = false;
    try {
        gdf2::visitStreamLines(
            stream,
            [&](std::string_view line) {
                if (header) {
                    header = false;
                    return true;
                }
                if (afterHeader) {
                    // Empty lines between the header and the first data row are dropped here;
                    // later ones reach row(), which accepts them.
                    if (line.empty())
                        return true;
                    afterHeader = false;
                }
                if (!parser.row(line)) {
                    // Tells a file stopped by a bad row from one read to its end, since the
                    // visitor's return value is not seen after the loop.
                    failed = true;
                    return false;
                }
                return true;
            },
            gdf2::LineBreaks::AnyBreak);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to come first.
        return fail(QStringLiteral("Failed to parse %1").arg(path));
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Unable to read %1: %2").arg(path, QString::fromStdString(e.what())));
    }
    if (failed)
        return fail(parser.error());
    // Blank lines after the header are no data either.
    if (!parser.sawData()) {
        const QString message = QStringLiteral("File contains header only: %1").arg(path);
        qWarning().noquote() << message;
        return fail(message);
    }
    parser.emitStations(stations, decimation);
    if (stations.isEmpty())
        return fail(QString());
    return true;
}

// Line and station ids fall back in order: the file's line column, the requested id, the file's
// base name. Station values are filled before the geometry is updated and the section cells are
// stored, so both steps start from finite station numbers.
LineLoadResult readCdiLine(const CdiLineRequest& request)
{
    const QString path = request.path;
    if (path.trimmed().isEmpty())
        return LineLoadResult::failure(QStringLiteral("Missing file path for import"));
    const QFileInfo info(path);
    QString lineId = request.lineId;
    if (lineId.trimmed().isEmpty())
        lineId = baseNameOrFileName(info);

    QList<core::Station> stations;
    QString error;
    if (!parseCdiFile(path, request.columns, stations, lineId, std::max(1, request.decimation), &error)) {
        return LineLoadResult::failure(error.isEmpty() ? QStringLiteral("Failed to parse %1").arg(path) : error);
    }

    core::Line line;
    line.name = request.lineName.trimmed().isEmpty() ? baseNameOrFileName(info) : request.lineName;
    // The first station's id names the whole line; stations that carry another id keep it.
    line.id = stations.first().lineId.isEmpty() ? lineId : stations.first().lineId;
    for (core::Station& station : stations) {
        if (station.lineId.isEmpty())
            station.lineId = line.id;
    }
    line.stations = std::move(stations);
    fillMissingStationValues(line.stations);
    line.updateGeometry();
    heatmap::storeSectionCells(line);
    return LineLoadResult::success(std::move(line));
}

// Gives no line id or name in the request, so readCdiLine derives them from the file.
LineLoadResult loadLineFromCdi(const QString& path)
{
    perf::logEvent(QStringLiteral("cdi.loadLine.start"), path);
    perf::ScopedTimer timer(QStringLiteral("cdi.loadLineFromCdi"), path);
    const settings::CdiDataSettings columns = settings::AppSettings::instance().cdiDataGroup();
    CdiLineRequest request;
    request.path = path;
    request.columns = columns;
    request.decimation = std::max(1, columns.decimation);
    LineLoadResult result = readCdiLine(request);
    if (result.ok()) {
        perf::logEvent(QStringLiteral("cdi.loadLine.finish"),
                       QStringLiteral("%1 stations=%2").arg(path).arg(result.line->stations.size()));
    } else {
        if (result.error.isEmpty())
            result.error = QStringLiteral("Failed to parse %1").arg(path);
        perf::logEvent(QStringLiteral("cdi.loadLine.error"), QStringLiteral("%1 reason=%2").arg(path, result.error));
    }
    return result;
}

// Leaves each station with a finite station number. Gaps are filled from their finite neighbours;
// if no station has a number, coordinates are used instead, or the position in the list as a last
// resort. Finite numbers are not changed.
void fillMissingStationValues(QList<core::Station>& stations)
{
    const qsizetype n = stations.size();
    // Positions outside the list count as not finite, so the neighbour tests below need no bounds
    // checks at either end.
    const auto finite = [&](qsizetype i) { return i >= 0 && i < n && std::isfinite(stations[i].station); };
    bool any = false;
    bool missing = false;
    for (qsizetype i = 0; i < n; ++i) {
        if (finite(i))
            any = true;
        else
            missing = true;
    }
    if (!missing)
        return;

    if (any) {
        qsizetype i = 0;
        while (i < n) {
            if (finite(i)) {
                ++i;
                continue;
            }
            const qsizetype first = i;
            while (i < n && !finite(i))
                ++i;
            const qsizetype last = i - 1;  // run [first, last]
            const qsizetype runLength = last - first + 1;
            const bool before = finite(first - 1);
            const bool after = finite(last + 1);
            if (before && after) {
                // Spaces the run evenly between its neighbours: 10, ?, ?, 40 becomes 10, 20, 30,
                // 40.
                const double p = stations[first - 1].station;
                const double q = stations[last + 1].station;
                for (qsizetype k = 1; k <= runLength; ++k)
                    stations[first + k - 1].station = p + (q - p) * double(k) / double(runLength + 1);
            } else if (before) {
                // A run at the end goes on with the last step: 10, 20, ?, ? becomes 10, 20, 30,
                // 40. Runs are filled from the front, so the step may rest on a filled number: 10,
                // ?, 20, ? first gets 15 and then 25. With no earlier station, or a step of zero,
                // it advances by 1.
                const double p = stations[first - 1].station;
                double d = 1.0;
                if (finite(first - 2)) {
                    const double step = p - stations[first - 2].station;
                    if (std::abs(step) > 1e-12)
                        d = step;
                }
                for (qsizetype k = 1; k <= runLength; ++k)
                    stations[first + k - 1].station = p + double(k) * d;
            } else if (after) {
                // A run at the start is counted backwards from the first finite number: ?, ?, 20,
                // 30 becomes 0, 10, 20, 30.
                const double q = stations[last + 1].station;
                double d = 1.0;
                if (finite(last + 2)) {
                    const double step = stations[last + 2].station - q;
                    if (std::abs(step) > 1e-12)
                        d = step;
                }
                for (qsizetype k = 1; k <= runLength; ++k)
                    stations[last - k + 1].station = q - double(k) * d;
            }
        }
        return;
    }

    double minE = kNaN, maxE = kNaN, minN = kNaN, maxN = kNaN;
    // as_const keeps the loop from detaching the implicitly shared list just to read it.
    for (const core::Station& s : std::as_const(stations)) {
        if (std::isfinite(s.easting)) {
            // The first value has to replace the NaN outright: std::min(NaN, x) returns NaN, and
            // the range would never start.
            minE = std::isnan(minE) ? s.easting : std::min(minE, s.easting);
            maxE = std::isnan(maxE) ? s.easting : std::max(maxE, s.easting);
        }
        if (std::isfinite(s.northing)) {
            minN = std::isnan(minN) ? s.northing : std::min(minN, s.northing);
            maxN = std::isnan(maxN) ? s.northing : std::max(maxN, s.northing);
        }
    }
    const bool haveE = !std::isnan(minE);
    const bool haveN = !std::isnan(minN);
    enum class Axis { None, East, North } axis = Axis::None;
    // The axis with the wider extent separates the stations best: 500 east against 20 north picks
    // east. Equal extents pick east too.
    if (haveE && (!haveN || maxE - minE >= maxN - minN))
        axis = Axis::East;
    else if (haveN)
        axis = Axis::North;
    for (qsizetype i = 0; i < n; ++i) {
        core::Station& s = stations[i];
        // A station without the chosen coordinate takes its other one, and one without either
        // takes its index.
        const double onAxis = axis == Axis::East ? s.easting : axis == Axis::North ? s.northing : kNaN;
        if (std::isfinite(onAxis))
            s.station = onAxis;
        else if (std::isfinite(s.easting))
            s.station = s.easting;
        else if (std::isfinite(s.northing))
            s.station = s.northing;
        else
            s.station = double(i);
    }
}

}  // namespace qirdata
