#pragma once

#include <filesystem>
#include <new>
#include <system_error>

namespace core::archive {

// Runs one archive operation and turns running out of memory or a filesystem exception into
// the error code the archive functions report, so no exception leaves the archive layer.
template <class Body>
bool guardArchiveCall(std::error_code& ec, Body&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    } catch (const std::filesystem::filesystem_error& e) {
        // Keeps the system's cause (permission denied, no space, ...).
        ec = e.code() ? e.code() : std::make_error_code(std::errc::io_error);
        return false;
    }
}

}  // namespace core::archive
