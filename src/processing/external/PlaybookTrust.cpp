/*
 * Computes SHA-256 digests over sets of files and keeps, in the application settings, the
 * fingerprint accepted for each playbook folder. The digests build up in layers: one function
 * hashes a file's content, the next joins the per-file results in a fixed order, and both the
 * folder fingerprint and the run digest rest on that. An empty string stands for failure and must
 * not be compared as if it were a digest. Lookup only returns what was stored; comparing it with
 * the folder's present fingerprint is left to the caller.
 */
#include "PlaybookTrust.h"
#include "core/Paths.h"

#include "settings/SettingsIO.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace processing::external {

namespace {

// One setting holds the whole store: a compact JSON object kept as a string, with
// playbookTrustKey() paths as names and fingerprints as values.
const QString kTrustKey = QStringLiteral("externalApplication/trustedPlaybooks");

// The length in front keeps neighbouring fields apart: without it "ab", "c" and "a", "bc" would
// feed the same bytes. It is 8 bytes, big-endian on any processor, so "ab" goes in as seven zero
// bytes, 02, 61, 62.
void addLengthPrefixed(QCryptographicHash& hash, const QByteArray& bytes)
{
    const quint64 size = qToBigEndian(quint64(bytes.size()));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
    hash.addData(bytes);
}

}  // namespace

bool sha256OfDevice(QIODevice& device, QByteArray* digest)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return false;
    // Reading 1 MiB at a time keeps memory use level for large files. `digest` is written only
    // after the last step succeeds.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.constData(), size_t(got)) != 1)
            return false;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), out, &length) != 1)
        return false;
    *digest = QByteArray(reinterpret_cast<const char*>(out), int(length));
    return true;
}

QString hashFolderFiles(const QString& folder, const QStringList& relativePaths)
{
    struct FileDigest {
        bool ok = false;
        qint64 size = 0;
        QByteArray digest;
    };
    const QDir root(folder);
    // The files are hashed on all cores; their entries are then joined in the order given.
    const QList<FileDigest> digests =
        QtConcurrent::blockingMapped(relativePaths, [&root](const QString& relative) {
            FileDigest result;
            // Only regular files are read: opening a pipe would wait for a writer for ever.
            QFile file(root.filePath(relative));
            if (!core::checkRegularFile(file.fileName(), nullptr) || !file.open(QIODevice::ReadOnly))
                return result;
            if (!sha256OfDevice(file, &result.digest) || file.error() != QFileDevice::NoError)
                return result;
            result.ok = true;
            result.size = file.size();
            return result;
        });
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < relativePaths.size(); ++i) {
        const FileDigest& file = digests.at(i);
        // One unreadable file voids the whole digest. An empty list is no failure: it yields the
        // hash of no data, which is not an empty string.
        if (!file.ok)
            return {};
        addLengthPrefixed(hash, relativePaths.at(i).toUtf8());
        addLengthPrefixed(hash, QByteArray::number(file.size));
        addLengthPrefixed(hash, file.digest);
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString playbookFingerprint(const QString& playbookFolder)
{
    const QFileInfo info(playbookFolder);
    if (!info.isDir())
        return {};
    const QDir root(info.absoluteFilePath());
    QStringList files;
    // Links to files are listed (and read through), links to folders are not descended into;
    // System lists broken links too, so that they make the fingerprint empty.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.append(root.relativeFilePath(it.filePath()));
    }
    // The order of a directory listing is not fixed, and the joined hash depends on order, so the
    // paths are sorted first.
    std::sort(files.begin(), files.end());
    return hashFolderFiles(root.path(), files);
}

QString playbookTrustKey(const QString& playbookFolder)
{
    const QFileInfo info(playbookFolder);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty when the folder does not exist. While it exists, routes to it
    // through links share one key.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QJsonObject readTrustedPlaybooks()
{
    settings::SettingsIO io;
    // A missing or malformed value parses to an empty object, which reads as no playbook trusted.
    return QJsonDocument::fromJson(io.value(settings::Scope::Application, kTrustKey).toString().toUtf8()).object();
}

void writeTrustedPlaybooks(const QJsonObject& store)
{
    settings::SettingsIO io;
    io.setValue(settings::Scope::Application, kTrustKey,
                QString::fromUtf8(QJsonDocument(store).toJson(QJsonDocument::Compact)));
    io.flush();
}

bool trustedPlaybookFingerprint(const QString& playbookFolder, QString* fingerprint)
{
    const QString stored = readTrustedPlaybooks().value(playbookTrustKey(playbookFolder)).toString();
    if (fingerprint)
        *fingerprint = stored;
    return !stored.isEmpty();
}

void trustPlaybook(const QString& playbookFolder, const QString& fingerprint)
{
    // An empty fingerprint means the folder could not be hashed, and trustedPlaybookFingerprint()
    // reads an empty value as not trusted.
    if (fingerprint.isEmpty())
        return;
    QJsonObject store = readTrustedPlaybooks();
    store.insert(playbookTrustKey(playbookFolder), fingerprint);
    writeTrustedPlaybooks(store);
}

void forgetTrustedPlaybook(const QString& playbookFolder)
{
    QJsonObject store = readTrustedPlaybooks();
    store.remove(playbookTrustKey(playbookFolder));
    writeTrustedPlaybooks(store);
}

}  // namespace processing::external

namespace processing::external {

QString runPackageDigest(const QString& runFolder, const QJsonObject& job)
{
    QStringList targets;
    for (const QJsonValue& value : job.value(QLatin1String("files")).toArray())
        targets.append(value.toObject().value(QLatin1String("target")).toString());
    const QString files = hashFolderFiles(runFolder, targets);
    if (files.isEmpty())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // QJsonObject keeps its keys sorted, so equal Jobs give equal bytes whatever order their
    // fields were set in.
    addLengthPrefixed(hash, QJsonDocument(job).toJson(QJsonDocument::Compact));
    addLengthPrefixed(hash, files.toLatin1());
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace processing::external
