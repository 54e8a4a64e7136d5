#include "import/ArchiveSink.h"

#include "core/Paths.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/Manifest.h"

#include <QDir>
#include <QFile>

namespace qirdata {

namespace fs = std::filesystem;

ArchiveSink::ArchiveSink(const QString& folder, core::archive::Manifest manifest, Mode mode)
    : m_folder(folder), m_mode(mode), m_writer(std::make_unique<core::archive::ArchiveWriter>(core::toFsPath(folder)))
{
    if (m_mode == Mode::Replacement) {
        // The blobs of the index being replaced; an unreadable index names none, so nothing
        // of an unknown project is ever removed.
        std::error_code ec;
        const core::archive::Manifest previous =
            core::archive::loadManifest(folderPath() / core::archive::kManifestFileName, ec);
        if (!ec) {
            for (const core::archive::ManifestLine& line : previous.lines) {
                if (core::archive::isBareBlobFilename(line.blobFilename))
                    m_previousBlobs.insert(QString::fromStdString(line.blobFilename));
            }
        }
        m_writer->saveManifestAfterEachLine = false;
    }
    m_writer->setManifest(std::move(manifest));
}

ArchiveSink::~ArchiveSink()
{
    if (!m_finished)
        abandon();
}

fs::path ArchiveSink::folderPath() const
{
    return m_writer->folder();
}

const core::archive::Manifest& ArchiveSink::manifest() const
{
    return m_writer->manifest();
}

bool ArchiveSink::prepare(std::error_code& ec)
{
    if (m_mode == Mode::InPlace)
        return m_writer->saveManifest(ec);
    return m_writer->lock(ec);
}

bool ArchiveSink::writeLine(const core::archive::LinePayload& payload, std::error_code& ec)
{
    if (!m_writer->writeLine(payload, ec))
        return false;
    if (m_mode == Mode::Replacement) {
        if (const core::archive::ManifestLine* entry = core::archive::findLine(m_writer->manifest(), payload.lineId))
            m_writtenBlobs.insert(QString::fromStdString(entry->blobFilename));
    }
    return true;
}

bool ArchiveSink::finish(std::error_code& ec)
{
    if (!m_writer->saveManifest(ec))
        return false;
    m_finished = true;
    if (m_mode == Mode::Replacement) {
        QSet<QString> kept;
        for (const core::archive::ManifestLine& line : m_writer->manifest().lines)
            kept.insert(QString::fromStdString(line.blobFilename));
        const QDir dir(m_folder);
        for (const QString& name : std::as_const(m_previousBlobs)) {
            if (!kept.contains(name))
                QFile::remove(dir.filePath(name));
        }
    }
    return true;
}

void ArchiveSink::abandon()
{
    if (m_mode != Mode::Replacement)
        return;
    const QDir dir(m_folder);
    for (const QString& name : std::as_const(m_writtenBlobs)) {
        if (!m_previousBlobs.contains(name))
            QFile::remove(dir.filePath(name));
    }
    m_writtenBlobs.clear();
    m_finished = true;
}

}  // namespace qirdata
