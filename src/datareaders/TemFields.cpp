#include "datareaders/TemFields.h"

#include <cstring>

namespace qirdata {

void splitTemFields(std::string_view text, std::vector<std::string_view>& fields, std::size_t maxFields)
{
    fields.clear();
    if (text.empty() || maxFields == 0)
        return;
    const char* data = text.data();
    const std::size_t size = text.size();
    if (std::memchr(data, ',', size) != nullptr) {
        // Fields are short: a plain scan beats a library call per field.
        std::size_t start = 0;
        for (std::size_t i = 0; i <= size; ++i) {
            if (i < size && data[i] != ',')
                continue;
            fields.push_back(trimTemField(std::string_view(data + start, i - start)));
            if (fields.size() >= maxFields)
                return;
            start = i + 1;
        }
        return;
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
