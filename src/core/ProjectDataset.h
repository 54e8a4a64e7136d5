#pragma once

#include "core/Line.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace core {

struct ProjectTemEntry {
    QString name;
    int count = 0;
    QList<double> values;
};

// The loaded project: lines plus the per-line paths and import identity.
struct ProjectDataset {
    QList<Line> lines;
    QDateTime timestamp;          // acquisition or import time; invalid when unknown
    QStringList cdiFiles;         // entry i belongs to line i; may be shorter or longer
    QString mappingHash;
    QString name;
    std::optional<QList<ProjectTemEntry>> projectTem;

    QStringList& linePaths() { return cdiFiles; }
    const QStringList& linePaths() const { return cdiFiles; }
    // Empty when the index has no entry.
    QString linePathAt(int index) const
    {
        return index >= 0 && index < cdiFiles.size() ? cdiFiles.at(index) : QString();
    }
};

}  // namespace core
