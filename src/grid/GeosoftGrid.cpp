/*
 * Reads and writes Geosoft grid files as float rasters whose first row is the top one and whose
 * origin is the bottom row. Reading checks the header, then decodes uncompressed cells directly;
 * the GX route is tried first when an environment flag asks for it, and otherwise when the direct
 * way cannot handle the file. Both directions turn the row order round where the file starts at
 * the bottom, and mark empty cells with the Geosoft dummy. The caller's raster is filled only
 * after every check has passed.
 */
#include "grid/GeosoftGrid.h"

#include "core/EnvFlag.h"
#include "core/Paths.h"
#include "geosoft/GeosoftRuntime.h"
#include "platform/Allocator.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include "platform/SafeWrite.h"
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Cells start right after this many bytes, in the reader and the writer alike.
constexpr qint64 kHeaderBytes = 512;
constexpr qint32 kMaxSide = 200000;
// Needed beside the side limit: 200000 × 200000 would be 4e10 cells.
constexpr qint64 kMaxCells = 2000000000;
// Flag added to the element size: 1028 is 1024 + 4, a compressed grid of 4-byte cells.
constexpr qint32 kCompressedBit = 1024;

// Header words as stored, before any check. elementSign is 0 for unsigned, 1 for signed and 2 for
// floating-point cells; a real value is stored × multiplier + base.
struct Header {
    qint32 elementSize = 0;
    qint32 elementSign = 0;
    qint32 columns = 0;
    qint32 rows = 0;
    qint32 orientation = 0;
    double spacingX = 0.0;
    double spacingY = 0.0;
    double originX = 0.0;
    double originY = 0.0;
    double rotation = 0.0;
    double base = 0.0;
    double multiplier = 1.0;
};

