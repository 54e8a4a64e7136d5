#include "mainwindow/DigitisingStations.h"

#include "core/QuotedText.h"
#include "datareaders/DelimitedText.h"
#include "mainwindow/KeyMatching.h"
#include "mainwindow/LineGeometry.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <string>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace mainwindow {

namespace {

QString pathForm(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path.trimmed())).toLower();
}

// The normalised file name, complete base name and base name without "-inter<n>" of a path.
QStringList nameForms(const QString& path)
{
    const QFileInfo info(path);
    return {normalizeKey(info.fileName()), normalizeKey(info.completeBaseName()),
            normalizeKey(stripInterSuffix(info.completeBaseName()))};
}

// A line's segments filed under small square cells, so a point is compared with the segments
// nearest to it only; the answer is stationForMapPoint's, ties included.
class SegmentCells {
public:
    explicit SegmentCells(const LineGeometry& line) : m_line(line)
    {
        if (line.segments.size() < kDirectScanSegments)
            return;
        for (int i = 0; i < line.segments.size(); ++i) {
            const QRectF& box = line.segments.at(i).box;
            if (!std::isfinite(box.left()) || !std::isfinite(box.right()) || !std::isfinite(box.top())
                || !std::isfinite(box.bottom()))
                return;  // not indexable: every point scans the line
            for (qint64 cy = cell(box.top()); cy <= cell(box.bottom()); ++cy) {
                for (qint64 cx = cell(box.left()); cx <= cell(box.right()); ++cx)
                    m_entries.push_back({cy, cx, i});
            }
        }
        std::sort(m_entries.begin(), m_entries.end());
        m_indexed = true;
    }

    std::optional<double> stationAt(QPointF point) const
    {
        const double x = point.x();
        const double y = point.y();
        if (!m_indexed || !std::isfinite(x) || !std::isfinite(y))
            return stationForMapPoint(m_line, point, kDigitisingStationTolerance);
        constexpr double toleranceSquared = kDigitisingStationTolerance * kDigitisingStationTolerance;
        std::optional<double> candidate;
        double best = 0.0;
        int bestIndex = 0;
        const auto visitRow = [&](qint64 cy, qint64 cx0, qint64 cx1) {
            for (auto it = std::lower_bound(m_entries.begin(), m_entries.end(), Entry{cy, cx0, -1});
                 it != m_entries.end() && it->cy == cy && it->cx <= cx1; ++it) {
                const LineGeometrySegment& s = m_line.segments.at(it->segment);
                if (!(s.lengthSquared > 0.0))
                    continue;
                const SegmentProjection hit = projectOntoSegment(s, x, y);
                // The first of equally near segments wins, as in a scan along the line.
                if (hit.distanceSquared <= toleranceSquared
                    && (!candidate || hit.distanceSquared < best
                        || (hit.distanceSquared == best && it->segment < bestIndex))) {
                    best = hit.distanceSquared;
                    bestIndex = it->segment;
                    candidate = hit.station;
                }
            }
        };
        // Rings of cells outward from the point's cell: a segment at distance d is filed in a ring
        // no further out than d / cell + 1, so the search ends once a ring lies beyond the best
        // distance (ties included) or the tolerance.
        const qint64 cx = cell(x);
        const qint64 cy = cell(y);
        for (qint64 r = 0;; ++r) {
            const double ringDistance = double(r - 1) * kCellSize;
            if (ringDistance > kDigitisingStationTolerance || (candidate && ringDistance * ringDistance > best))
                break;
            if (r == 0) {
                visitRow(cy, cx, cx);
                continue;
            }
            visitRow(cy - r, cx - r, cx + r);
            visitRow(cy + r, cx - r, cx + r);
            for (qint64 row = cy - r + 1; row <= cy + r - 1; ++row) {
                visitRow(row, cx - r, cx - r);
                visitRow(row, cx + r, cx + r);
            }
        }
        if (candidate && std::isfinite(*candidate))
            return candidate;
        return std::nullopt;
    }

private:
    static constexpr int kDirectScanSegments = 32;
    static constexpr double kCellSize = 50.0;
    struct Entry {
        qint64 cy;
        qint64 cx;
        int segment;
        bool operator<(const Entry& o) const { return std::tie(cy, cx, segment) < std::tie(o.cy, o.cx, o.segment); }
    };
    static qint64 cell(double coordinate) { return qint64(std::floor(coordinate / kCellSize)); }

