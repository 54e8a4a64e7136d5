#pragma once

// How the import dialog reads field names: channel arrays (name_N, name[N], name_[N]), default
// component names, signal types and the number texts of its inputs.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ui {

struct ArrayFieldName {
    QString baseName;
    int index = -1;   // -1: not an element
    int pattern = 0;  // 0 none, 1 name_N, 2 name[N], 3 name_[N]
};

struct ArrayFieldGroup {
    QString baseName;
    int firstColumn = -1;
    int count = 0;
    int firstIndex = 0;
    int pattern = 0;
};

ArrayFieldName parseArrayFieldName(const QString& name);
// Runs of at least two consecutive elements, only from each base's first occurrence.
QList<ArrayFieldGroup> arrayFieldGroups(const QStringList& labels);
int arrayGroupStartColumn(const QStringList& labels, const QString& baseName);

// "dbdt", "b_field" or empty.
QString normalizeTemSignalType(const QString& text);
QString stripTrailingUnderscores(const QString& text);
QString componentNameForField(const QString& key, const QStringList& labels);

// "+x" -> "-x", "-x" -> "x", "x" -> "-x" for a finite non-zero number; nothing otherwise.
std::optional<QString> negatedNumberText(const QString& text);
// The trimmed text as a finite number (C locale); nothing when empty or not a number.
std::optional<double> parseFiniteNumber(const QString& text);

}  // namespace ui
