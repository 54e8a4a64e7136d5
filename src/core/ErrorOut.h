#pragma once

#include <QString>

namespace core {

// Fills an optional error out-parameter and returns false, so a check reads
// `return fail(error, tr("..."));`.
inline bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace core
