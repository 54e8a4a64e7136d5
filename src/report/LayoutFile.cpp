#include "report/LayoutFile.h"

#include <QByteArray>
#include <QFile>
#include <QObject>

namespace ui {

bool readLayoutFileBytes(const QString& path, QByteArray* bytes, QString* error)
{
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
    // Read no more than the cap even when the file grew after the size check.
    QByteArray data = file.read(kMaxLayoutFileBytes + 1);
    if (data.size() > kMaxLayoutFileBytes) {
        if (error)
            *error = QObject::tr("Layout JSON exceeds 32 MB.");
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (bytes)
        *bytes = std::move(data);
    return true;
}

}  // namespace ui
