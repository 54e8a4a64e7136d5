/*
 * Appends log lines to one file, opened lazily by the first write and then kept open. Each write
 * gets the file through ensureOpen, builds one line, rolls over first if that line would pass the
 * cap, and flushes once a second has gone by since the last flush. A failed open is remembered in
 * m_failed, so later writes return at once without another try.
 */
#include "web/BridgeLog.h"
#include "platform/SafeWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace web {

namespace {

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateFolder = kPrivateFile | QFileDevice::ExeOwner;

// Creates the missing folders of the path, each private to the user.
bool makePrivatePath(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    // A root folder is its own parent, which ends the recursion.
    if (parent != folder && !makePrivatePath(parent))
        return false;
    // mkdir also fails when the folder has appeared since the first check, so a folder that exists
    // by now still counts as success.
    return QDir().mkdir(folder, kPrivateFolder) || QFileInfo(folder).isDir();
}

}  // namespace

BridgeLog::BridgeLog(const QString& path, qint64 capBytes) : m_cap(capBytes)
{
    const QString trimmed = path.trimmed();
    if (!trimmed.isEmpty())
        m_path = QFileInfo(trimmed).absoluteFilePath();
}

BridgeLog::~BridgeLog()
{
    flush();
}

bool BridgeLog::ensureOpen()
{
    if (m_file)
        return true;
    if (m_failed || m_path.isEmpty())
        return false;
    if (!makePrivatePath(QFileInfo(m_path).absolutePath())) {
        m_failed = true;
        return false;
    }
    auto file = std::make_unique<QFile>();
    if (!platform::openAppendFile(*file, m_path, nullptr, QIODevice::Text, 0600)) {
        m_failed = true;
        return false;
    }
    // A file left by an older build may be readable by others.
    file->setPermissions(kPrivateFile);
    m_file = std::move(file);
    m_sinceFlush.start();
    return true;
}

void BridgeLog::rollOver()
{
    m_file->close();
    m_file.reset();
    const QString older = m_path + QStringLiteral(".1");
    // QFile::rename does not overwrite, so the older file has to go first.
    QFile::remove(older);
    QFile::rename(m_path, older);
    ensureOpen();
}

void BridgeLog::write(const QString& level, const QString& event, const QString& details)
{
    if (!ensureOpen())
        return;
    const QString trimmedLevel = level.trimmed().toUpper();
    const QString trimmedEvent = event.trimmed();
    QString line = QStringLiteral("%1 [%2] event=%3")
                       .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs),
                            trimmedLevel.isEmpty() ? QStringLiteral("INFO") : trimmedLevel,
                            trimmedEvent.isEmpty() ? QStringLiteral("unknown") : trimmedEvent);
    if (const QString text = details.trimmed(); !text.isEmpty())
        line += u' ' + text;
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    // With a cap of 100, a 20-byte line at position 90 rolls over, since 110 is above 100. At
    // position 0 even a line longer than the cap is written, as an empty file gains nothing from
    // rolling.
    if (m_file->pos() > 0 && m_file->pos() + bytes.size() > m_cap) {
        rollOver();
        // The reopen inside rollOver can fail and leaves m_file null.
        if (!m_file)
            return;
    }
    m_file->write(bytes);
    if (m_sinceFlush.elapsed() >= 1000)
        flush();
}

void BridgeLog::flush()
{
    if (!m_file)
        return;
    m_file->flush();
    m_sinceFlush.start();
}

}  // namespace web
