/*
 * Hands a loaded line or an error text to the caller, built through success or failure and told
 * apart by ok().
 */
#pragma once

#include "core/Line.h"

#include <QString>

#include <optional>

namespace qirdata {

// Either a line or an error text, never both.
struct LineLoadResult {
    std::optional<core::Line> line;
    QString error;

    static LineLoadResult success(core::Line value)
    {
        LineLoadResult result;
        result.line = std::move(value);
        return result;
    }
    static LineLoadResult failure(QString message)
    {
        LineLoadResult result;
        // An empty message is replaced, so a result from failure carries some text.
        result.error = message.isEmpty() ? QStringLiteral("Unknown error") : std::move(message);
        return result;
    }
    bool ok() const { return line.has_value(); }
};

}  // namespace qirdata
