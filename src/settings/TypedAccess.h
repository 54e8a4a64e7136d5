#pragma once

#include "settings/KeyDescriptors.h"

#include <QColor>
#include <QVariant>

namespace settings {

class SettingsIO;

// The descriptor rules, shared by AppSettings, the schema dialog and DigitisingDisplaySettings.
//
// Numbers: a value that is not a number, or not finite, reads as the default (NaN defaults stay
// NaN); then it is clamped, ints rounded. With invalidReadsAsMin, above the maximum reads as the
// maximum and below the minimum or not a number as the minimum.
// Bools: bool values, numbers (non-zero is true) and the texts "true"/"false"; anything else is
// the default. Colours: a colour or a valid colour name, else the default. Enum texts: matched
// trimmed and ignoring case; unknown text reads as the first text.

// The value a typed getter returns, from the raw value found in the store (invalid when absent).
QVariant typedFromRaw(const KeyDescriptor& d, const QVariant& raw);
// The value a typed setter stages: converted and clamped the same way; colours as names, enum
// numbers as their texts (an unknown number or text stages the default text).
QVariant storedFromTyped(const KeyDescriptor& d, const QVariant& value);

// Typed read through a store: project keys fall back to the application scope, then the default.
QVariant readTyped(const SettingsIO& io, const KeyDescriptor& d);
// Typed write: converts as storedFromTyped and stages in the descriptor's scope.
void writeTyped(SettingsIO& io, const KeyDescriptor& d, const QVariant& value);

bool readBool(const SettingsIO& io, KeyId id);
int readInt(const SettingsIO& io, KeyId id);
double readDouble(const SettingsIO& io, KeyId id);
QString readText(const SettingsIO& io, KeyId id);
QStringList readTextList(const SettingsIO& io, KeyId id);
QColor readColour(const SettingsIO& io, KeyId id);
// Index of the stored text among the descriptor's texts; unknown text gives 0.
int readEnumIndex(const SettingsIO& io, KeyId id);

// Colour name as stored: #rrggbb, or #aarrggbb when not opaque.
QString colourName(const QColor& colour);

}  // namespace settings
