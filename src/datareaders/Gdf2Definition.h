#pragma once

#include "core/AsciiText.h"
#include "datareaders/Gdf2Format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gdf2 {

struct Field {
    std::string name;
    std::int32_t count = 1;
    std::int32_t repeat = 1;
    FormatType type = FormatType::A;
    std::int32_t width = 0;
    std::int32_t decimals = 0;
    std::optional<std::string> unit;
    std::optional<std::string> description;
    std::optional<std::string> nullValue;
    std::optional<std::string> attributes;

    Format format() const { return Format{type, repeat, width, decimals}; }
    void setFormat(const Format& format);
};

struct RecordType {
    std::string name;
    std::vector<Field> fields;
    // Leading characters of a data line that carry the record-type name; 0 when the type's
    // records are not keyed.
    std::int32_t keyWidth = 0;
};

// A parsed GDF2 definition: record types by exact name, the empty name being the default type.
// Record types are kept in the order of their first definition. Pointers handed out stay valid
// until the definition is changed.
class Definition {
public:
    // Replaces the content with the record types of a DEFN text. Throws std::runtime_error with
    // the user-facing message; what was parsed before the failing line stays.
    void parseDefnText(std::string_view text);
    // Adds the fields of one DEFN line; lines not starting with "DEFN" are ignored.
    void parseDefnLine(std::string_view line);
    void setSingleRecordType(RecordType type);
    void clear();

    const RecordType* findRecordType(const std::string& name) const;
    const RecordType* defaultRecordType() const;
    // The default type's fields accompany records of a named type; null when there are none.
    const RecordType* defaultRecordTypeFor(const RecordType* type) const;

    std::size_t recordTypeCount() const { return m_types.size(); }
    const std::vector<RecordType>& recordTypes() const { return m_types; }
    std::vector<RecordType>::const_iterator begin() const { return m_types.begin(); }
    std::vector<RecordType>::const_iterator end() const { return m_types.end(); }

private:
    RecordType& recordTypeNamed(const std::string& name);
    void assignKeyWidths();

    std::vector<RecordType> m_types;
    std::unordered_map<std::string, std::size_t> m_index;
};

// Helpers shared by the definition parser, header reader and writer.
namespace detail {
// Whitespace of the C locale.
inline bool isCSpace(char c)
{
    return core::isAsciiSpace(c);
}
std::string_view trim(std::string_view text);
// Removes one pair of matching surrounding quotes (double or single).
std::string_view unquote(std::string_view text);
// Splits at the separator, except inside a pair of double quotes; an unmatched quote is an
// ordinary character.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
}  // namespace detail

}  // namespace gdf2
