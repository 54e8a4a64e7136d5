#pragma once

#include "export/CalculateFieldsConfig.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace core {
struct ProjectDataset;
}

// Counts of one command run, shared by all its operations.
struct CalculateFieldsStats {
    int modified = 0;
    int skipped = 0;
    QString firstIssue;  // the first skip or failure text; later ones do not replace it
};

// Lower-cased label to field id: the built-ins, then every channel name in code-unit order, so
// a channel named like a built-in label takes that label over on every machine alike.
using FieldReferenceMap = QHash<QString, QString>;
FieldReferenceMap buildFieldReferenceMap(const core::ProjectDataset& dataset);
// The same from the fields as calculateFieldsInputFields lists them.
FieldReferenceMap buildFieldReferenceMap(const QList<QPair<QString, QString>>& fields);

QString resolveFieldReference(const QString& text, const FieldReferenceMap& map);

// Lines named by id, else by name, in any letter case; in order of first mention. An empty list
// selects every line. Empty result and `error` on failure.
QList<int> resolveLineIndices(const core::ProjectDataset& dataset, const QStringList& lineIds,
                              QString* error = nullptr);

// Both return false only when the operation cannot run at all; skipped stations are counted.
bool applyBasicOperation(core::ProjectDataset& dataset, const CalculateFieldsOperation& operation,
                         const QList<int>& lineIndices, const FieldReferenceMap& map, CalculateFieldsStats& stats);
bool applyAdvancedOperation(core::ProjectDataset& dataset, const CalculateFieldsOperation& operation,
                            const QList<int>& lineIndices, const FieldReferenceMap& map, CalculateFieldsStats& stats);
