#pragma once

// The lines of a project handed over one at a time and in order, so that a command can work
// through a project larger than memory: from a loaded dataset, or read from the archive's line
// files a bounded number of lines ahead.

#include "core/Line.h"
#include "core/ArchiveRecords.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace core {
struct ProjectDataset;
}

namespace core::archive {

// What a command must know of every line before it changes the first one, told without
// decoding the line's stations where the line file records it.
struct LineHeading {
    QString id;
    QString name;
    QStringList channelNames;  // of all its stations' series: trimmed, non-empty, each once
};

// Adds the series names of all the line's stations, trimmed and non-empty, to `names`.
// `previous` holds the names of the station walked last (neighbouring stations nearly always
// carry the same series in the same order): keep it across the lines of one walk.
void addLineChannelNames(const core::Line& line, QSet<QString>& names, QList<QString>& previous);

class LineSequence {
public:
    // Returns false to stop the visit.
    using Visitor = std::function<bool(int index, std::shared_ptr<const core::Line> line)>;
    using HeadingVisitor = std::function<bool(int index, const LineHeading& heading)>;

    virtual ~LineSequence() = default;
    virtual int lineCount() const = 0;
    // As recorded, for progress; the visited line may hold another number.
    virtual qint64 stationCount(int index) const = 0;
    // Visits the lines of `indices` (each in range, in the order given); all lines when empty.
    // False when the visitor stopped, or with `error` set when a line could not be read.
    virtual bool visit(const std::vector<int>& indices, const Visitor& visitor, QString* error) const = 0;
    // Every line's heading, in order; failures as visit's.
    virtual bool visitHeadings(const HeadingVisitor& visitor, QString* error) const = 0;
};

// The lines of a loaded dataset, which must outlive the sequence.
class DatasetLineSequence final : public LineSequence {
public:
    explicit DatasetLineSequence(const core::ProjectDataset& dataset) : dataset_(dataset) {}
    int lineCount() const override;
    qint64 stationCount(int index) const override;
    bool visit(const std::vector<int>& indices, const Visitor& visitor, QString* error) const override;
    bool visitHeadings(const HeadingVisitor& visitor, QString* error) const override;

private:
    const core::ProjectDataset& dataset_;
};

// The lines of the index entries named by `lineIds`, in that order, decoded on worker threads
// at most a few lines ahead of the visitor. A line is read anew on every visit.
class ArchiveLineSequence final : public LineSequence {
public:
    ArchiveLineSequence(std::filesystem::path folder, const Manifest& manifest, const std::vector<std::string>& lineIds);
    int lineCount() const override { return int(entries_.size()); }
    qint64 stationCount(int index) const override;
    bool visit(const std::vector<int>& indices, const Visitor& visitor, QString* error) const override;
    // From the summary at the start of each line file (the names the writer recorded), so a
    // heading costs a few kilobytes of reading, not a decode.
    bool visitHeadings(const HeadingVisitor& visitor, QString* error) const override;

    // Lines decoded ahead of the one visited, at most; fewer when their files together pass
    // kBytesAhead. The memory bound is these lines plus the visitor's own.
    static int linesAhead();
    static constexpr std::uint64_t kBytesAhead = std::uint64_t(12) << 20;
    static constexpr std::uint64_t kUnrecordedBlobBytes = std::uint64_t(2) << 20;

private:
    std::filesystem::path folder_;
    std::vector<ManifestLine> entries_;
};

}  // namespace core::archive
