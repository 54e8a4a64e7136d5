#pragma once

#include <optional>

namespace settings {

// Which store a key lives in. The numbers are part of the raw call convention (callers pass 0 and 1).
enum class Scope : int {
    Project = 0,     // "tessaron.ini" in the active project folder
    Application = 1  // the per-user file shared by every program
};

// Raw callers pass the scope as a plain number; anything but 0 and 1 names no scope.
inline std::optional<Scope> scopeFromInt(int scope)
{
    if (scope == 0)
        return Scope::Project;
    if (scope == 1)
        return Scope::Application;
    return std::nullopt;
}

}  // namespace settings
