/*
 * Reads a text data file record by record, stages output files and publishes them together, and
 * parses coordinate values. The reader's constructor picks the encoding from the byte-order mark.
 * After that, each read scans a pending buffer for a terminator, and fillBlock tops the buffer up
 * whenever none can be settled on yet. Outputs follow a separate path: create opens a staged file,
 * callers write to it, and commit flushes, closes and publishes the whole set. Failures of the
 * device, the encoding or the staging are thrown as exceptions, while an unusable coordinate only
 * makes its parser return false.
 */
#include "processing/TextRecords.h"

#include "grid/PublishStagedOutputs.h"
#include "platform/PublishFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace processing {

namespace {

constexpr qint64 kBlockBytes = 65536;

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// A fixed ASCII set: std::isspace would follow the C locale and must not be handed a negative
// char.
bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The tolerance grows with the null value but never drops below 1e-12: a null of -9999 matches
// within about 1e-8, a null of 0 within 1e-12. An absent null matches nothing.
bool nullMatches(double value, std::optional<double> null)
{
    return null && std::fabs(value - *null) <= std::max(std::fabs(*null), 1.0) * 1e-12;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reader

TextRecordReader::TextRecordReader(QIODevice* device, bool lineFeedOnly)
    : m_device(device)
    , m_lineFeedOnly(lineFeedOnly)
{
    // Peeking leaves the bytes in the device, so a file without a mark loses nothing. Fewer than
    // four bytes are fine, as startsWith fails on a mark longer than the head.
    const QByteArray head = device->peek(4);
    struct Mark {
        const char* bytes;
        int length;
        QStringConverter::Encoding encoding;
        int unit;
        bool bigEndian;
    };
    // UTF-32LE before UTF-16LE: its mark starts with the same two bytes.
    static const Mark marks[] = {
        {"\xFF\xFE\x00\x00", 4, QStringConverter::Utf32LE, 4, false},
        {"\x00\x00\xFE\xFF", 4, QStringConverter::Utf32BE, 4, true},
        {"\xFF\xFE", 2, QStringConverter::Utf16LE, 2, false},
        {"\xFE\xFF", 2, QStringConverter::Utf16BE, 2, true},
        {"\xEF\xBB\xBF", 3, QStringConverter::Utf8, 1, false},
    };
    for (const Mark& mark : marks) {
        // The explicit length matters, because two of the marks contain zero bytes that would end
        // a plain C string early.
        if (head.startsWith(QByteArray(mark.bytes, mark.length))) {
            m_byteOrderMark = QByteArray(mark.bytes, mark.length);
            m_encoding = mark.encoding;
            m_unitWidth = mark.unit;
            m_bigEndian = mark.bigEndian;
            break;
        }
    }
    // Stateless, since every record is decoded on its own: a sequence cut off at the end of a
    // record is then an error instead of being carried into the next one.
    m_decoder = QStringDecoder(m_encoding, QStringConverter::Flag::Stateless);
    // Starts at the first byte after the mark, or at 0 without one, so the device must be
    // seekable. From here on the code units are aligned to m_head.
    if (!device->seek(m_byteOrderMark.size()))
        fail(deviceErrorText(device));
    m_pending.reserve(2 * kBlockBytes);
}

// Assembles one code unit in the file's byte order: the bytes 0A 00 in little-endian and 00 0A in
// big-endian UTF-16 both give 10. The caller makes sure that m_unitWidth bytes exist at the
// offset.
unsigned TextRecordReader::unitAt(qsizetype offset) const
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_pending.constData()) + offset;
    unsigned unit = 0;
    for (int i = 0; i < m_unitWidth; ++i)
        unit |= unsigned(bytes[i]) << (8 * (m_bigEndian ? m_unitWidth - 1 - i : i));
    return unit;
}

