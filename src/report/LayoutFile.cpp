/*
 * Reads a whole layout file into memory under a fixed size limit. The bytes go to the caller only
 * on success, and both output pointers may be null.
 */
#include "report/LayoutFile.h"

#include "core/Paths.h"

#include <QByteArray>
#include <QFile>
#include <QObject>

namespace ui {

bool readLayoutFileBytes(const QString& path, QByteArray* bytes, QString* error)
{
    if (!core::checkRegularFile(path, error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.size() > kMaxLayoutFileBytes) {
        if (error)
            *error = QObject::tr("Layout JSON exceeds 32 MB.");
        return false;
    }
    // Read in chunks and stop at the cap, even when the file grew after the size check.
    QByteArray data;
    data.reserve(file.size());
    char chunk[65536];
    for (;;) {
        const qint64 count = file.read(chunk, sizeof chunk);
        if (count < 0) {
            if (error)
                *error = file.errorString();
            return false;
        }
        // Zero means the end of the file, while a negative count, handled above, is a read error.
        if (count == 0)
            break;
        // Tested before appending, so the buffer never passes the limit; a file of exactly that
        // size is still accepted.
        if (data.size() + count > kMaxLayoutFileBytes) {
            if (error)
                *error = QObject::tr("Layout JSON exceeds 32 MB.");
            return false;
        }
        data.append(chunk, count);
    }
    if (bytes)
        *bytes = std::move(data);
    return true;
}

}  // namespace ui
