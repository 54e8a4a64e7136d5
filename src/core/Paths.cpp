#include "core/Paths.h"

#include <QFile>

namespace core {

std::filesystem::path toFsPath(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    return std::filesystem::path(std::string(encoded.constData(), size_t(encoded.size())));
}

QString fromFsPath(const std::filesystem::path& path)
{
    const std::string& native = path.native();
    return QFile::decodeName(QByteArray(native.data(), qsizetype(native.size())));
}

}  // namespace core
