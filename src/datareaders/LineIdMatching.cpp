/*
 * Decides whether the id stored in a record is the one a caller asks for. Text ids are compared as
 * trimmed text; for numeric ids parseFiniteNumber turns the target text into a number and
 * numericIdMatches applies the tolerance.
 */
#include "datareaders/LineIdMatching.h"

#include "core/NumberParse.h"

#include <algorithm>
#include <cmath>

namespace qirdata {

std::optional<double> parseFiniteNumber(const std::optional<std::string>& text)
{
    if (!text.has_value())
        return std::nullopt;
    const std::string_view trimmed = gdf2::detail::trim(*text);
    if (trimmed.empty())
        return std::nullopt;
    // Read as the decoder reads its fields: the longest numeric prefix.
    const std::optional<double> value = core::parseLeadingDouble(trimmed);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

bool numericIdMatches(double value, std::optional<double> target, double tolerance)
{
    if (!std::isfinite(value))
        return true;
    if (!target.has_value() || !std::isfinite(*target))
        return false;
    if (value == *target)
        return true;
    // The floor of 1.0 makes the tolerance absolute for small ids: with 1e-12, ids near 5000 may
    // differ by about 5e-9, ids below 1 by 1e-12.
    const double scale = std::max({1.0, std::fabs(value), std::fabs(*target)});
    return std::fabs(value - *target) <= std::max(tolerance, 0.0) * scale;
}

bool lineIdMatches(const gdf2::Value* value, const std::optional<std::string>& target, double tolerance)
{
    if (!target.has_value() || target->empty())
        return false;
    if (value != nullptr) {
        if (const auto* text = std::get_if<std::string>(value))
            return gdf2::detail::trim(*text) == gdf2::detail::trim(*target);
    }
    // A target such as "L100" gives no number, so a finite numeric id cannot match it, while a
    // non-finite one still does.
    const std::optional<double> number = parseFiniteNumber(target);
    if (value == nullptr)
        return false;
    if (const auto* integer = std::get_if<std::int64_t>(value))
        return numericIdMatches(static_cast<double>(*integer), number, tolerance);
    if (const auto* real = std::get_if<double>(value))
        return numericIdMatches(*real, number, tolerance);
    return false;
}

}  // namespace qirdata
