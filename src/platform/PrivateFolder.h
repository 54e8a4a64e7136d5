#pragma once

#include <QString>

namespace platform {

// A folder named `name` that only this user can enter: under $XDG_RUNTIME_DIR, else (none, or
// none this user can use there) under the user's cache folder. Created with mode 0700 when missing; a folder another user owns, or a
// link, is never used. Empty when there is none.
QString privateRuntimeFolder(const QString& name);

// The same under the user's cache folder only: kept across sessions and restarts.
QString privateCacheFolder(const QString& name);

}  // namespace platform