qint32 int32At(const uchar* bytes, int offset) { return qFromLittleEndian<qint32>(bytes + offset); }
// Goes through an integer so that the byte order is right on any host; the offsets used, such as
// 20 and 36, are not multiples of 8, so the bytes cannot be read through a double pointer.
double doubleAt(const uchar* bytes, int offset)
{
    const quint64 bits = qFromLittleEndian<quint64>(bytes + offset);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void set(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// One lock for the whole process, so that GX calls run one at a time. The local static is built on
// first use, which C++ makes thread-safe.
QMutex& gxGridMutex()
{
    static QMutex mutex;
    return mutex;
}

// The tolerance is relative: around -1e32 it is about 1e26, so a dummy that was rounded on its way
// still counts.
bool isDummy(float value) { return isNearlyEqual(value, kGeosoftDummy); }

// Sizes the list to count elements, all zero. Throws std::bad_alloc when the memory is not there.
template <class T>
void allocate(QList<T>& list, qint64 count)
{
    list.reserve(count);
    // Comes between reserve and resize because resize writes to every element; the advice has to
    // precede that first touch, and the resize stays within the reserved block.
    platform::adviseHugePages(list.data(), std::size_t(count) * sizeof(T));
    list.resize(count);
}

// Whole-number and double cells as floats, each type's dummy as -1e32, scaled by ZMULT and
// ZBASE; rows placed as the float path places them.
bool readConvertedCells(QFile& file, const Header& h, qint32 elementBytes, bool fileOrder, float* out)
{
    const qint64 rowBytes = qint64(h.columns) * elementBytes;
    QByteArray row(rowBytes, Qt::Uninitialized);
    const auto* bytes = reinterpret_cast<const uchar*>(row.constData());
    const bool isSigned = h.elementSign == 1;
    // Expects the file to stand at the first cell. With 3 rows, the first row read goes to raster
    // row 2 unless fileOrder is set. A short read returns false and leaves out partly filled.
    for (qint64 k = 0; k < h.rows; ++k) {
        if (file.read(row.data(), rowBytes) != rowBytes)
            return false;
        float* target = out + (fileOrder ? k : h.rows - 1 - k) * h.columns;
        for (qint64 c = 0; c < h.columns; ++c) {
            const uchar* p = bytes + c * elementBytes;
            double v = 0.0;
            bool dummy = false;
            switch (elementBytes) {
            case 1:
                v = isSigned ? double(qint8(*p)) : double(*p);
                // Signed types use the lowest value plus one as their dummy (-127, -32767,
                // -2147483647), unsigned ones the highest. A signed byte of -128 is therefore an
                // ordinary value.
                dummy = isSigned ? qint8(*p) == -127 : *p == 255;
                break;
            case 2:
                v = isSigned ? double(qFromLittleEndian<qint16>(p)) : double(qFromLittleEndian<quint16>(p));
                dummy = isSigned ? v == -32767.0 : v == 65535.0;
                break;
            case 4:
                v = isSigned ? double(qFromLittleEndian<qint32>(p)) : double(qFromLittleEndian<quint32>(p));
                dummy = isSigned ? v == -2147483647.0 : v == 4294967295.0;
                break;
            default: {
                const quint64 bits = qFromLittleEndian<quint64>(p);
                std::memcpy(&v, &bits, sizeof v);
                // NaN and infinity count as empty too; the rest is the same relative test as
                // isNearlyEqual, done in double.
                dummy = !std::isfinite(v) || std::abs(v + 1.0e32) <= 1e-6 * std::max(1.0, std::abs(v));
                break;
            }
            }
            // The dummy is recognised on the stored number, before scaling. With multiplier 0.5
            // and base 10, a stored 100 becomes 60, while a signed 16-bit -32767 becomes the dummy
            // and not -16373.5.
            target[c] = dummy ? kGeosoftDummy : float(v * h.multiplier + h.base);
        }
    }
    return true;
}

}  // namespace

// The tolerance is one millionth of the larger magnitude, but never below 1e-6, so 0 and 5e-7 are
// equal. NaN and infinity equal nothing, not even themselves.
bool isNearlyEqual(float a, float b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    const float scale = std::max({1.0f, std::abs(a), std::abs(b)});
    return std::abs(a - b) <= 1e-6f * scale;
}

// Returns false on every path and leaves the raster alone; what callers gain is the reason in
// error. The lock is taken before the runtime is prepared, so two threads cannot prepare it at
// once.
bool readGeosoftGridWithGx(const QString& path, qint32 orientation, GeosoftRaster* raster, QString* error)
{
    Q_UNUSED(path);
    Q_UNUSED(orientation);
    Q_UNUSED(raster);
    QMutexLocker lock(&gxGridMutex());
    if (!datareaders::prepareGeosoftRuntime(error))
        return false;
    // The GX libraries exist only for Windows; the check above never passes here.
    set(error, QStringLiteral("GX API failed to open Geosoft grid image"));
    return false;
}

// On failure the raster keeps its old contents and error holds the reason; on success error is
// emptied.
bool readGeosoftGrid(const QString& path, GeosoftRaster* raster, QString* error)
{
    if (raster == nullptr) {
        set(error, QStringLiteral("Internal error"));
        return false;
    }
    QString notRegular;
    if (!core::checkRegularFile(path, &notRegular)) {
        set(error, notRegular);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        set(error, QStringLiteral("Cannot open file for reading"));
        return false;
    }
    const qint64 size = file.size();
    if (size <= kHeaderBytes) {
        set(error, QStringLiteral("File is too small to contain a Geosoft grid"));
        return false;
    }
    // Room for the header fields up to the minimum and maximum at 172 and 176; the fields used
    // here end at byte 76.
    uchar bytes[180];
    if (file.read(reinterpret_cast<char*>(bytes), sizeof bytes) != qint64(sizeof bytes)) {
        set(error, QStringLiteral("Failed to read Geosoft grid header"));
        return false;
    }
    Header h;
    h.elementSize = int32At(bytes, 0);
    h.elementSign = int32At(bytes, 4);
    h.columns = int32At(bytes, 8);
    h.rows = int32At(bytes, 12);
    h.orientation = int32At(bytes, 16);
    h.spacingX = doubleAt(bytes, 20);
    h.spacingY = doubleAt(bytes, 28);
    h.originX = doubleAt(bytes, 36);
    h.originY = doubleAt(bytes, 44);
    h.rotation = doubleAt(bytes, 52);
    h.base = doubleAt(bytes, 60);
    h.multiplier = doubleAt(bytes, 68);

    if (h.columns < 1 || h.columns > kMaxSide || h.rows < 1 || h.rows > kMaxSide) {
        set(error, QStringLiteral("Invalid grid dimensions in header"));
        return false;
    }
    // Multiplied in 64 bits, as two valid sides can exceed the 32-bit range.
    const qint64 cells = qint64(h.columns) * qint64(h.rows);
    if (cells > kMaxCells) {
        set(error, QStringLiteral("Grid size is out of supported range"));
        return false;
    }

    QString preferredError;
    // A failure here is not final: its message is kept for the combined error below, and dropped
    // if the direct read succeeds.
    if (envFlag("TESSARON_GEOSOFT_GRD_USE_GX", false)) {
        if (readGeosoftGridWithGx(path, h.orientation, raster, &preferredError))
            return true;
    }

    // Uncompressed cells of any element type are decoded here; compressed grids need the GX runtime.
    const bool compressed = (h.elementSize & kCompressedBit) != 0;
    const qint32 elementBytes = h.elementSize & ~kCompressedBit;
    const bool floatCells = elementBytes == 4 && h.elementSign == 2;
    // The size alone does not settle the type: 4 bytes with sign 2 are floats and take the direct
    // route, 4 bytes with sign 0 or 1 are integers and get converted.
    const bool otherCells = ((elementBytes == 1 || elementBytes == 2 || elementBytes == 4)
                             && (h.elementSign == 0 || h.elementSign == 1))
                            || (elementBytes == 8 && h.elementSign == 2);
    const qint64 dataBytes = cells * (otherCells ? elementBytes : 4);
    // A file longer than its cells need is accepted; only a shorter one is turned away. For a 100
    // × 50 float grid the least size is 512 + 20000 bytes.
    if (compressed || !(floatCells || otherCells) || size < kHeaderBytes + dataBytes) {
        QString fallback;
        if (readGeosoftGridWithGx(path, h.orientation, raster, &fallback)) {
            set(error, QString());
            return true;
        }
        QString message = fallback;
        if (!preferredError.trimmed().isEmpty())
            message = QStringLiteral("GX preferred read failed: %1; %2").arg(preferredError, fallback.trimmed());
        if (message.trimmed().isEmpty())
            message = QStringLiteral("Compressed Geosoft grid could not be decoded via GX API");
        set(error, message);
        return false;
    }

    // The header read stopped at byte 180, so the position must move on to the cells.
    if (!file.seek(kHeaderBytes)) {
        set(error, QStringLiteral("Failed to seek to Geosoft data section"));
        return false;
    }
    QList<float> values;
    // The cell limit still allows about 8 GB of floats, so running out of memory is an expected
    // outcome and is reported as a size error.
    try {
        allocate(values, cells);
    } catch (const std::bad_alloc&) {
        set(error, QStringLiteral("Grid size is out of supported range"));
        return false;
    }
    // The file holds the bottom row first unless the rows run southward or the orientation
    // word is negative; rows go straight to their raster position.
    const bool fileOrder = h.spacingY < 0.0 || h.orientation < 0;
    bool complete = true;
    if (otherCells) {
        complete = readConvertedCells(file, h, elementBytes, fileOrder, values.data());
    } else {
        const qint64 rowBytes = qint64(h.columns) * 4;
        if (fileOrder) {
            complete = file.read(reinterpret_cast<char*>(values.data()), dataBytes) == dataBytes;
        } else {
            // Counts down, so the first row in the file lands in the last raster row, and stops at
            // the first short read.
            for (qint64 r = h.rows - 1; r >= 0 && complete; --r)
                complete = file.read(reinterpret_cast<char*>(values.data() + r * h.columns), rowBytes) == rowBytes;
        }
    }
    if (!complete) {
        QString fallback;
        if (readGeosoftGridWithGx(path, h.orientation, raster, &fallback)) {
            set(error, QString());
            return true;
        }
        set(error, QStringLiteral("Failed to read Geosoft grid values"));
        return false;
    }

    const double sizeX = std::abs(h.spacingX);
    const double sizeY = std::abs(h.spacingY);
    // Written as a negated comparison so that NaN is refused along with zero.
    if (!(sizeX > 0.0) || !(sizeY > 0.0)) {
        set(error, QStringLiteral("Invalid Geosoft cell size in header"));
        return false;
    }
    // A zero multiplier would turn every cell into the base value.
    if (!std::isfinite(h.multiplier) || h.multiplier == 0.0) {
        set(error, QStringLiteral("Invalid Geosoft scaling in header"));
        return false;
    }

    float* data = values.data();
    // Float cells were read as raw bytes and need swapping on a big-endian host; converted cells
    // already have the host's order.
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
        for (qint64 i = 0; i < cells && !otherCells; ++i)
            data[i] = qFromLittleEndian(data[i]);
    }
    // Converted cells were scaled while decoding, and doing it again would spoil them. Dummies are
    // skipped, since scaling would make them look like data.
    if (!otherCells && (h.base != 0.0 || h.multiplier != 1.0)) {
        for (qint64 i = 0; i < cells; ++i) {
            if (!isDummy(data[i]))
                data[i] = float(double(data[i]) * h.multiplier + h.base);
        }
    }

    raster->columns = h.columns;
    raster->rows = h.rows;
    raster->originX = h.originX;
    // With negative spacing the header's origin is the top row, so it is moved to the bottom one:
    // 5 rows, origin 1400 and spacing -100 give 1400 + 4 × -100 = 1000.
    raster->originY = h.spacingY < 0.0 ? h.originY + double(h.rows - 1) * h.spacingY : h.originY;
    raster->cellSizeX = sizeX;
    raster->cellSizeY = sizeY;
    raster->noDataValue = kGeosoftDummy;
    raster->values = std::move(values);
    set(error, QString());
    return true;
}

