/*
 * Finds the point file beside a grid and turns its text into points, with an optional shift in y.
 * readIpdPoints goes from the grid path through ipdFileForGrid to readIpdFile, which uses the
 * first four bytes to pick one of two ways: UTF-16 or UTF-32 text is read whole and converted to
 * UTF-8, other text is parsed in chunks. Both ways end in parseLines, which hands one line at a
 * time to parseLine. A file that cannot be opened gives an empty list, just like one without
 * points.
 */
#include "grid/IpdPoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace grid {

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// One whole field as a C-locale number; a single leading '+' is allowed as QString::toDouble does.
std::optional<double> fieldNumber(std::string_view field)
{
    // std::from_chars refuses a leading '+', so it is cut off here: "+5" is read as "5". "+-5" and
    // a lone "+" keep theirs and fail below.
    if (field.size() > 1 && field.front() == '+' && field[1] != '+' && field[1] != '-')
        field.remove_prefix(1);
    double x = 0.0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), x);
    // The number has to fill the field: "12abc" stops at 'a' and is refused. Texts such as "inf"
    // and "nan" do pass, which is why parseLine tests for finite values.
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return x;
}

// Next field from `pos` (white space skipped); empty at the end of the line.
std::string_view nextField(std::string_view line, size_t* pos)
{
    size_t i = *pos;
    while (i < line.size() && isSpace(line[i]))
        ++i;
    const size_t start = i;
    while (i < line.size() && !isSpace(line[i]))
        ++i;
    *pos = i;
    return line.substr(start, i - start);
}

void parseLine(std::string_view line, QList<QPointF>* points)
{
    size_t pos = 0;
    const std::string_view first = nextField(line, &pos);
    if (first.empty() || first.front() == '\\')
        return;
    const std::string_view second = nextField(line, &pos);
    if (second.empty())
        return;
    const std::optional<double> x = fieldNumber(first);
    const std::optional<double> y = x ? fieldNumber(second) : std::nullopt;
    if (x && y && std::isfinite(*x) && std::isfinite(*y))
        points->append(QPointF(*x, *y));
}

// Every complete line of `text` (the last one too when `final`); returns where the rest begins.
size_t parseLines(std::string_view text, bool final, QList<QPointF>* points)
{
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // The tail has no newline yet. Returning its start lets the caller keep those bytes
            // until more text arrives.
            if (!final)
                return start;
            parseLine(text.substr(start), points);
            return text.size();
        }
        parseLine(text.substr(start, end - start), points);
        start = end + 1;
    }
    return start;
}

// A byte-order mark of UTF-16 or UTF-32 names the file's encoding.
std::optional<QStringConverter::Encoding> wideEncoding(const QByteArray& head)
{
    const auto starts = [&head](std::initializer_list<unsigned char> bom) {
        if (head.size() < qsizetype(bom.size()))
            return false;
        qsizetype i = 0;
        for (unsigned char b : bom) {
            if (static_cast<unsigned char>(head[i++]) != b)
                return false;
        }
        return true;
    };
    // The UTF-32 little-endian mark begins with the two bytes of the UTF-16 one, so it has to be
    // tested first.
    if (starts({0xFF, 0xFE, 0x00, 0x00}))
        return QStringConverter::Utf32LE;
    if (starts({0x00, 0x00, 0xFE, 0xFF}))
        return QStringConverter::Utf32BE;
    if (starts({0xFF, 0xFE}))
        return QStringConverter::Utf16LE;
    if (starts({0xFE, 0xFF}))
        return QStringConverter::Utf16BE;
    return std::nullopt;
}

}  // namespace

QString ipdFileForGrid(const QString& gridPath)
{
    const QFileInfo grid(gridPath);
    const QDir folder = grid.absoluteDir();
    const QStringList names =
        folder.entryList({QStringLiteral("*.ipd"), QStringLiteral("*.IPD")}, QDir::Files | QDir::CaseSensitive,
                         QDir::Name);
    return names.isEmpty() ? QString() : folder.absoluteFilePath(names.first());
}

QList<QPointF> readIpdFile(const QString& ipdPath)
{
    QList<QPointF> points;
    QFile file(ipdPath);
    if (!QFileInfo(ipdPath).isFile() || !file.open(QIODevice::ReadOnly))
        return points;
    QByteArray buffer = file.read(4);
    if (const auto encoding = wideEncoding(buffer)) {
        // The four bytes already read stay in front, so the decoder sees the text from its start.
        buffer += file.readAll();
        QStringDecoder decode(*encoding, QStringDecoder::Flag::Stateless);
        const QByteArray utf8 = QString(decode(buffer)).toUtf8();
        parseLines(std::string_view(utf8.constData(), size_t(utf8.size())), true, &points);
        return points;
    }
    if (buffer.startsWith("\xEF\xBB\xBF"))
        buffer.remove(0, 3);
    // Streamed in chunks: the unfinished last line of a chunk waits for the next.
    for (;;) {
        const QByteArray chunk = file.read(kChunkBytes);
        // An empty read ends the loop, but only after one more parse, which picks up a last line
        // without a newline.
        const bool final = chunk.isEmpty();
        buffer += chunk;
        const size_t used =
            parseLines(std::string_view(buffer.constData(), size_t(buffer.size())), final, &points);
        // Only parsed bytes go. With "1 2\n3 4" the first pass takes "1 2" and leaves "3 4", which
        // the final pass reads.
        buffer.remove(0, qsizetype(used));
        if (final)
            break;
    }
    return points;
}

QList<QPointF> readIpdPoints(const QString& gridPath)
{
    const QString path = ipdFileForGrid(gridPath);
    return path.isEmpty() ? QList<QPointF>() : readIpdFile(path);
}

QList<QPointF> shiftIpdPoints(QList<QPointF> points, double offset)
{
    if (!std::isfinite(offset) || !(std::abs(offset) > 1e-12))
        return points;
    for (QPointF& p : points)
        p.ry() += offset;
    return points;
}

}  // namespace grid
