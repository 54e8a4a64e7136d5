#pragma once

#include "import/ImportMapping.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace importtest {

inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    return path;
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline core::archive::ColumnMapping mapping(core::archive::ImportRole role, const QString& field, int column = -1)
{
    core::archive::ColumnMapping m;
    m.role = role;
    m.fieldName = field;
    m.column = column;
    return m;
}

}  // namespace importtest
