#include "import/ArchiveSink.h"

#include "core/Paths.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveReplacement.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/Manifest.h"
#include "core/archive/StagedBlobWriter.h"

#include <utility>
#include <vector>

namespace qirdata {

namespace fs = std::filesystem;

ArchiveSink::ArchiveSink(const QString& folder, core::archive::Manifest manifest, Mode mode)
    : m_folder(folder), m_mode(mode)
{
    if (m_mode == Mode::Replacement)
        m_replacement = std::make_unique<core::archive::ArchiveReplacement>(core::toFsPath(folder), std::move(manifest));
    else {
        m_writer = std::make_unique<core::archive::ArchiveWriter>(core::toFsPath(folder));
        m_writer->setManifest(std::move(manifest));
    }
}

ArchiveSink::~ArchiveSink()
{
    if (!m_finished)
        abandon();
}

fs::path ArchiveSink::blobFolderPath() const
{
    return m_replacement ? m_replacement->blobFolder() : m_writer->folder();
}

fs::path ArchiveSink::blobFolderOf(const std::string& lineId) const
{
    return m_replacement ? m_replacement->folderOfLine(lineId) : m_writer->folder();
}

const core::archive::Manifest& ArchiveSink::manifest() const
{
    return m_replacement ? std::as_const(*m_replacement).manifest() : std::as_const(*m_writer).manifest();
}

bool ArchiveSink::lock(std::error_code& ec)
{
    return m_replacement ? m_replacement->begin(ec) : m_writer->lock(ec);
}

void ArchiveSink::setManifest(core::archive::Manifest manifest)
{
    if (m_replacement) {
        // The lines of the index being replaced stay as they are unless the run writes them.
        std::vector<core::archive::ManifestLine> kept = std::move(manifest.lines);
        manifest.lines.clear();
        m_replacement->manifest() = std::move(manifest);
        for (const core::archive::ManifestLine& line : kept)
            m_replacement->keepEntry(line);
    } else {
        m_writer->setManifest(std::move(manifest));
    }
}

bool ArchiveSink::prepare(std::error_code& ec)
{
    if (m_replacement)
        return m_replacement->begin(ec);
    return m_writer->saveManifest(ec);
}

bool ArchiveSink::writeSerialized(const QByteArray& blob, const core::archive::LineSummary& summary,
                                  const QString& lineKey, std::error_code& ec)
{
    m_lineKeys[summary.lineId] = lineKey;
    return m_replacement ? m_replacement->writeSerialized(blob, summary, ec)
                         : core::archive::detail::writeSerializedLine(*m_writer, blob, summary, ec);
}

bool ArchiveSink::finish(std::error_code& ec)
{
    const bool ok = m_replacement ? m_replacement->commit(ec) : m_writer->saveManifest(ec);
    if (ok)
        m_finished = true;
    return ok;
}

void ArchiveSink::abandon()
{
    if (m_replacement)
        m_replacement->abandon();
    m_finished = true;
}

void ArchiveSink::writeInBackground()
{
    // A few lines' worth: the writer waits for no file's sync, only for the disk to take what it
    // has written, and a slow disk then holds the caller rather than the run's memory.
    constexpr std::int64_t kMaxQueuedBytes = 32 * 1024 * 1024;
    if (m_replacement) {
        m_replacement->writeInBackground(kMaxQueuedBytes);
    } else if (!m_background) {
        m_background = std::make_unique<core::archive::StagedBlobWriter>(kMaxQueuedBytes);
        m_writer->setDeferredBlobWrites(m_background.get());
    }
}

bool ArchiveSink::writeFailed() const
{
    return m_replacement ? m_replacement->writeFailed() : m_background && m_background->failed();
}

QString ArchiveSink::waitForWrites()
{
    std::string lineId;
    std::error_code ec;
    if (m_replacement) {
        if (m_replacement->waitForWrites(lineId, ec))
            return QString();
    } else {
        core::archive::StagedBlobWriter::Failure failure;
        if (!m_background || m_background->wait(&failure))
            return QString();
        lineId = failure.lineId;
        ec = failure.ec;
    }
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