// Appends one block to the pending bytes; false means end of input, and errors throw. Returned
// records are dropped first, which moves the rest to the front and resets m_head, so callers must
// keep positions relative to m_head across the call.
bool TextRecordReader::fillBlock()
{
    if (m_device->atEnd())
        return false;
    // Counts only bytes not yet returned. The test comes before the read, so a record may run past
    // the limit by up to one block before it is refused.
    if (m_pending.size() - m_head > kMaxPendingRecordBytes)
        fail(QStringLiteral("Input record exceeds 16 MiB; expected line-oriented text."));
    if (m_head > 0) {
        m_pending.remove(0, m_head);
        m_head = 0;
    }
    const qsizetype before = m_pending.size();
    m_pending.resize(before + kBlockBytes);
    const qint64 got = m_device->read(m_pending.data() + before, kBlockBytes);
    // Trims the buffer to what really arrived. A failed read returns -1, which must not reach
    // resize.
    m_pending.resize(before + std::max<qint64>(got, 0));
    if (got < 0)
        fail(deviceErrorText(m_device));
    // The device has just said it is not at its end, so an empty read would make readRawRecord
    // loop forever.
    if (got == 0)
        fail(QStringLiteral("Unable to read the next input block."));
    return true;
}

// Finds the next terminator from m_head and copies the record out with it. For "a\r\nb" the first
// call returns "a\r\n" with a content length of 1 and leaves m_head at 3. An empty line is a
// record with content length 0.
bool TextRecordReader::readRawRecord(QByteArray& rawRecord, qsizetype* contentLength)
{
    qsizetype s = m_head;  // scan position; never moves back within the call
    for (;;) {
        const qsizetype size = m_pending.size();
        qsizetype terminator = -1;
        if (m_unitWidth == 1) {
            const char* base = m_pending.constData() + s;
            const auto* lf = static_cast<const char*>(std::memchr(base, '\n', size_t(size - s)));
            // The search for CR stops at the first LF, so a CR belonging to a later record is
            // never taken and the scan stays short.
            const qsizetype limit = lf ? lf - base : size - s;
            const auto* cr =
                m_lineFeedOnly ? nullptr : static_cast<const char*>(std::memchr(base, '\r', size_t(limit)));
            if (cr) {
                s += cr - base;
                // A CR in the last pending byte may be half of a CR LF pair. Ending the record
                // there would turn the LF into an extra empty record, so s stays on the CR and it
                // is looked at again after the next block.
                if (s + 2 <= size || m_device->atEnd())
                    terminator = s;  // else the next block decides
            } else if (lf) {
                s += limit;
                terminator = s;
            } else {
                s = size;
            }
        } else {
            // Wide encodings are compared unit by unit, since a byte search would find 0A inside
            // characters such as U+010A. A partial unit at the end of the buffer waits for the
            // next block.
            while (s + m_unitWidth <= size) {
                const unsigned unit = unitAt(s);
                if (unit == 10) {
                    terminator = s;
                    break;
                }
                if (unit == 13 && !m_lineFeedOnly) {
                    if (s + 2 * m_unitWidth <= size || m_device->atEnd())
                        terminator = s;
                    break;
                }
                s += m_unitWidth;
            }
        }
        if (terminator >= 0) {
            qsizetype end = terminator + m_unitWidth;
            // Takes CR LF as one terminator. In line-feed-only mode the terminator is never a CR,
            // so this does not apply.
            if (unitAt(terminator) == 13 && end + m_unitWidth <= size && unitAt(end) == 10)
                end += m_unitWidth;
            const qsizetype length = end - m_head;
            rawRecord.resize(length);
            std::memcpy(rawRecord.data(), m_pending.constData() + m_head, size_t(length));
            *contentLength = terminator - m_head;
            m_head = end;
            return true;
        }
        const qsizetype scannedFromHead = s - m_head;
        // At the end of the input, what is left is a last record without terminator. Nothing left
        // means no record, so a final newline does not produce an empty one.
        if (!fillBlock()) {
            const qsizetype rest = m_pending.size() - m_head;
            if (rest % m_unitWidth != 0)
                fail(QStringLiteral("Truncated Unicode code unit in input."));
            if (rest == 0)
                return false;
            rawRecord.resize(rest);
            std::memcpy(rawRecord.data(), m_pending.constData() + m_head, size_t(rest));
            *contentLength = rest;
            m_pending.clear();
            m_head = 0;
            return true;
        }
        // fillBlock may have moved the pending bytes, so the scan position is rebuilt from its
        // distance to m_head.
        s = m_head + scannedFromHead;
    }
}

