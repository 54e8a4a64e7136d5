#pragma once

// The project archive in one include: records, manifest, blob format, reader, writer,
// Line <-> payload conversion and the whole-project operations.

#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveReader.h"
#include "core/ArchiveRecords.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/Limits.h"
#include "core/archive/LineConversion.h"
#include "core/archive/Manifest.h"