// The raster must have positive sides and cell sizes and exactly columns × rows values; this is
// checked before the output is opened. Cells are written as unscaled 4-byte floats.
bool writeGeosoftGrid(const QString& path, const GeosoftRaster& raster, QString* error)
{
    const qint64 cells = qint64(raster.columns) * qint64(raster.rows);
    if (raster.columns <= 0 || raster.rows <= 0 || !(raster.cellSizeX > 0.0) || !(raster.cellSizeY > 0.0) ||
        raster.values.size() != cells) {
        set(error, QStringLiteral("Invalid Geosoft raster request."));
        return false;
    }
    const QString nativePath = QDir::toNativeSeparators(path);
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        set(error, QStringLiteral("Unable to open %1 for writing.").arg(nativePath));
        return false;
    }

    // One copy, written bottom row first, sanitised on the way.
    QList<float> out;
    allocate(out, cells);
    float* dst = out.data();
    const float* src = raster.values.constData();
    const bool haveNoData = std::isfinite(raster.noDataValue);
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    bool kept = false;
    const qint64 columns = raster.columns;
    for (qint64 r = 0; r < raster.rows; ++r) {
        // Output row 0 takes the raster's last row, matching the reader's reversal.
        const float* row = src + (raster.rows - 1 - r) * columns;
        float* target = dst + r * columns;
        for (qint64 c = 0; c < columns; ++c) {
            float v = row[c];
            // NaN, infinity and the raster's own no-data value all become the dummy, so the reader
            // needs to know only one empty marker.
            if (!std::isfinite(v) || (haveNoData && isNearlyEqual(v, raster.noDataValue))) {
                v = kGeosoftDummy;
            } else if (!isDummy(v)) {
                // A cell already holding the format's dummy is empty in the file: not part of the range.
                lo = std::min(lo, double(v));
                hi = std::max(hi, double(v));
                kept = true;
            }
            // Stored in file byte order at once, so that the block can be written without another
            // pass.
            target[c] = qToLittleEndian(v);
        }
    }
    // Without a valid cell, lo and hi still hold the double limits, which do not fit the float
    // fields of the header.
    if (!kept)
        lo = hi = double(kGeosoftDummy);

    // Zero-filled, so every header word not set below is written as 0.
    QByteArray header(int(kHeaderBytes), '\0');
    uchar* h = reinterpret_cast<uchar*>(header.data());
    const auto putInt = [&](int offset, qint32 v) { qToLittleEndian<qint32>(v, h + offset); };
    const auto putDouble = [&](int offset, double v) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        qToLittleEndian<quint64>(bits, h + offset);
    };
    const auto putFloat = [&](int offset, float v) {
        quint32 bits;
        std::memcpy(&bits, &v, sizeof bits);
        qToLittleEndian<quint32>(bits, h + offset);
    };
    putInt(0, 4);
    putInt(4, 2);
    putInt(8, raster.columns);
    putInt(12, raster.rows);
    // A positive orientation with positive spacing tells the reader that the bottom row comes
    // first, which is the order of the cells here.
    putInt(16, 1);
    putDouble(20, std::abs(raster.cellSizeX));
    putDouble(28, std::abs(raster.cellSizeY));
    putDouble(36, raster.originX);
    putDouble(44, raster.originY);
    putDouble(52, 0.0);
    // Base 0 and multiplier 1 make the reader skip its scaling pass.
    putDouble(60, 0.0);
    putDouble(68, 1.0);
    putFloat(172, float(lo));
    putFloat(176, float(hi));

    bool ok = file.write(header) == header.size();
    const qint64 blockStart = kHeaderBytes;
    const qint64 dataBytes = cells * 4;
    if (ok && file.write(reinterpret_cast<const char*>(dst), dataBytes) != dataBytes) {
        // When the single large write falls short, the cells are written again one by one from the
        // start of the data, over whatever part had arrived.
        if (!file.seek(blockStart)) {
            file.cancelWriting();
            set(error, QStringLiteral("Failed to seek for Geosoft fallback write"));
            return false;
        }
        QDataStream stream(&file);
        stream.setByteOrder(QDataStream::LittleEndian);
        stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
        // The stream applies little-endian order itself, so each cell goes back to host order
        // first; otherwise a big-endian host would swap it twice.
        for (qint64 i = 0; i < cells && stream.status() == QDataStream::Ok; ++i)
            stream << qFromLittleEndian(dst[i]);
        ok = stream.status() == QDataStream::Ok;
    }
    // The commit stands last in the condition, so it is not attempted after an earlier failure.
    if (!ok || file.error() != QFileDevice::NoError || !file.commit()) {
        file.cancelWriting();
        set(error, QStringLiteral("Failed to write Geosoft grid %1").arg(nativePath));
        return false;
    }
    set(error, QString());
    return true;
}