    const LineGeometry& m_line;
    std::vector<Entry> m_entries;
    bool m_indexed = false;
};

bool isCommentOrBlank(const QString& line)
{
    const QString trimmed = line.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'));
}

// A row of ASCII text without inner carriage returns: its fields are cut from the bytes exactly
// as splitting its text would cut them, so it is read without making strings.
bool isPlainRow(QByteArrayView content)
{
    for (const char c : content)
        if ((static_cast<unsigned char>(c) & 0x80) != 0 || c == '\r')
            return false;
    return true;
}

// The raw fields of a plain row, quotes included: commas inside quotes do not cut.
void cutPlainRow(QByteArrayView content, std::vector<QByteArrayView>& fields)
{
    fields.clear();
    bool inQuotes = false;
    qsizetype from = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '"')
            inQuotes = !inQuotes;  // a doubled quote toggles twice
        else if (c == ',' && !inQuotes) {
            fields.push_back(content.sliced(from, i - from));
            from = i + 1;
        }
    }
    fields.push_back(content.sliced(from));
}

// The text of a raw field: quotes removed, a doubled quote inside quotes kept as one.
QByteArrayView unquotedField(QByteArrayView raw, std::string& scratch)
{
    if (!raw.contains('"'))
        return raw;
    scratch.clear();
    bool inQuotes = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '"') {
            scratch += c;
        } else if (inQuotes && i + 1 < raw.size() && raw[i + 1] == '"') {
            scratch += '"';
            ++i;
        } else {
            inQuotes = !inQuotes;
        }
    }
    return QByteArrayView(scratch.data(), qsizetype(scratch.size()));
}

// A field written back: enclosed in quotes (inner quotes doubled) only when it needs them.
void appendCsvField(QByteArray& out, QByteArrayView text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r')) {
        out.append(text);
        return;
    }
    out.append('"');
    for (const char c : text) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

// Field i of a row (empty past the last one).
QByteArrayView plainField(const std::vector<QByteArrayView>& fields, int i)
{
    return i >= 0 && i < int(fields.size()) ? fields[std::size_t(i)] : QByteArrayView();
}

// One line of a file: its bytes with and without its line end ("\n" or "\r\n", none at the end).
struct CsvRow {
    QByteArrayView raw;
    QByteArrayView content;
    QByteArrayView lineEnd;
};

// The row that starts at pos; pos moves past it.
CsvRow cutRow(const QByteArray& bytes, qsizetype& pos)
{
    qsizetype end = bytes.indexOf('\n', pos);
    const qsizetype next = end < 0 ? bytes.size() : end + 1;
    if (end < 0)
        end = bytes.size();
    qsizetype contentEnd = end;
    if (contentEnd > pos && bytes.at(contentEnd - 1) == '\r')
        --contentEnd;
    const CsvRow row{QByteArrayView(bytes.constData() + pos, next - pos),
                     QByteArrayView(bytes.constData() + pos, contentEnd - pos),
                     QByteArrayView(bytes.constData() + contentEnd, next - contentEnd)};
    pos = next;
    return row;
}

// The rows of one file after its header: each row's station recomputed from its position on its
// line, counted, and the row written out as it was or with the new station.
class StationRowUpdater {
public:
    StationRowUpdater(const QString& csvPath, const DigitisingLineLookup& lookup, DigitisingUpdateCounts& counts)
        : m_csvPath(csvPath)
        , m_lookup(lookup)
        , m_counts(counts)
    {
    }

