#pragma once

#include <QString>

namespace ui::detail {

// Stores the message when the caller asked for one; always false, so failures read
// "return reportFailure(error, ...)".
inline bool reportFailure(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

}  // namespace ui::detail
