/*
 * Tells a grid file's format from its first 64 bytes. The exact netCDF and HDF5 signatures are
 * tested first, and the Geosoft test comes last because it only checks that numbers lie in
 * plausible ranges.
 */
#include "gridrecord/GridFileKind.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace grid {

bool looksLikeGeosoftGridHeader(const QByteArray& bytes)
{
    if (bytes.size() < 20)
        return false;
    qint32 w[5];
    for (int i = 0; i < 5; ++i)
        w[i] = qFromLittleEndian<qint32>(bytes.constData() + 4 * i);
    if (w[2] <= 0 || w[2] > 200000 || w[3] <= 0 || w[3] > 200000)
        return false;
    // The cast turns negative words into huge numbers, so one comparison rejects both ends.
    if (quint32(w[1]) > 10 || quint32(w[4]) > 10)
        return false;
    if (w[0] <= 0)
        return false;
    // An element size of 4 passes with a single value per row.
    return qint64(w[2]) * 16 >= w[0];
}

GrdFlavor detectGrdFlavor(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return GrdFlavor::Undetermined;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return GrdFlavor::Undetermined;
    const QByteArray head = file.read(64);
    if (head.size() >= 4 && head.startsWith("CDF") && (head[3] == 1 || head[3] == 2 || head[3] == 5))
        return GrdFlavor::NetCdf;
    if (head.size() >= 8 && head.startsWith(QByteArray("\x89HDF\r\n\x1a\n", 8)))
        return GrdFlavor::NetCdf;
    if (looksLikeGeosoftGridHeader(head))
        return GrdFlavor::Geosoft;
    return GrdFlavor::Undetermined;
}

}  // namespace grid