    void setColumns(const DigitisingCsvColumns& columns)
    {
        m_columns = columns;
        m_lastColumn = std::max({columns.line, columns.station, columns.east, columns.north});
    }

    // A plain row (isPlainRow), read from its bytes. True when its station was rewritten.
    bool updatePlainRow(const CsvRow& row, QByteArray& out)
    {
        const QByteArrayView trimmedRow = row.content.trimmed();
        if (trimmedRow.isEmpty() || trimmedRow.front() == '#') {
            out.append(row.raw);
            return false;
        }
        cutPlainRow(row.content, m_plain);
        bool eastOk = false;
        bool northOk = false;
        const double east = plainText(m_columns.east).toDouble(&eastOk);
        const double north = plainText(m_columns.north).toDouble(&northOk);
        const std::optional<double> station = rowStation(eastOk, east, northOk, north, [&] {
            const QByteArrayView lineField = plainText(m_columns.line).trimmed();
            if (!m_plainLineLookedUp || lineField != QByteArrayView(m_lastPlainLine)) {
                m_lastPlainLine = lineField.toByteArray();
                m_plainLineLookedUp = true;
                geometryFor(QString::fromLatin1(lineField));
            }
        });
        if (!station) {
            out.append(row.raw);
            return false;
        }
        char number[64];
        const auto written = std::to_chars(number, number + sizeof number, *station, std::chars_format::fixed, 1);
        const QByteArrayView formatted(number, written.ptr - number);
        const QByteArrayView current = plainText(m_columns.station).trimmed();
        bool currentOk = false;
        const double currentValue = current.toDouble(&currentOk);
        if (agrees(current == formatted, currentOk, currentValue, *station)) {
            out.append(row.raw);
            return false;
        }
        // The fields joined again, the station replaced and missing fields added.
        for (int i = 0; i < std::max(int(m_plain.size()), m_lastColumn + 1); ++i) {
            if (i > 0)
                out.append(',');
            if (i == m_columns.station)
                out.append(formatted);
            else
                appendCsvField(out, plainText(i));
        }
        out.append(row.lineEnd);  // the row's own line end
        ++m_counts.stationsUpdated;
        return true;
    }

    // Any other row, read from its text. True when its station was rewritten.
    bool updateTextRow(const QString& line, const CsvRow& row, QByteArray& out)
    {
        QStringList fields = qirdata::splitDelimitedLine(line, QLatin1Char(','));
        while (fields.size() <= m_lastColumn)
            fields.append(QString());
        bool eastOk = false;
        bool northOk = false;
        const double east = fields.at(m_columns.east).trimmed().toDouble(&eastOk);
        const double north = fields.at(m_columns.north).trimmed().toDouble(&northOk);
        const std::optional<double> station = rowStation(eastOk, east, northOk, north, [&] {
            m_plainLineLookedUp = false;
            geometryFor(m_columns.line >= 0 ? fields.at(m_columns.line).trimmed() : QString());
        });
        if (!station) {
            out.append(row.raw);
            return false;
        }
        const QString text = QString::number(*station, 'f', 1);
        const QString current = fields.at(m_columns.station).trimmed();
        bool currentOk = false;
        const double currentValue = current.toDouble(&currentOk);
        if (agrees(current == text, currentOk, currentValue, *station)) {
            out.append(row.raw);
            return false;
        }
        fields[m_columns.station] = text;
        QString joined;
        for (int i = 0; i < fields.size(); ++i) {
            if (i > 0)
                joined += QLatin1Char(',');
            joined += core::quoteCsvField(fields.at(i));
        }
        out.append(joined.toUtf8());
        out.append(row.lineEnd);  // the row's own line end
        ++m_counts.stationsUpdated;
        return true;
    }

private:
    // The text of field i of the current plain row.
    QByteArrayView plainText(int column) { return unquotedField(plainField(m_plain, column), m_scratch); }

