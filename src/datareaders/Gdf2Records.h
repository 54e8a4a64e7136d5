#pragma once

#include "datareaders/Gdf2Definition.h"

#include <cstdint>
#include <functional>
#include <cstring>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace gdf2 {

// One decoded value: text (A), integer (I), real (F, E, D) or logical (L). A numeric value that
// is absent from the line (empty, unconvertible, or past the end of a short line) is the real
// NaN, for I fields too.
using Value = std::variant<std::string, std::int64_t, double, bool>;

struct Record {
    std::string recordType;
    // Field key (the name; the n-th field of the same name is "NAME__n") to one value per
    // repetition of the field's format. Fields of type X have no key.
    std::unordered_map<std::string, std::vector<Value>> values;
};

using RecordVisitor = std::function<bool(const Record&)>;

// The key of the n-th (1-based) field of a given name within a record type.
std::string fieldKey(const std::string& name, int occurrence);

// Decodes fixed-width data lines of a definition. Built once per definition (which must outlive
// it) and reused for a whole file.
class RecordDecoder {
public:
    explicit RecordDecoder(const Definition& definition);
    ~RecordDecoder();
    RecordDecoder(const RecordDecoder&) = delete;
    RecordDecoder& operator=(const RecordDecoder&) = delete;

    // Streams the records of the data to the visitor. Returns true at the end of the stream and
    // false as soon as the visitor returns false. Throws std::runtime_error on bad data.
    // The record handed to the visitor is reused for the next line: copy what must outlive the
    // call.
    bool readStream(std::istream& stream, const RecordVisitor& visitor);

    const RecordType* detectRecordType(std::string_view line) const;
    Record decodeLine(const RecordType& type, std::string_view line) const;

    const Definition& definition() const { return *m_definition; }

private:
    struct Layout;
    const Layout& layoutFor(const RecordType* type);

    const Definition* m_definition;
    std::vector<const RecordType*> m_recordTypes;
    const RecordType* m_defaultRecordType = nullptr;
    std::vector<std::unique_ptr<Layout>> m_layouts;
};

// Opens the data file (narrow file-name encoding) and streams its records to the visitor.
// Throws std::runtime_error "Failed to open data file: <path>" when it cannot be opened.
bool openDataFile(RecordDecoder& decoder, const std::string& path, const RecordVisitor& visitor);

namespace detail {
// Number readers of the decoder, exposed for the writer and the line-id matching. Both take a
// trimmed chunk and give NaN for text that holds no number.
double parseRealChunk(std::string_view chunk);
// The integer before any trailing characters, or NaN.
Value parseIntegerChunk(std::string_view chunk);
}  // namespace detail

// Where lines end: GDF2 data lines end at LF (a CR before it stays in the line); text tables
// written on any platform end at LF, CR or CR LF.
enum class LineBreaks { Lf, AnyBreak };

// The longest line a text reader of the import takes: one without line ends (a binary or a
// damaged file) must fail with a message, not take all memory.
inline constexpr std::size_t kMaxTextLineBytes = 64u * 1024 * 1024;

// "line N is longer than 64 MiB", for the readers' messages.
std::string lineTooLongText(std::uint64_t lineNumber);

// Calls handle(std::string_view) for each line of the stream without its break (the last line
// may lack one); stops and returns false as soon as handle does. A line longer than
// kMaxTextLineBytes throws std::runtime_error with lineTooLongText. Large blocks and memchr keep
// line splitting far below the cost of number conversion.
template <class Handler>
bool visitStreamLines(std::istream& stream, Handler&& handle, LineBreaks breaks = LineBreaks::Lf)
{
    std::streambuf* buffer = stream.rdbuf();
    if (buffer == nullptr)
        return true;
    const bool anyBreak = breaks == LineBreaks::AnyBreak;
    std::vector<char> block(1 << 20);
    std::string carry;
    bool skipLf = false;  // the previous block ended in CR: an LF opening this one belongs to it
    std::uint64_t lineNumber = 1;
    for (;;) {
        const std::streamsize got = buffer->sgetn(block.data(), static_cast<std::streamsize>(block.size()));
        if (got <= 0)
            break;
        const char* p = block.data();
        const char* end = p + got;
        if (skipLf && *p == '\n')
            ++p;
        skipLf = false;
        // Next CR of the block, found once per stretch so an LF-only file pays one extra scan.
        const char* nextCr = anyBreak ? static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)))
                                      : nullptr;
        while (p < end) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (anyBreak) {
                if (nextCr != nullptr && nextCr < p)
                    nextCr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
                if (nextCr != nullptr && (newline == nullptr || nextCr < newline))
                    newline = nextCr;
            }
            if (newline == nullptr) {
                if (carry.size() + std::size_t(end - p) > kMaxTextLineBytes)
                    throw std::runtime_error(lineTooLongText(lineNumber));
                carry.append(p, end);
                break;
            }
            if (carry.size() + std::size_t(newline - p) > kMaxTextLineBytes)
                throw std::runtime_error(lineTooLongText(lineNumber));
            ++lineNumber;
            bool goOn;
            if (carry.empty()) {
                goOn = handle(std::string_view(p, static_cast<std::size_t>(newline - p)));
            } else {
                carry.append(p, newline);
                goOn = handle(std::string_view(carry));
                carry.clear();
            }
            if (!goOn)
                return false;
            p = newline + 1;
            if (*newline == '\r') {
                if (p < end && *p == '\n')
                    ++p;
                else if (p == end)
                    skipLf = true;
            }
        }
    }
    return carry.empty() || handle(std::string_view(carry));
}

}  // namespace gdf2
