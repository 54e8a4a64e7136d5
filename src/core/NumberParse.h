#pragma once

// Numbers read from text: files, cells, settings. Every parser here is locale-free ('.' is
// the only decimal point, there are no group separators), takes ASCII digits only, and gives
// the correctly rounded double (nearest, ties to even), so a text accepted by two of them
// yields the same bits from both. They differ only in what they accept.
//
// parseDouble: the whole text is one number; QString::toDouble's acceptance.
//  - White space around the number is ignored, none inside: ASCII space, \t \n \v \f \r, and
//    the Unicode spaces (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
//    U+205F, U+3000).
//  - One optional sign: '+', '-' or U+2212 MINUS SIGN; the exponent may carry one too.
//  - Digits with an optional '.', at least one digit ("1.", ".5"; not "."), then an optional
//    exponent: 'e' or 'E', a sign, at least one digit. No 'D' exponent, no hex, no "1,000".
//  - "inf" and "nan" in any letter case; inf may be signed, nan may not. "infinity" and
//    "nan(...)" are not numbers.
//  - Out of range is not a number: a magnitude above the largest double, or non-zero digits
//    that round to zero. Subnormals are numbers.
//  - Bytes are UTF-8 (invalid UTF-8 is not a number), or Latin-1: then the only spaces beyond
//    ASCII are U+0085 and U+00A0, and there is no U+2212.
//
// parseDoubleGeneral: the whole text in std::from_chars' general form: an optional '-' (no
//  '+'), the decimal form above, or "inf", "infinity", "nan", "nan(chars)" in any case, each
//  with an optional '-'. No white space. Out of range is not a number.
//
// parseDoubleLikeStrtod: the whole text in strtod's grammar (C locale), ASCII white space
//  around it ignored. Beyond parseDoubleGeneral: a leading '+', hex ("0x10", "0x1.8p3").
//  Out of range gives what strtod gives: +-inf, or zero or the nearest subnormal.
//
// parseLeadingDouble: the number that starts a field (fixed-width and Fortran-written data).
//  - No white space is skipped: trim first.
//  - An optional '+' not followed by another sign, then parseDoubleGeneral's forms.
//  - 'D' and 'd' read as 'e' (Fortran double precision, "1.5D+03").
//  - Whatever follows the number is ignored: "12abc" is 12, "1e" is 1, "1.5e+" is 1.5.
//  - Out of range gives what strtod gives, as above.
//
// Each returns nullopt when the text holds no number by its rules.

#include <optional>
#include <string_view>

class QStringView;

namespace core {

enum class TextBytes { Utf8, Latin1 };

std::optional<double> parseDouble(std::string_view text, TextBytes encoding = TextBytes::Utf8);
std::optional<double> parseDouble(QStringView text);
// parseDouble's finite numbers; a text with a comma and no point is read again with the comma
// as the decimal point ("1,5" is 1.5). On failure *out is left unchanged.
bool parseFlexibleDouble(QStringView text, double* out);
bool parseFlexibleDouble(std::string_view utf8, double* out);

std::optional<double> parseDoubleGeneral(std::string_view text);
std::optional<double> parseDoubleLikeStrtod(std::string_view text);
std::optional<double> parseLeadingDouble(std::string_view text);

}  // namespace core
