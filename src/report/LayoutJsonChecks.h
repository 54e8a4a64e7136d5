#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace ui {

struct SectionMapLayout;

// Checks a JSON value against a schema in a small JSON-Schema subset: type, const, enum,
// pattern, minimum, maximum, exclusiveMinimum, properties, required, additionalProperties,
// items, minItems and maxItems. Other keys are data for the program and are ignored. On the
// first violation writes one message naming the offending path ("Invalid value at %1.",
// "Missing %1.%2.", "Unknown attribute %1.%2.") and returns false.
bool validateJsonAgainstSchema(const QJsonValue& value, const QJsonObject& schema, QString* error,
                               const QString& path);

// The panel rules of a scaled layout (horizontal scale not 0), walking the items in their
// order: every plot panel grows with the line, all share the first one's pixel x and width,
// and there is at least one.
bool validateScaledLayout(const SectionMapLayout& layout, QString* error);

}  // namespace ui
