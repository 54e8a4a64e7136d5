/*
 * Decodes lines of fixed-width text into Record values. A RecordDecoder keeps pointers into its
 * Definition, which must therefore outlive it and stay unchanged. For each line readStream detects
 * the record type, fetches that type's layout, built on first use, and lets decodeSlots fill the
 * layout's record before calling the visitor. That record is reused for the next line of the same
 * type, so values needed later must be copied. decodeLine instead fills a new record for a given
 * type.
 */
#include "datareaders/Gdf2Records.h"

#include "core/AsciiText.h"
#include "core/NumberParse.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <limits>
#include <stdexcept>

namespace gdf2 {

using detail::isCSpace;

namespace {

// Marks a numeric value that is missing or unreadable. Being NaN it is unequal even to itself, so
// it has to be tested with std::isnan.
constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kMissingFormat = "Fixed-width data requires a format for every header field";

}  // namespace

namespace detail {

double parseRealChunk(std::string_view chunk)
{
    return core::parseLeadingDouble(chunk).value_or(kAbsent);
}

// Reads an optional sign and the digits after it. Anything that gives no 64-bit integer yields
// kAbsent, so the Value of an integer field may hold a double.
Value parseIntegerChunk(std::string_view chunk)
{
    const char* begin = chunk.data();
    const char* end = begin + chunk.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    // One sign at most, and a digit must follow: an empty chunk, "-" and "+-5" are all absent.
    if (begin == end || *begin < '0' || *begin > '9')
        return kAbsent;
    std::uint64_t magnitude = 0;
    // Parsing stops at the first character that is not a digit, and the rest is ignored: "12.7"
    // gives 12.
    const auto result = std::from_chars(begin, end, magnitude);
    if (result.ec != std::errc())
        return kAbsent;
    constexpr std::uint64_t maxPositive = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        // The negative range reaches one further than the positive: 9223372036854775808 fits only
        // with a minus sign. It is returned directly as the minimum, since the positive number has
        // no int64_t form to negate.
        if (magnitude > maxPositive + 1)
            return kAbsent;
        return magnitude == maxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive)
        return kAbsent;
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace detail

std::string fieldKey(const std::string& name, int occurrence)
{
    // The first MAG keeps its name and the second becomes "MAG__2".
    return occurrence <= 1 ? name : name + "__" + std::to_string(occurrence);
}

// Named, not anonymous: RecordDecoder::Layout holds these.
namespace decoding {

// One field bound to its destination: repeat values of width characters each, side by side in the
// line. The value list belongs to the record given to bindSlots, so a slot is usable only while
// that record keeps it.
struct Slot {
    FormatType type;
    std::size_t width;
    std::size_t repeat;
    std::vector<Value>* values;  // null for skipped columns
};

}  // namespace decoding

using decoding::Slot;

namespace {

// Decodes one line into the prepared value lists; no allocation once the lists have grown.
void decodeSlots(const std::vector<Slot>& layoutSlots, std::string_view line)
{
    std::size_t pos = 0;
    const std::size_t size = line.size();
    for (const Slot& slot : layoutSlots) {
        if (slot.type == FormatType::X) {
            // Skipped columns only move the position: "3X2" passes over 6 characters and stores
            // nothing.
            pos += slot.width * slot.repeat;
            continue;
        }
        std::vector<Value>& values = *slot.values;
        values.resize(slot.repeat);
        for (std::size_t r = 0; r < slot.repeat; ++r) {
            Value& value = values[r];
            // The lists still hold the previous line's values, so entries beyond the end of a
            // short line must be written too, or old values would show through.
            if (pos >= size) {
                // Past the end of a short line: nothing was written for this value.
                switch (slot.type) {
                case FormatType::A:
                    if (auto* text = std::get_if<std::string>(&value))
                        text->clear();
                    else
                        value.emplace<std::string>();
                    break;
                case FormatType::L: value = false; break;
                default: value = kAbsent; break;
                }
                continue;
            }
            // substr stops at the end of the line, so a value that is cut short is decoded from
            // the characters present: an I5 with only "12" left gives 12.
            const std::string_view chunk = core::trimAsciiSpace(line.substr(pos, slot.width));
            pos += slot.width;
            switch (slot.type) {
            case FormatType::A:
                // Assigning to the string already held keeps its buffer; emplace is needed only
                // when the Value holds another type.
                if (auto* text = std::get_if<std::string>(&value))
                    text->assign(chunk);
                else
                    value.emplace<std::string>(chunk);
                break;
            case FormatType::I: value = detail::parseIntegerChunk(chunk); break;
            case FormatType::L: {
                // Only the first character counts: "True", "yes" and "1" are true; a blank chunk
                // becomes '\0' and is false.
                const char first = chunk.empty() ? '\0' : chunk.front();
                value = first == '1' || first == 'T' || first == 't' || first == 'Y' || first == 'y';
                break;
            }
            default: value = detail::parseRealChunk(chunk); break;
            }
        }
    }
}

// Binds the fields of a record type to value lists of the record, keyed as the import expects.
std::vector<Slot> bindSlots(const RecordType& type, Record& record)
{
    std::vector<Slot> layoutSlots;
    layoutSlots.reserve(type.fields.size());
    std::unordered_map<std::string, int> occurrences;
    for (const Field& field : type.fields) {
        // Fields listed without a format have width 0 and stop here. The check comes before the
        // casts, which would turn a negative number into a huge size.
        if (field.width <= 0 || field.repeat <= 0)
            throw std::runtime_error(kMissingFormat);
        Slot slot{field.type, static_cast<std::size_t>(field.width),
                  static_cast<std::size_t>(field.repeat), nullptr};
        if (field.type != FormatType::X) {
            const int occurrence = ++occurrences[field.name];
            // Fields of the same name need separate keys, or the later one would overwrite the
            // earlier one's list. The pointer is kept while more keys are added, so the container
            // must not move its existing lists.
            slot.values = &record.values[fieldKey(field.name, occurrence)];
        }
        layoutSlots.push_back(slot);
    }
    return layoutSlots;
}

}  // namespace

// A cached binding for one detected type. The slots point into the record beside them, so the two
// belong together and must not be copied apart. Each Layout is allocated on its own, so it stays
// in place when m_layouts grows.
struct RecordDecoder::Layout {
    const RecordType* detected = nullptr;
    RecordType combined;
    Record record;
    std::vector<Slot> layoutSlots;
};

RecordDecoder::RecordDecoder(const Definition& definition)
    : m_definition(&definition)
{
    for (const RecordType& type : definition)
        m_recordTypes.push_back(&type);
    m_defaultRecordType = definition.defaultRecordType();
}

RecordDecoder::~RecordDecoder() = default;

// The first keyed type, in definition order, whose name equals its key column wins. Otherwise the
// choice falls, in this order, on a lone unkeyed type (with the exception noted below), a default
// type with fields, a lone unkeyed type with fields, an empty default type, and a lone named type.
// Null means that nothing fits.
const RecordType* RecordDecoder::detectRecordType(std::string_view line) const
{
    const RecordType* unkeyed = nullptr;
    const RecordType* unkeyedWithFields = nullptr;
    const RecordType* named = nullptr;
    int unkeyedCount = 0;
    int unkeyedWithFieldsCount = 0;
    int namedCount = 0;
    for (const RecordType* type : m_recordTypes) {
        if (type->name.empty())
            continue;
        ++namedCount;
        named = type;
        if (type->keyWidth <= 0) {
            ++unkeyedCount;
            unkeyed = type;
            if (!type->fields.empty()) {
                ++unkeyedWithFieldsCount;
                unkeyedWithFields = type;
            }
            continue;
        }
        const auto width = static_cast<std::size_t>(type->keyWidth);
        if (line.size() < width)
            continue;
        std::string_view key = line.substr(0, width);
        // Only trailing blanks are cut: with a key width of 6, "MAG   " matches MAG but " MAG  "
        // does not.
        while (!key.empty() && isCSpace(key.back()))
            key.remove_suffix(1);
        if (key == type->name)
            return type;
    }
    const RecordType* fallback = m_defaultRecordType;
    const bool fallbackHasFields = fallback != nullptr && !fallback->fields.empty();
    // A lone unkeyed type takes the line, unless it carries fields of its own and the default
    // type does too: then the line is the default type's, as with keyed types.
    if (unkeyedCount == 1 && (unkeyed->fields.empty() || !fallbackHasFields))
        return unkeyed;
    if (fallbackHasFields)
        return fallback;
    // A data type without a key column is preferred to an empty default type.
    if (unkeyedWithFieldsCount == 1)
        return unkeyedWithFields;
    if (fallback != nullptr)
        return fallback;
    // Without a default type, the only named type takes even a line whose key did not match. With
    // several, readStream throws for the line.
    return namedCount == 1 ? named : nullptr;
}

// Uses the fields of the given type alone, without the default type's fields that layoutFor
// appends, and binds them anew on each call.
Record RecordDecoder::decodeLine(const RecordType& type, std::string_view line) const
{
    Record record;
    record.recordType = type.name;
    const std::vector<Slot> layoutSlots = bindSlots(type, record);
    decodeSlots(layoutSlots, line);
    return record;
}

const RecordDecoder::Layout& RecordDecoder::layoutFor(const RecordType* type)
{
    for (const auto& layout : m_layouts)
        if (layout->detected == type)
            return *layout;
    auto layout = std::make_unique<Layout>();
    layout->detected = type;
    layout->combined.name = type->name;
    layout->combined.keyWidth = type->keyWidth;
    layout->combined.fields = type->fields;
    // A named type's own columns come first and the default type's follow: after a single I10
    // field, the default fields start at offset 10. A default field that repeats a name gets the
    // "__2" key.
    if (!type->name.empty() && m_defaultRecordType != nullptr)
        layout->combined.fields.insert(layout->combined.fields.end(),
                                       m_defaultRecordType->fields.begin(),
                                       m_defaultRecordType->fields.end());
    layout->record.recordType = type->name;
    // Binds to the record inside the layout, after the combined field list is complete; fields
    // added later would have no slot.
    layout->layoutSlots = bindSlots(layout->combined, layout->record);
    m_layouts.push_back(std::move(layout));
    return *m_layouts.back();
}

bool RecordDecoder::readStream(std::istream& stream, const RecordVisitor& visitor)
{
    auto handleLine = [&](std::string_view line) -> bool {
        // With "\r\n" line ends the "\r" would count as one more column, and a value starting
        // there would not be seen as past the end.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        bool blank = true;
        for (char c : line) {
            if (!isCSpace(c)) {
                blank = false;
                break;
            }
        }
        // Blank lines never reach the visitor or the type detection, which could throw for them.
        if (blank)
            return true;
        const RecordType* type = detectRecordType(line);
        if (type == nullptr)
            throw std::runtime_error("Unable to detect record type for line: " + std::string(line));
        const Layout& layout = layoutFor(type);
        decodeSlots(layout.layoutSlots, line);
        return visitor(layout.record);
    };

    return visitStreamLines(stream, handleLine);
}

// The limit is given in whole MiB, rounded down by the integer division.
std::string lineTooLongText(std::uint64_t lineNumber)
{
    return "line " + std::to_string(lineNumber) + " is longer than "
           + std::to_string(kMaxTextLineBytes / (1024 * 1024)) + " MiB";
}

bool openDataFile(RecordDecoder& decoder, const std::string& path, const RecordVisitor& visitor)
{
    // Binary mode delivers line ends as stored on every platform; readStream removes the "\r"
    // itself.
    std::ifstream stream(path, std::ios::in | std::ios::binary);
    if (!stream.is_open())
        throw std::runtime_error("Failed to open data file: " + path);
    return decoder.readStream(stream, visitor);
}

}  // namespace gdf2
