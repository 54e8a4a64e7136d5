/*
 * Helpers shared by the import tests, covering the way from source file to stored archive. Tests
 * write a source with writeFile, pass its path to overwriteRequest, run the import themselves, and
 * read the result back through archiveManifest and archivedLine. The functions keep no state
 * between calls and are inline, so several test sources can include them.
 */
#pragma once

#include "core/Paths.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/Manifest.h"
#include "import/ImportMapping.h"
#include "import/ImportRequest.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace importtest {

// Narrows each value to float, so expected numbers carry the same rounding as float data: 0.1 as a
// double differs from float(0.1), and an exact comparison would fail.
inline std::vector<float> floats(std::initializer_list<double> values)
{
    std::vector<float> out;
    for (double v : values)
        out.push_back(float(v));
    return out;
}

// Element-wise, NaN equal to NaN.
inline ::testing::AssertionResult sameValues(const std::vector<float>& actual, const std::vector<float>& expected)
{
    // Must come before the loop, which indexes both vectors by the length of the first.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.size() << " != " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // NaN never equals itself, hence the separate test. Everything else is compared exactly,
        // with no tolerance.
        const bool equal = (std::isnan(actual[i]) && std::isnan(expected[i])) || actual[i] == expected[i];
        if (!equal)
            return ::testing::AssertionFailure() << "[" << i << "] " << actual[i] << " != " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

// Returns the full path, or an empty string when the file cannot be opened. An existing file of
// that name is replaced. The file goes away with the temporary folder, so dir must outlive every
// use of the path.
inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    return path;
}

// Writes a file, creating its folders.
inline void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

// The station numbers of a stored line, in order.
inline std::vector<double> stationValues(const core::archive::LinePayload& line)
{
    std::vector<double> values;
    for (const auto& s : line.stations)
        values.push_back(s.station);
    return values;
}

// A file that cannot be opened and an empty file both give an empty array.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The column stays -1 unless the caller passes one, as in overwriteRequest, which identifies its
// columns by field name alone.
inline core::archive::ColumnMapping mapping(core::archive::ImportRole role, const QString& field, int column = -1)
{
    core::archive::ColumnMapping m;
    m.role = role;
    m.fieldName = field;
    m.column = column;
    return m;
}

// The manifest of an archive folder; empty when it cannot be read.
inline core::archive::Manifest archiveManifest(const QString& folder)
{
    std::error_code ec;
    return core::archive::loadManifest(core::toFsPath(folder) / core::archive::kManifestFileName, ec);
}

// One line of an archive folder as stored; no value when it cannot be read.
inline std::optional<core::archive::LinePayload> archivedLine(const QString& folder, const std::string& id)
{
    // The manifest is loaded afresh on each call, so a test that imports into the same folder
    // twice reads the lines of the later run.
    const core::archive::ArchiveReader reader(core::toFsPath(folder), archiveManifest(folder));
    std::error_code ec;
    return reader.readLineBlob(id, ec);
}

// A text import of Line/Station/East/North columns that replaces whatever the folder holds.
inline qirdata::ArchiveImportRequest overwriteRequest(const QString& source, const QString& output)
{
    // The field names must match the header of the test's source, "Line,Station,East,North".
    // Callers may change the returned request, for example its target mode, before running it.
    qirdata::ArchiveImportRequest r;
    r.sourcePath = source;
    r.outputDirectory = output;
    r.targetMode = qirdata::ImportTargetMode::Overwrite;
    r.columnMappings = {mapping(core::archive::ImportRole::LineId, "Line"),
                        mapping(core::archive::ImportRole::Station, "Station"),
                        mapping(core::archive::ImportRole::Easting, "East"),
                        mapping(core::archive::ImportRole::Northing, "North")};
    return r;
}

// Files the import tests read, under the test data folder.
inline QString fixture(const char* name)
{
    // The folder macro has to expand to a string literal, because it is joined to the subfolder at
    // compile time.
    return QStringLiteral(TESSARON_IMPORT_TEST_DATA "/gdf2/") + QLatin1String(name);
}

inline QString dataFile(const QString& name)
{
    return QStringLiteral(TESSARON_IMPORT_TEST_DATA "/driver/") + name;
}

inline const QString kData = QStringLiteral(TESSARON_IMPORT_TEST_DATA);

}  // namespace importtest
