#pragma once

#include <QString>

#include <optional>

// A boolean switch from the environment: "1", "true", "yes", "on" are true and "0", "false",
// "no", "off" false (trimmed, any case); unset, empty or anything else gives the default.
bool envFlag(const char* name, bool defaultValue);
bool envFlag(const QString& name, bool defaultValue);
// The same words for a value already read: true, false, or empty for anything else.
std::optional<bool> envFlagWord(const QString& text);