void TextRecordReader::decode(const char* bytes, qsizetype size, QString& text)
{
    if (m_unitWidth == 1) {
        // Eight bytes at a time: plain ASCII is the common case.
        quint64 high = 0;
        qsizetype i = 0;
        for (; i + 8 <= size; i += 8) {
            quint64 word;
            std::memcpy(&word, bytes + i, 8);
            high |= word;
        }
        for (; i < size; ++i)
            high |= static_cast<unsigned char>(bytes[i]);
        // ORing all bytes together keeps any top bit that was set, so one test shows whether the
        // record is pure ASCII and can be widened byte by byte.
        if ((high & 0x8080808080808080ULL) == 0) {
            text.resize(size);
            QChar* out = text.data();
            for (qsizetype i = 0; i < size; ++i)
                out[i] = QLatin1Char(bytes[i]);
            return;
        }
    }
    // Clears the error left by an earlier record, which hasError would otherwise still report.
    m_decoder.resetState();
    text = m_decoder.decode(QByteArrayView(bytes, size));
    if (!m_decoder.hasError())
        return;
    // Without a mark, UTF-8 is only an assumption, so a record that breaks it is read as Latin-1:
    // a lone byte E9 becomes é. The choice is made per record. With a mark, bad bytes are an
    // error.
    if (m_unitWidth == 1 && m_byteOrderMark.isEmpty()) {
        text = QString::fromLatin1(bytes, size);
        return;
    }
    fail(QStringLiteral("Invalid Unicode input record."));
}

bool TextRecordReader::readRecord(QByteArray& rawRecord, QString& text)
{
    qsizetype content = 0;
    if (!readRawRecord(rawRecord, &content))
        return false;
    decode(rawRecord.constData(), content, text);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Staged outputs

struct StagedOutputSet::Entry {
    std::unique_ptr<QFile> file;
    QString target;
};

StagedOutputSet::StagedOutputSet() = default;

// Members are destroyed in reverse order of declaration, so without the explicit clear the staging
// folders would go while their files are still open.
StagedOutputSet::~StagedOutputSet()
{
    m_files.clear();  // close the staged files before their folders go
}

// Outputs with the same target folder share one staging folder. The returned device belongs to the
// set and must not be used after commit, which destroys it.
QIODevice* StagedOutputSet::create(const QString& outputPath)
{
    const QFileInfo info(outputPath);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("Cannot create folder for %1.").arg(outputPath));
    std::shared_ptr<platform::StagingFolder>& staging = m_stagingFolders[folder];
    if (!staging) {
        staging = std::make_shared<platform::StagingFolder>(folder, QStringLiteral(".stage-"));
        QString markError;
        if (!staging->mark(&markError))
            fail(QStringLiteral("%1: %2").arg(outputPath, markError));
    }
    auto entry = std::make_unique<Entry>();
    entry->target = info.absoluteFilePath();
    // The running number keeps staged names distinct within a shared folder, as in "0_a.csv" and
    // "1_a.csv".
    entry->file = std::make_unique<QFile>(
        QDir(staging->path()).filePath(QStringLiteral("%1_%2").arg(m_files.size()).arg(info.fileName())));
    if (!entry->file->open(QIODevice::WriteOnly))
        fail(QStringLiteral("%1: %2").arg(outputPath, entry->file->errorString()));
    QIODevice* device = entry->file.get();
    m_files.push_back(std::move(entry));
    return device;
}

