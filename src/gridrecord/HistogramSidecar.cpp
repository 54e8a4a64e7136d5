/*
 * Builds, reads and writes a binary histogram sidecar: a version, a value range, a 4096-entry
 * equalisation index and, after it, optional 4096 bin counts. Reader and writer set up their
 * streams alike and must be changed together. The index derives from the counts through
 * ui::histogramEqualisationIndex, both when a record is built and when the writer gets one without
 * a full index. Failures return false with a message, and the reader hands over its data once the
 * checks have passed.
 */
#include "gridrecord/HistogramSidecar.h"

#include "core/Paths.h"
#include "grid/PublishStagedOutputs.h"
#include "ui/common/ColourRangeMath.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace grid {

// The range is kept even when the counts have the wrong size, but valid then stays false, so
// callers must test valid before using the record.
HistogramSidecar makeHistogramSidecar(double minimum, double maximum, const QList<qint32>& counts, qint16 version)
{
    HistogramSidecar s;
    s.version = version == 0 ? qint16(1) : version;
    s.minimum = minimum;
    s.maximum = maximum;
    if (counts.size() != kHistogramBins)
        return s;
    s.counts.reserve(kHistogramBins);
    for (qint32 c : counts) {
        // Negative counts become 0 before they are summed, and the index is built from these same
        // counts, so counts, total and index agree. The total is 64-bit because 4096 bins near
        // 2^31 reach about 2^43.
        const qint32 kept = std::max<qint32>(c, 0);
        s.counts.append(kept);
        s.totalCount += kept;
    }
    s.equalisationIndex = ui::histogramEqualisationIndex(s.counts);
    s.valid = true;
    s.hasCounts = true;
    return s;
}

namespace {

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

QString rangeEnd(double v)
{
    return QString::number(v, 'g', 9);
}

// Why a range the writer would refuse cannot be a sidecar's; empty for a usable one.
QString rangeFault(double minimum, double maximum)
{
    // NaN is tested before the order: every ordered or equality comparison with it is false, so
    // both tests below would let it through.
    for (const auto& [value, name] : {std::pair{minimum, "minimum"}, std::pair{maximum, "maximum"}}) {
        if (std::isnan(value))
            return QStringLiteral("Histogram sidecar range is invalid: its %1 is not a number").arg(QLatin1String(name));
        if (std::isinf(value))
            return QStringLiteral("Histogram sidecar range is invalid: its %1 is infinite").arg(QLatin1String(name));
    }
    if (minimum > maximum)
        return QStringLiteral("Histogram sidecar range is invalid: its minimum %1 is above its maximum %2")
            .arg(rangeEnd(minimum), rangeEnd(maximum));
    if (minimum == maximum)
        return QStringLiteral("Histogram sidecar range is invalid: its minimum and maximum are both %1")
            .arg(rangeEnd(minimum));
    return {};
}

}  // namespace

bool readHistogramSidecar(const QString& path, HistogramSidecar* out, QString* error)
{
    // The output is reset before the first file check and filled after the last one, so a failed
    // read leaves an empty record with valid false, not data from an earlier file.
    if (!out)
        return fail(error, QStringLiteral("Internal error: missing sidecar output container"));
    *out = HistogramSidecar();
    if (!QFileInfo::exists(path))
        return fail(error, QStringLiteral("Histogram sidecar not found"));
    QString notRegular;
    if (!core::checkRegularFile(path, &notRegular))
        return fail(error, notRegular);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Failed to open histogram sidecar: %1").arg(file.errorString()));
    if (file.size() < kHistogramLegacySize)
        return fail(error, QStringLiteral("Histogram sidecar too small to contain legacy layout"));
    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);
    // By default QDataStream reads a float as 8 bytes. With this setting the header takes 2 + 4 +
    // 4 = 10 bytes, and the 4096 index entries bring it to the legacy 16394.
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    qint16 version = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    in >> version >> minimum >> maximum;
    if (in.status() != QDataStream::Ok)
        return fail(error, QStringLiteral("Failed reading histogram sidecar header"));
    if (const QString fault = rangeFault(double(minimum), double(maximum)); !fault.isEmpty())
        return fail(error, fault);
    QList<qint32> index(kHistogramBins);
    for (qint32& v : index)
        in >> v;
    if (in.status() != QDataStream::Ok)
        return fail(error, QStringLiteral("Failed reading histogram sidecar index array"));
    QList<qint32> counts;
    qint64 total = 0;
    // Counts are optional: after the index, 16384 more bytes must remain. A 16394-byte file has
    // none left and a 20000-byte one has 3606, so both read as valid without counts.
    if (file.size() - file.pos() >= qint64(kHistogramBins) * 4) {
        counts.resize(kHistogramBins);
        for (qint32& v : counts) {
            in >> v;
            v = std::max<qint32>(v, 0);
            total += v;
        }
        if (in.status() != QDataStream::Ok) {
            counts.clear();
            total = 0;
        }
    }
    out->valid = true;
    out->hasCounts = !counts.isEmpty();
    out->version = version;
    out->minimum = double(minimum);
    out->maximum = double(maximum);
    out->equalisationIndex = index;
    out->counts = counts;
    out->totalCount = total;
    return true;
}

bool writeHistogramSidecar(const QString& path, const HistogramSidecar& sidecar, QString* error)
{
    if (path.trimmed().isEmpty())
        return fail(error, QStringLiteral("No output path supplied"));
    if (!std::isfinite(sidecar.minimum) || !std::isfinite(sidecar.maximum) || !(sidecar.maximum > sidecar.minimum))
        return fail(error, QStringLiteral("Invalid sidecar value range"));
    // A record with counts but no full index gets one computed here; one with an index but no
    // counts is written in the shorter legacy layout.
    QList<qint32> index = sidecar.equalisationIndex;
    if (index.size() != kHistogramBins) {
        if (sidecar.counts.size() != kHistogramBins)
            return fail(error, QStringLiteral("Histogram index array must contain exactly 4096 entries"));
        index = ui::histogramEqualisationIndex(sidecar.counts);
    }
    if (!sidecar.counts.isEmpty() && sidecar.counts.size() != kHistogramBins)
        return fail(error, QStringLiteral("Histogram count array must contain exactly 4096 entries"));
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        return fail(error, QStringLiteral("Failed creating output directory: %1").arg(folder));
    // A truncated sidecar would still read as valid, so it is written whole or not at all, and
    // put in place by a rename that replaces a link rather than writing through it.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << (sidecar.version == 0 ? qint16(1) : sidecar.version) << float(sidecar.minimum) << float(sidecar.maximum);
    for (qint32 v : index)
        out << v;
    for (qint32 v : sidecar.counts)
        out << std::max<qint32>(v, 0);
    if (out.status() != QDataStream::Ok)
        return fail(error, QStringLiteral("Failed writing sidecar data"));
    if (const QString failure = processing::polygonclip::publishFileBytes(info.absoluteFilePath(), bytes);
        !failure.isEmpty())
        return fail(error, QStringLiteral("Failed writing sidecar data: %1").arg(failure));
    return true;
}

QString histogramSidecarPath(const QString& gridPath)
{
    // Just the last suffix is dropped: survey.v2.grd gives survey.v2.hst. A name such as .grd has
    // nothing before its last dot and gives an empty path.
    const QFileInfo info(gridPath);
    if (!info.exists() || info.completeBaseName().isEmpty())
        return {};
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".hst"));
}

}  // namespace grid
