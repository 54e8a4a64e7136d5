#include "datareaders/TemFields.h"

#include <cstring>

namespace qirdata {

std::string_view trimTemField(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTemWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isTemWhiteSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

void splitTemFields(std::string_view text, std::vector<std::string_view>& fields, std::size_t maxFields)
{
    fields.clear();
    if (text.empty() || maxFields == 0)
        return;
    const char* data = text.data();
    const std::size_t size = text.size();
    if (std::memchr(data, ',', size) != nullptr) {
        std::size_t start = 0;
        for (;;) {
            const void* hit = std::memchr(data + start, ',', size - start);
            const std::size_t stop = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : size;
            fields.push_back(trimTemField(text.substr(start, stop - start)));
            if (hit == nullptr || fields.size() >= maxFields)
                return;
            start = stop + 1;
        }
    }
    std::size_t i = 0;
    while (i < size) {
        while (i < size && isTemWhiteSpace(data[i]))
            ++i;
        if (i >= size)
            return;
        const std::size_t start = i;
        while (i < size && !isTemWhiteSpace(data[i]))
            ++i;
        fields.emplace_back(data + start, i - start);
        if (fields.size() >= maxFields)
            return;
    }
}

std::vector<std::string_view> splitTemFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    splitTemFields(text, fields);
    return fields;
}

}  // namespace qirdata
