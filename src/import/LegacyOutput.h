#pragma once

// Plain CDI, TEM and channel timing files of every committed line, in "legacy" beside the
// archive, for programs that do not read archives. Problems are warnings, never failures.

#include "core/ArchiveRecords.h"

#include <QString>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace qirdata {

struct ImportSummary;

// A line id as a file base name: runs of other characters than letters, digits, "_" and "-"
// become one "_", without a leading "_"; "line" when nothing is left.
QString sanitizeLineIdForFileName(const QString& lineId);

class LegacyOutputWriter {
public:
    using Stations = std::vector<core::archive::StationPayload>;
    using TimesTable = std::vector<core::archive::TemTimesEntry>;

    // Creates the folder; when that fails the writer is disabled and says why in the summary.
    LegacyOutputWriter(std::filesystem::path folder, ImportSummary& summary, int cdiDataType, double cdiDataScalar);

    bool enabled() const { return m_enabled; }

    // The line's times table stands in for components that carry no times of their own.
    void writeLine(const QString& lineKey, const Stations& stations, const TimesTable& timesTable = {});
    bool writeCdiFile(const QString& path, const QString& lineName, const Stations& stations);
    bool writeTemFile(const QString& temPath, const QString& channelPath, const QString& lineName,
                      const Stations& stations, const TimesTable& timesTable = {});
    bool writeChannelTimingFile(const QString& path, const std::vector<double>& times);
    void addWarning(const QString& text);

private:
    std::filesystem::path m_folder;
    ImportSummary& m_summary;
    int m_cdiDataType = 2;
    double m_cdiDataScalar = 1.0;
    bool m_enabled = true;
    std::unordered_set<std::string> m_usedNames;
    std::string m_buffer;  // reused between files
};

}  // namespace qirdata
