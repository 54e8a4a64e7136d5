#pragma once

#include "core/ArchiveRecords.h"

#include <initializer_list>
#include <string>

namespace testsupport {

// A manifest of bare lines with these identifiers, in this order.
inline core::archive::Manifest manifestOf(std::initializer_list<const char*> ids)
{
    core::archive::Manifest m;
    for (const char* id : ids) {
        core::archive::ManifestLine line;
        line.lineId = id;
        line.blobFilename = std::string(id) + ".qirline";
        m.lines.push_back(line);
    }
    return m;
}

}  // namespace testsupport