    // The line of a row, looked up once per run of rows with the same line text.
    const LineGeometry* geometryFor(QString lineText)
    {
        if (!m_lastLookup || lineText != m_lastLineText) {
            m_lastGeometry = m_lookup.lookupRowLineGeometry(lineText, m_csvPath);
            m_lastCells = m_lastGeometry ? &m_cells.try_emplace(m_lastGeometry, *m_lastGeometry).first->second : nullptr;
            m_lastLineText = std::move(lineText);
            m_lastLookup = true;
        }
        return m_lastGeometry;
    }

    // The station a row's position gives on its line; none when the position, the line or a
    // station is missing (each counted). The line is looked up only for a usable position.
    template <typename LookUpLine>
    std::optional<double> rowStation(bool eastOk, double east, bool northOk, double north, const LookUpLine& lookUpLine)
    {
        if (!eastOk || !northOk || !std::isfinite(east) || !std::isfinite(north)) {
            ++m_counts.missingPosition;
            return std::nullopt;
        }
        lookUpLine();
        if (!m_lastGeometry) {
            ++m_counts.unmatchedLine;
            return std::nullopt;
        }
        const std::optional<double> station = m_lastCells->stationAt(QPointF(east, north));
        if (!station || !std::isfinite(*station)) {
            ++m_counts.noStationMatch;
            return std::nullopt;
        }
        return station;
    }

    // A row already agrees when its station reads the same or lies within 0.05 (counted).
    bool agrees(bool sameText, bool currentOk, double current, double station)
    {
        if (!sameText && !(currentOk && std::isfinite(current) && std::abs(current - station) <= 0.05))
            return false;
        ++m_counts.unchangedRows;
        return true;
    }

    const QString& m_csvPath;
    const DigitisingLineLookup& m_lookup;
    DigitisingUpdateCounts& m_counts;
    DigitisingCsvColumns m_columns;
    int m_lastColumn = 0;
    bool m_lastLookup = false;
    QString m_lastLineText;
    const LineGeometry* m_lastGeometry = nullptr;
    std::unordered_map<const LineGeometry*, SegmentCells> m_cells;
    const SegmentCells* m_lastCells = nullptr;
    std::vector<QByteArrayView> m_plain;
    std::string m_scratch;
    QByteArray m_lastPlainLine;
    bool m_plainLineLookedUp = false;  // m_lastPlainLine holds the text of the current lookup
};

}  // namespace

QString stripInterSuffix(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    const qsizetype at = trimmed.toLower().lastIndexOf(QLatin1String("-inter"));
    if (at < 0)
        return trimmed;
    const QStringView rest = QStringView(trimmed).mid(at + 6);
    if (rest.isEmpty() || !std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit(); }))
        return trimmed;
    return trimmed.left(at);
}

bool mapDigitisingCsvHeader(const QStringList& fields, DigitisingCsvColumns* columns)
{
    if (!columns)
        return false;
    DigitisingCsvColumns found;
    for (int i = 0; i < fields.size(); ++i) {
        const QString key = normalizeKey(fields.at(i));
        if (key == QLatin1String("line"))
            found.line = i;
        else if (key == QLatin1String("station"))
            found.station = i;
        else if (key == QLatin1String("east") || key == QLatin1String("easting"))
            found.east = i;
        else if (key == QLatin1String("north") || key == QLatin1String("northing"))
            found.north = i;
    }
    if (found.station < 0 || found.east < 0 || found.north < 0)
        return false;
    *columns = found;
    return true;
}

DigitisingLineLookup::DigitisingLineLookup(const LineGeometryIndex& index,
                                           const std::function<QString(const QString&)>& lineName)
    : m_index(index)
{
    const auto putName = [this](const QString& key, const LineGeometry* entry) {
        if (!key.isEmpty())
            m_byName.insert(key, entry);
    };
    for (const LineGeometry& entry : index.lines()) {
        const QString key = entry.key.trimmed();
        if (!key.isEmpty()) {
            m_byPath.insert(pathForm(key), &entry);
            for (const QString& name : nameForms(key))
                putName(name, &entry);
        }
        putName(normalizeKey(entry.name), &entry);
        if (lineName) {
            const QString name = lineName(entry.key);
            if (!name.isEmpty())
                putName(normalizeKey(name), &entry);
        }
    }
}

