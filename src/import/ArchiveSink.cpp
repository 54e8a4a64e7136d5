#include "import/ArchiveSink.h"

#include "core/Paths.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveReplacement.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/Manifest.h"

#include <utility>
#include <vector>

namespace qirdata {

namespace fs = std::filesystem;

ArchiveSink::ArchiveSink(const QString& folder, core::archive::Manifest manifest)
    : m_folder(folder),
      m_replacement(std::make_unique<core::archive::ArchiveReplacement>(core::toFsPath(folder), core::archive::Manifest{}))
{
    setManifest(std::move(manifest));
}

ArchiveSink::~ArchiveSink()
{
    if (!m_finished)
        abandon();
}

fs::path ArchiveSink::blobFolderOf(const std::string& lineId) const
{
    return m_replacement->folderOfLine(lineId);
}

const core::archive::Manifest& ArchiveSink::manifest() const
{
    return std::as_const(*m_replacement).manifest();
}

bool ArchiveSink::lock(std::error_code& ec)
{
    return m_replacement->lock(ec);
}

void ArchiveSink::setManifest(core::archive::Manifest manifest)
{
    // The lines of the index being replaced stay as they are unless the run writes them.
    std::vector<core::archive::ManifestLine> kept = std::move(manifest.lines);
    manifest.lines.clear();
    m_replacement->manifest() = std::move(manifest);
    for (const core::archive::ManifestLine& line : kept)
        m_replacement->keepEntry(line);
}

bool ArchiveSink::prepare(std::error_code& ec)
{
    return m_replacement->begin(ec);
}

bool ArchiveSink::writeSerialized(const QByteArray& blob, const core::archive::LineSummary& summary,
                                  const QString& lineKey, std::error_code& ec)
{
    m_lineKeys[summary.lineId] = lineKey;
    return m_replacement->writeSerialized(blob, summary, ec);
}

bool ArchiveSink::finish(std::error_code& ec)
{
    const bool ok = m_replacement->commit(ec);
    if (ok)
        m_finished = true;
    return ok;
}

void ArchiveSink::abandon()
{
    m_replacement->abandon();
    m_finished = true;
}

void ArchiveSink::writeInBackground()
{
    // A few lines' worth: the writer waits for no file's sync, only for the disk to take what it
    // has written, and a slow disk then holds the caller rather than the run's memory.
    constexpr std::int64_t kMaxQueuedBytes = 32 * 1024 * 1024;
    m_replacement->writeInBackground(kMaxQueuedBytes);
}

bool ArchiveSink::writeFailed() const
{
    return m_replacement->writeFailed();
}

QString ArchiveSink::waitForWrites()
{
    std::string lineId;
    std::error_code ec;
    if (m_replacement->waitForWrites(lineId, ec))
        return QString();
    const auto key = m_lineKeys.find(lineId);
    // The project is named, never the staging folder inside it.
    return lineWriteFailure(key != m_lineKeys.end() ? key->second : QString::fromStdString(lineId),
                            core::toFsPath(m_folder), ec);
}

QString lineWriteFailure(const QString& lineKey, const std::filesystem::path& folder, const std::error_code& ec)
{
    return QStringLiteral("Failed to write archive line %1: %2")
        .arg(lineKey, core::archive::archiveErrorText(folder, ec));
}

}  // namespace qirdata
