/*
 * Reads whitespace-separated x, y, z samples from a text file in large blocks and passes them on
 * in batches, so the parser never needs the whole file in memory. parseFile cuts the blocks into
 * lines, parseLine turns a line into three numbers, and the sink receives them interleaved;
 * readXyzFile is one such sink, splitting them into three lists. Lines that do not parse are
 * skipped without an error.
 */
#include "worker/XyzReader.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace worker {

namespace {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

inline bool parseNumber(const char* begin, const char* end, double* out)
{
    if (begin != end && *begin == '+')
        ++begin;
    const auto [stop, ec] = std::from_chars(begin, end, *out);
    return ec == std::errc() && stop == end && std::isfinite(*out);
}

}  // namespace

// Needs three finite numbers at the start of the line and ignores what follows, so "1 2 3 99"
// gives 1, 2, 3, while a heading or "1,2,3" fails. A failure may leave `xyz` partly overwritten,
// so use it only after true.
bool XyzSampleParser::parseLine(const char* p, const char* end, double* xyz)
{
    for (int field = 0; field < 3; ++field) {
        while (p != end && isBlank(*p))
            ++p;
        if (p == end)
            return false;
        const char* start = p;
        while (p != end && !isBlank(*p))
            ++p;
        if (!parseNumber(start, p, xyz + field))
            return false;
    }
    return true;
}

bool XyzSampleParser::parseFile(const QString& path, const Sink& sink, QString* error)
{
    QFile file(path);
    // A folder or pipe is turned away before the open, which could block on a pipe; a missing file
    // goes on to the open for its error text.
    if (QFileInfo(path).exists() && !QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("Failed to read XYZ file: %1").arg(QStringLiteral("not a regular file"));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Failed to read XYZ file: %1").arg(file.errorString());
        return false;
    }

    constexpr qint64 kBlock = qint64(4) << 20;
    constexpr std::size_t kBatch = 16384;
    std::vector<char> buffer(kBlock);
    std::size_t kept = 0;  // bytes of an unfinished line carried to the next block
    std::vector<double> batch;
    batch.reserve(kBatch * 3);
    double xyz[3];

    // An empty batch succeeds without calling the sink. The pointer given to the sink is valid
    // only during the call, since the batch is reused.
    const auto flush = [&]() {
        if (batch.empty())
            return true;
        const bool ok = sink(batch.data(), batch.size() / 3);
        batch.clear();
        return ok;
    };
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Failed to read XYZ file: %1").arg(reason);
        return false;
    };

    for (;;) {
        // With no room left, a read of zero bytes would look like the end of the file, so the
        // buffer doubles first.
        if (kept == buffer.size())
            buffer.resize(buffer.size() * 2);  // a line longer than the block
        const qint64 got = file.read(buffer.data() + kept, qint64(buffer.size() - kept));
        if (got < 0)
            return fail(file.errorString());
        const bool last = got == 0;
        const char* p = buffer.data();
        const char* end = p + kept + std::size_t(got);
        for (;;) {
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!eol) {
                // Only at the end of the file is text without a newline a complete line.
                if (last && p != end && parseLine(p, end, xyz))
                    batch.insert(batch.end(), xyz, xyz + 3);
                break;
            }
            if (parseLine(p, eol, xyz)) {
                batch.insert(batch.end(), xyz, xyz + 3);
                if (batch.size() >= kBatch * 3 && !flush())
                    return fail(QStringLiteral("the samples could not be stored"));
            }
            p = eol + 1;
        }
        if (last)
            break;
        // If a block ends in "4 5", those 3 bytes move to the front and the next read continues
        // behind them.
        kept = std::size_t(end - p);
        std::memmove(buffer.data(), p, kept);
    }
    if (!flush())
        return fail(QStringLiteral("the samples could not be stored"));
    return true;
}

bool readXyzFile(const QString& path, QList<double>* x, QList<double>* y, QList<double>* z,
                 QString* error)
{
    QList<double> xs, ys, zs;
    const bool ok = XyzSampleParser::parseFile(
        path,
        [&](const double* xyz, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                xs.append(xyz[3 * i]);
                ys.append(xyz[3 * i + 1]);
                zs.append(xyz[3 * i + 2]);
            }
            return true;
        },
        error);
    if (!ok)
        return false;
    // The output lists are assigned only after this check, so a failure leaves them unchanged.
    if (xs.size() < 3) {
        if (error)
            *error = QStringLiteral("XYZ input must contain at least 3 valid samples.");
        return false;
    }
    if (x)
        *x = std::move(xs);
    if (y)
        *y = std::move(ys);
    if (z)
        *z = std::move(zs);
    return true;
}

}  // namespace worker