const LineGeometry* DigitisingLineLookup::byName(const QStringList& candidates) const
{
    for (const QString& key : candidates) {
        if (key.isEmpty())
            continue;
        if (const auto it = m_byName.constFind(key); it != m_byName.constEnd())
            return it.value();
    }
    return nullptr;
}

const LineGeometry* DigitisingLineLookup::lookupRowLineGeometry(const QString& lineText, const QString& csvPath) const
{
    const QString text = lineText.trimmed();
    if (!text.isEmpty()) {
        if (const auto it = m_byPath.constFind(pathForm(text)); it != m_byPath.constEnd())
            return it.value();
        if (const LineGeometry* line = m_index.findByKey(text))
            return line;
        if (const LineGeometry* line = m_index.findByName(text))
            return line;
        if (const LineGeometry* line = byName(QStringList{normalizeKey(text)} + nameForms(text)))
            return line;
    }
    return byName(nameForms(csvPath));
}

DigitisingFileOutcome updateDigitisingStations(const QByteArray& bytes, const QString& csvPath,
                                               const DigitisingLineLookup& lookup, DigitisingUpdateCounts& counts,
                                               QByteArray* updated)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    const qsizetype start = bytes.startsWith(bom) ? bom.size() : 0;
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16);
    out.append(bytes.left(start));
    bool haveHeader = false;
    bool changed = false;
    StationRowUpdater rows(csvPath, lookup, counts);
    for (qsizetype pos = start; pos < bytes.size();) {
        const CsvRow row = cutRow(bytes, pos);
        if (haveHeader && isPlainRow(row.content)) {
            if (rows.updatePlainRow(row, out))
                changed = true;
            continue;
        }
        const QString line = QString::fromUtf8(row.content);
        if (isCommentOrBlank(line)) {
            out.append(row.raw);
            continue;
        }
        if (!haveHeader) {
            DigitisingCsvColumns columns;
            if (!mapDigitisingCsvHeader(qirdata::splitDelimitedLine(line, QLatin1Char(',')), &columns))
                return DigitisingFileOutcome::MissingColumns;
            rows.setColumns(columns);
            haveHeader = true;
            out.append(row.raw);
            continue;
        }
        if (rows.updateTextRow(line, row, out))
            changed = true;
    }
    if (!haveHeader)
        return DigitisingFileOutcome::NoHeader;
    if (!changed)
        return DigitisingFileOutcome::Unchanged;
    if (updated)
        *updated = std::move(out);
    return DigitisingFileOutcome::Changed;
}

QString digitisingUpdateReport(const DigitisingUpdateCounts& counts, bool cancelled, const QStringList& issues)
{
    const auto plural = [](qint64 n) { return n == 1 ? QString() : QStringLiteral("s"); };
    QString report = QStringLiteral("Updated %1 file%2 and %3 station value%4.")
                         .arg(QString::number(counts.filesUpdated), plural(counts.filesUpdated),
                              QString::number(counts.stationsUpdated), plural(counts.stationsUpdated));
    report += QStringLiteral("\n\nUnchanged rows: %1\nSkipped (missing East/North): %2\nSkipped (unmatched line): "
                             "%3\nSkipped (no station match): %4")
                  .arg(QString::number(counts.unchangedRows), QString::number(counts.missingPosition),
                       QString::number(counts.unmatchedLine), QString::number(counts.noStationMatch));
    if (cancelled)
        report += QStringLiteral("\n\nOperation was cancelled before all files were processed.");
    if (!issues.isEmpty())
        report += QStringLiteral("\n\nFile issues:\n%1").arg(issues.join(QLatin1Char('\n')));
    return report;
}

}  // namespace mainwindow
