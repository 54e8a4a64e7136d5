#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

namespace core {

// Fixed notation with `decimals` places, then trailing zeros and a trailing point dropped
// (2.500 -> 2.5, 10.000 -> 10). C locale.
QString formatFixedTrimmed(double value, int decimals);

// Appends `value` in fixed notation with `decimals` places (0 to 9), C locale, rounded as
// printf rounds; appends nothing when the value is not finite. Made for CSV rows.
void appendFixed(QByteArray& out, double value, int decimals);

// Appends the shortest text that reads back to exactly `value` (C locale, plain or exponent form,
// whichever std::to_chars finds shorter); "nan" or "inf" when it is not finite.
void appendShortest(std::string& out, double value);
QString shortestText(double value);

// A value the project keeps in single precision reads, widened, with digits the float never held
// (0.01155f reads 0.011549999937415). Returns the double nearest the float's own shortest text
// (0.01155) when `value` is exactly a float; any other value is returned unchanged.
double singlePrecisionDecimal(double value);

// When `value` is exactly a finite float: the float's shortest text (std::to_chars, plain or
// exponent form) written at `text`, which has kSinglePrecisionTextRoom bytes, and its length.
// Else 0.
inline constexpr std::size_t kSinglePrecisionTextRoom = 32;
std::size_t singlePrecisionShortest(double value, char* text);

}  // namespace core
