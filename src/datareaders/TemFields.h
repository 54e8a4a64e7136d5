#pragma once

#include "core/AsciiText.h"

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace qirdata {

// Cuts one text line into fields (views into the text). A line holding a comma is cut at every
// comma, each piece trimmed and kept even when empty, so an empty field never shifts the columns
// after it; any other line gives its runs of non-white-space characters. White space is the C
// set: space, tab, LF, VT, FF, CR. At most maxFields fields are produced.
void splitTemFields(std::string_view text, std::vector<std::string_view>& fields,
                    std::size_t maxFields = std::numeric_limits<std::size_t>::max());
std::vector<std::string_view> splitTemFields(std::string_view text);

inline bool isTemWhiteSpace(char c)
{
    return core::isAsciiSpace(c);
}

inline std::string_view trimTemField(std::string_view text)
{
    return core::trimAsciiSpace(text);
}

}  // namespace qirdata

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace qirdata {

// A whole field as a number: C-locale decimal first, then the permissive form (leading "+",
// hexadecimal floats, magnitudes beyond double as infinity). NaN and infinity are values.
std::optional<double> parseTemNumber(std::string_view field);

struct TemHeaderFields {
    QHash<QByteArray, QByteArray> fields;  // exact keys; the last occurrence on a line wins
    QByteArray channelFile;
};

TemHeaderFields parseTemHeaderLine(std::string_view line);

// Fills the empty target from a trimmed "/TIMES(ms)=" or "/TIMESWIDTH(ms)=" line. Throws
// std::runtime_error with the user's message.
void parseTemTimingDeclaration(std::string_view line, QList<double>& target);

// Channel times in milliseconds for a file that declares none: the named channel timing file
// (a regular file of at most 1 MiB; its "NUMTIMES=" rows, each time finite and positive, else
// std::runtime_error), or, when that file does not exist, synthetic windows. The synthetic
// windows are logged and their warning goes to *warning, so the caller can tell the user.
QList<double> loadChannelTimes(const QString& folder, const QByteArray& channelFile, int channelCount,
                               QString* warning = nullptr);

int findTemColumn(const QList<QByteArray>& labels, std::string_view name);

// ASCII letters only, byte by byte.
bool temEqualsIgnoringCase(std::string_view a, std::string_view b);
// "CH" in either case followed by decimal digits only (CH1, ch07).
bool isTemChannelLabel(std::string_view label);
QByteArray temHeaderValue(const QHash<QByteArray, QByteArray>& header, std::string_view key);

// One data row's fields; access names the row in its failure.
struct TemRowFields {
    const std::vector<std::string_view>& fields;
    const int& lineNumber;

    std::string_view at(int index, const char* column) const;
};

}  // namespace qirdata
