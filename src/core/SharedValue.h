#pragma once

namespace core {

// True when `value` equals `kept`. An equal but separate copy (the next line's own metadata, say)
// replaces `kept`, so the stations that share it compare by pointer from then on instead of
// comparing every entry again.
template <typename T>
bool equalAdopting(T& kept, const T& value)
{
    if (kept.isSharedWith(value))
        return true;
    if (!(kept == value))
        return false;
    kept = value;
    return true;
}

}  // namespace core
