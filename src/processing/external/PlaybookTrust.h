#pragma once

// Trust in a playbook folder: the user confirms a playbook once, and its Jobs then run without
// the question until any of its files changes.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class QIODevice;

namespace processing::external {

// SHA-256 over the folder's files (relative path, size and content digest of each, in path
// order); a linked file counts with the bytes a copy reads through the link. Empty when the
// folder is missing or any file cannot be read.
QString playbookFingerprint(const QString& playbookFolder);
// The folder's canonical path, else its absolute path.
QString playbookTrustKey(const QString& playbookFolder);
QJsonObject readTrustedPlaybooks();
void writeTrustedPlaybooks(const QJsonObject& store);
bool trustedPlaybookFingerprint(const QString& playbookFolder, QString* fingerprint);
void trustPlaybook(const QString& playbookFolder, const QString& fingerprint);
void forgetTrustedPlaybook(const QString& playbookFolder);

// SHA-256 of everything the device yields until its end; false on a read error. Hashed by
// OpenSSL, which uses the processor's SHA instructions (several times Qt's own hash).
bool sha256OfDevice(QIODevice& device, QByteArray* digest);

// Digest of named files of one folder, in the order given: each entry is its relative path,
// size and content digest, length-prefixed. Empty when a file cannot be read.
QString hashFolderFiles(const QString& folder, const QStringList& relativePaths);

}  // namespace processing::external

namespace processing::external {

// Digest of a prepared Job: its definition and the playbook files copied into the run folder.
// Empty when a copied file cannot be read.
QString runPackageDigest(const QString& runFolder, const QJsonObject& job);

}  // namespace processing::external
