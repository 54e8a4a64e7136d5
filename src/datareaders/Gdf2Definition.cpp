/*
 * Turns the DEFN lines of a definition text into record types with their fields, and finds those
 * types by name. parseDefnText clears the old content and passes each line to parseDefnLine, which
 * finds or adds the record type and builds a field from each piece between semicolons. Malformed
 * lines throw std::runtime_error. The key widths are set last, when the fields of all types are
 * complete. The list of types and the index of names must change together, since the index holds
 * positions in the list.
 */
#include "datareaders/Gdf2Definition.h"

#include "core/AsciiText.h"

#include <charconv>
#include <limits>
#include <stdexcept>

namespace gdf2 {

namespace detail {

std::string_view trim(std::string_view text)
{
    return core::trimAsciiSpace(text);
}

std::string_view unquote(std::string_view text)
{
    // Removes one pair of equal quotes at most. The size test keeps a lone quote, which is both
    // first and last character, from being removed twice.
    if (text.size() >= 2
        && ((text.front() == '"' && text.back() == '"')
            || (text.front() == '\'' && text.back() == '\''))) {
        text.remove_prefix(1);
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    bool inside = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            if (inside)
                inside = false;
            else if (text.find('"', i + 1) != std::string_view::npos)
                inside = true;
        } else if (c == separator && !inside) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is added even when empty, so the result always holds at least one. The pieces
    // are views and last only as long as the text.
    pieces.push_back(text.substr(start));
    return pieces;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace detail

using detail::isCSpace;
using detail::trim;
using detail::unquote;

namespace {

std::string upperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The count after "*": a leading integer, trailing characters ignored.
std::int32_t parseFieldCount(std::string_view text, std::string_view piece)
{
    text = trim(text);
    std::size_t pos = 0;
    bool negative = false;
    // The sign is read by hand because std::from_chars doesn't accept a plus.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::int64_t value = 0;
    const char* begin = text.data() + pos;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(begin, end, value);
    // from_chars would take a minus of its own, so a second sign as in "+-5" is rejected here. An
    // empty count fails as well, while "3 x" gives 3.
    if (result.ec != std::errc() || result.ptr == begin || (begin < end && *begin == '-'))
        throw std::runtime_error("Invalid field count in DEFN: " + std::string(piece));
    if (negative)
        value = -value;
    // The value is read in 64 bits, so one too large for the 32-bit count is seen and refused
    // instead of wrapping.
    if (value < std::numeric_limits<std::int32_t>::min()
        || value > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("Invalid field count in DEFN: " + std::string(piece));
    return static_cast<std::int32_t>(value);
}

Field parseFieldPiece(std::string_view piece)
{
    // A piece reads as name, colon, format and optional attributes. EAST:F10.2:UNIT=m,NAME=Easting
    // gives the name EAST, the format F10.2, the unit m and the description Easting. A name such
    // as CHAN*5 also carries a count of 5.
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos)
        throw std::runtime_error("Malformed field definition (no ':'): " + std::string(piece));
    const std::string_view namePart = trim(piece.substr(0, colon));
    const std::string_view formatPart = trim(piece.substr(colon + 1));
    if (namePart.empty())
        throw std::runtime_error("Empty field name in DEFN: " + std::string(piece));

    Field field;
    if (const std::size_t star = namePart.find('*'); star != std::string_view::npos) {
        field.name = std::string(trim(namePart.substr(0, star)));
        field.count = parseFieldCount(namePart.substr(star + 1), piece);
        if (field.name.empty())
            throw std::runtime_error("Empty field name in DEFN: " + std::string(piece));
    } else {
        field.name = std::string(namePart);
    }

    std::string_view formatTextPart = formatPart;
    std::string_view attributeText;
    bool hasAttributes = false;
    if (const std::size_t second = formatPart.find(':'); second != std::string_view::npos) {
        formatTextPart = trim(formatPart.substr(0, second));
        attributeText = trim(formatPart.substr(second + 1));
        hasAttributes = !attributeText.empty();
    }
    if (formatTextPart.empty())
        throw std::runtime_error("Empty format in field DEFN: " + std::string(piece));
    // Attributes may also follow the format after a comma, as in F10.2,UNIT=m. This is tried only
    // when a second colon brought none, so the format text reaches the parser without them.
    if (!hasAttributes) {
        if (const std::size_t comma = formatTextPart.find(','); comma != std::string_view::npos) {
            attributeText = trim(formatTextPart.substr(comma + 1));
            formatTextPart = trim(formatTextPart.substr(0, comma));
            hasAttributes = !attributeText.empty();
        }
    }
    field.setFormat(parseFortranFormat(formatTextPart));

    if (hasAttributes) {
        std::string others;
        for (std::string_view item : detail::splitOutsideQuotes(attributeText, ',')) {
            item = trim(item);
            if (item.empty())
                continue;
            // An "=" inside quotes belongs to a quoted text, not to a key.
            const auto parts = detail::splitOutsideQuotes(item, '=');
            if (parts.size() < 2) {
                if (!others.empty())
                    others += ", ";
                // An item without a key is free text: it loses its quotes and joins the other
                // leftovers, separated by a comma and a blank.
                others += unquote(item);
                continue;
            }
            const std::string key = upperAscii(trim(parts.front()));
            // The value is everything after the first "=", not just the second part, so NAME=a=b
            // gives the description a=b. If a key is repeated, the last value wins.
            const std::string value(unquote(trim(item.substr(parts.front().size() + 1))));
            if (key == "UNIT" || key == "UNITS") {
                field.unit = value;
            } else if (key == "NAME") {
                field.description = value;
            } else if (key == "NULL") {
                field.nullValue = value;
            } else {
                if (!others.empty())
                    others += ", ";
                // An item with an unknown key is kept whole, key included, so nothing from the
                // definition is lost.
                others += item;
            }
        }
        if (!others.empty())
            field.attributes = std::move(others);
    }
    return field;
}

}  // namespace

void Field::setFormat(const Format& format)
{
    // Only the four format values change; name, count and unit stay as they are.
    repeat = format.repeat;
    type = format.type;
    width = format.width;
    decimals = format.decimals;
}

void Definition::clear()
{
    m_types.clear();
    m_index.clear();
}

RecordType& Definition::recordTypeNamed(const std::string& name)
{
    if (const auto it = m_index.find(name); it != m_index.end())
        return m_types[it->second];
    // The size is taken before the new type is added, as it is the position that type will get.
    // Positions, unlike pointers, stay right when the list grows.
    m_index.emplace(name, m_types.size());
    m_types.emplace_back();
    m_types.back().name = name;
    return m_types.back();
}

void Definition::parseDefnText(std::string_view text)
{
    clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        parseDefnLine(text.substr(start, end - start));
        start = end + 1;
    }
    // Waits until all lines are read, since several DEFN lines may add fields to the same record
    // type.
    assignKeyWidths();
}

void Definition::parseDefnLine(std::string_view line)
{
    const std::string_view trimmed = trim(line);
    // Lines that don't start with DEFN in capitals are passed over without an error.
    if (trimmed.size() < 4 || trimmed.substr(0, 4) != "DEFN")
        return;

    std::string_view rest = trimmed.substr(4);
    std::size_t pos = 0;
    while (pos < rest.size() && isCSpace(rest[pos]))
        ++pos;
    // Skips an optional number after DEFN. In DEFN 2 ST=RECD,RT=DATA;EAST:F10.2 the rest then
    // starts at ST=.
    while (pos < rest.size() && rest[pos] >= '0' && rest[pos] <= '9')
        ++pos;
    while (pos < rest.size() && isCSpace(rest[pos]))
        ++pos;
    rest = rest.substr(pos);

    const std::size_t st = rest.find("ST=");
    // RT= is searched from ST= onwards if there is one, otherwise from the start.
    const std::size_t rtFrom = st == std::string_view::npos ? 0 : st;
    const std::size_t rt = rest.size() < 3 ? std::string_view::npos : rest.find("RT=", rtFrom);
    if (rt == std::string_view::npos)
        throw std::runtime_error("DEFN line without RT= : " + std::string(line));
    const std::size_t semicolon = rest.find(';', rt);
    if (semicolon == std::string_view::npos)
        throw std::runtime_error("DEFN line without ';' field separator: " + std::string(line));

    // A semicolon is known to follow RT=, so an end is always found. RT=; gives an empty name,
    // which is the default record type.
    const std::size_t nameEnd = rest.find_first_of(",;", rt + 3);
    const std::string name(unquote(trim(rest.substr(rt + 3, nameEnd - (rt + 3)))));
    // The type is registered before the field list is looked at, so a line without fields still
    // makes its name known. A name seen before gets the new fields added after its old ones.
    RecordType& type = recordTypeNamed(name);

    const std::string_view fieldList = trim(rest.substr(semicolon + 1));
    if (fieldList.empty())
        return;
    for (std::string_view piece : detail::splitOutsideQuotes(fieldList, ';')) {
        piece = trim(piece);
        // An empty piece comes from a trailing or doubled semicolon, and END DEFN, in any case,
        // only closes the list; neither is a field.
        if (piece.empty() || upperAscii(piece) == "END DEFN")
            continue;
        type.fields.push_back(parseFieldPiece(piece));
    }
}

void Definition::assignKeyWidths()
{
    // Only a leading "RT" column carries the record-type name on the data lines; named types
    // without it (plain ASEG data record types) are recognised by the fallbacks instead.
    for (RecordType& type : m_types) {
        // For a type DATA whose first field is RT:A4 the key width becomes 4. The unnamed type has
        // no name to match on the data lines and is left out.
        if (!type.name.empty() && !type.fields.empty()
            && detail::equalsIgnoringAsciiCase(trim(type.fields.front().name), "RT"))
            type.keyWidth = type.fields.front().width;
    }
}

void Definition::setSingleRecordType(RecordType type)
{
    clear();
    // The index entry is made first, because the next line moves the name away with the rest of
    // the type.
    m_index.emplace(type.name, 0);
    m_types.push_back(std::move(type));
}

const RecordType* Definition::findRecordType(const std::string& name) const
{
    const auto it = m_index.find(name);
    // The pointer leads into the list of types, so it must not be kept across a clear() or another
    // parse.
    return it == m_index.end() ? nullptr : &m_types[it->second];
}

const RecordType* Definition::defaultRecordType() const
{
    return findRecordType(std::string());
}

const RecordType* Definition::defaultRecordTypeFor(const RecordType* type) const
{
    // The default type gets no fallback, as that would be the type itself.
    if (type == nullptr || type->name.empty())
        return nullptr;
    const RecordType* fallback = defaultRecordType();
    // A default type that was declared without fields can't describe a data line, so it counts as
    // absent.
    return fallback != nullptr && !fallback->fields.empty() ? fallback : nullptr;
}

}  // namespace gdf2
