#pragma once

#include <QString>

namespace processing::external::detail {

// Sets the caller's error text, when there is one, and reports failure.
inline bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

}  // namespace processing::external::detail