// Every file is flushed and closed before the first one is published, so a write error in the last
// file still leaves all targets untouched.
void StagedOutputSet::commit(QStringList* writtenFiles)
{
    QList<polygonclip::StagedFile> files;
    for (const auto& entry : m_files) {
        ensureDeviceOk(entry->file->flush(), entry->file.get());
        entry->file->close();
        // close returns nothing, so a failure in it shows only through error().
        if (entry->file->error() != QFileDevice::NoError)
            fail(QStringLiteral("%1: %2").arg(entry->target, entry->file->errorString()));
        files.append({entry->file->fileName(), entry->target});
    }
    polygonclip::publishStagedFiles(files, {}, writtenFiles);
    m_files.clear();
    m_stagingFolders.clear();
}

// ---------------------------------------------------------------------------------------------
// Devices and the run log

QString deviceErrorText(const QIODevice* device)
{
    const auto* file = qobject_cast<const QFileDevice*>(device);
    return QStringLiteral("%1: %2").arg(file ? file->fileName() : QString(), device->errorString());
}

void writeAllOrThrow(QIODevice* device, const char* bytes, qsizetype size)
{
    // A short write counts as a failure, just like -1.
    if (device->write(bytes, size) != size)
        fail(deviceErrorText(device));
}

void writeAllOrThrow(QIODevice* device, const QByteArray& bytes)
{
    writeAllOrThrow(device, bytes.constData(), bytes.size());
}

void ensureDeviceOk(bool ok, const QIODevice* device)
{
    if (!ok)
        fail(deviceErrorText(device));
}

void appendRunLogLine(QFile& log, const QString& message)
{
    const QString line = QStringLiteral("[%1] %2\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
                                  message);
    writeAllOrThrow(&log, line.toUtf8());
    ensureDeviceOk(log.flush(), &log);
}

// ---------------------------------------------------------------------------------------------
// Values

bool parseCoordinateValue(const char* begin, const char* end, double& value, std::optional<double> nullA,
                          std::optional<double> nullB)
{
    while (begin < end && isAsciiSpace(*begin))
        ++begin;
    while (end > begin && isAsciiSpace(end[-1]))
        --end;
    // std::from_chars does not accept a leading plus sign.
    if (begin < end && *begin == '+')
        ++begin;
    const qsizetype length = end - begin;
    if (length <= 0)
        return false;
    char local[64];
    std::string heap;
    char* copy = local;
    if (length > qsizetype(sizeof local)) {
        heap.resize(size_t(length));
        copy = heap.data();
    }
    // Works on a copy because the input may be a view into a record: "1.5D3" is parsed as "1.5E3",
    // giving 1500. Texts over 64 characters use the heap.
    for (qsizetype i = 0; i < length; ++i)
        copy[i] = (begin[i] == 'D' || begin[i] == 'd') ? 'E' : begin[i];
    double parsed = 0.0;
    const auto [ptr, error] = std::from_chars(copy, copy + length, parsed);
    // The number must fill the whole text, so "12abc" fails. from_chars also accepts "inf" and
    // "nan", hence the finite test.
    if (error != std::errc() || ptr != copy + length || !std::isfinite(parsed))
        return false;
    if (nullMatches(parsed, nullA) || nullMatches(parsed, nullB))
        return false;
    value = parsed;
    return true;
}

bool parseCoordinateValue(QString text, double& value, std::optional<double> nullA, std::optional<double> nullB)
{
    const QString trimmed = text.trimmed();
    // Refused before the conversion, because toLatin1 would replace characters it cannot
    // represent.
    for (const QChar c : trimmed) {
        if (c.unicode() >= 0x80)
            return false;
    }
    const QByteArray bytes = trimmed.toLatin1();
    return parseCoordinateValue(bytes.constData(), bytes.constData() + bytes.size(), value, nullA, nullB);
}

QJsonObject fixedFieldJson(int offset, int width)
{
    return QJsonObject{{QStringLiteral("offset"), offset}, {QStringLiteral("width"), width}};
}

// Expects text already trimmed, as a leading blank would hide the mark.
bool isCommentText(QStringView trimmed)
{
    return trimmed.startsWith(u'#') || trimmed.startsWith(u'!') || trimmed.startsWith(u"//");
}

}  // namespace processing
