// Playbook trust: which changes of a playbook folder end its trust, and which paths name the
// same trusted folder.

#include "processing/external/PlaybookTrust.h"

#include "RunFolderFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace processing::external;

namespace {

// run.sh, a hidden file and another in a subfolder, and a link to a file outside.
void writePlaybook(const QString& root, const QString& playbook)
{
    runfixture::writeBytes(playbook + "/run.sh", "#!/bin/sh\necho run\n");
    runfixture::writeBytes(playbook + "/sub/.hidden", "ab");
    runfixture::writeBytes(playbook + "/sub/c", "cd");
    runfixture::writeBytes(root + "/shared.txt", "shared\n");
    QFile::link(root + "/shared.txt", playbook + "/linked.txt");
}

class PlaybookTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_playbook = m_dir.filePath("library/inv");
        writePlaybook(m_dir.path(), m_playbook);
    }

    void TearDown() override { writeTrustedPlaybooks({}); }

    QTemporaryDir m_dir;
    QString m_playbook;
};

TEST_F(PlaybookTrust, OnlyChangesToWhatACopyReadsEndTheTrust)
{
    struct Case {
        const char* change;
        std::function<void(const QString& playbook, const QString& root)> apply;
        bool keepsTrust;
    };
    const Case cases[] = {
        {"touch without a change",
         [](const QString& p, const QString&) {
             QThread::msleep(10);
             runfixture::writeBytes(p + "/run.sh", "#!/bin/sh\necho run\n");
         },
         true},
        {"one byte", [](const QString& p, const QString&) { runfixture::writeBytes(p + "/run.sh", "#!/bin/sh\necho rum\n"); },
         false},
        {"a rename", [](const QString& p, const QString&) { QFile::rename(p + "/sub/c", p + "/sub/d"); }, false},
        {"a letter-case change", [](const QString& p, const QString&) { QFile::rename(p + "/sub/c", p + "/sub/C"); },
         false},
        {"a linked file's content",
         [](const QString&, const QString& root) { runfixture::writeBytes(root + "/shared.txt", "changed\n"); }, false},
        {"a byte moved from one file's content into the next file's name",
         [](const QString& p, const QString&) {
             runfixture::writeBytes(p + "/sub/.hidden", "a");
             QFile::rename(p + "/sub/c", p + "/sub/bc");
         },
         false},
        {"a file added", [](const QString& p, const QString&) { runfixture::writeBytes(p + "/new", ""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        QTemporaryDir root;
        const QString playbook = root.filePath("pb");
        writePlaybook(root.path(), playbook);
        const QString before = playbookFingerprint(playbook);
        ASSERT_EQ(before.size(), 64);
        trustPlaybook(playbook, before);
        c.apply(playbook, root.path());
        QString stored;
        ASSERT_TRUE(trustedPlaybookFingerprint(playbook, &stored));
        EXPECT_EQ(stored == playbookFingerprint(playbook), c.keepsTrust);
    }
}

TEST_F(PlaybookTrust, AFolderThatCannotBeReadWhollyHasNoFingerprint)
{
    // An empty folder is the digest of no entries and can be trusted.
    QDir().mkpath(m_dir.filePath("empty"));
    EXPECT_EQ(playbookFingerprint(m_dir.filePath("empty")),
              QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(playbookFingerprint(m_dir.filePath("missing")), "");
    // A link whose target is gone cannot be read, so nothing about the folder is vouched for.
    QFile::link(m_dir.filePath("gone.txt"), m_playbook + "/broken.txt");
    EXPECT_EQ(playbookFingerprint(m_playbook), "");
    trustPlaybook(m_playbook, playbookFingerprint(m_playbook));
    EXPECT_FALSE(trustedPlaybookFingerprint(m_playbook, nullptr));

    // A named pipe is no file to read: no fingerprint, and no wait for a writer.
    const QString piped = m_dir.filePath("piped");
    writePlaybook(m_dir.path(), piped);
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped + "/sub/pipe").constData(), 0600), 0);
    EXPECT_EQ(playbookFingerprint(piped), "");
}

TEST_F(PlaybookTrust, TheKeyIsTheExactCanonicalFolder)
{
    QFile::link(m_playbook, m_dir.filePath("alias"));
    trustPlaybook(m_playbook, playbookFingerprint(m_playbook));
    const QString fingerprint = playbookFingerprint(m_playbook);
    QString stored;
    EXPECT_TRUE(trustedPlaybookFingerprint(m_dir.filePath("alias"), &stored));
    EXPECT_EQ(stored, fingerprint);
    EXPECT_TRUE(trustedPlaybookFingerprint(m_dir.filePath("library/../library/inv/"), nullptr));
    // Folders whose names differ in letter case are different folders here.
    runfixture::writeBytes(m_dir.filePath("library/INV/run.sh"), "#!/bin/sh\necho run\n");
    EXPECT_FALSE(trustedPlaybookFingerprint(m_dir.filePath("library/INV"), nullptr));
    EXPECT_EQ(playbookTrustKey(m_dir.filePath("library/missing/../x")), QDir::cleanPath(m_dir.filePath("library/x")));

    forgetTrustedPlaybook(m_dir.filePath("alias"));
    EXPECT_FALSE(trustedPlaybookFingerprint(m_playbook, nullptr));
    // A damaged store reads as empty and is replaced by the next change.
    writeTrustedPlaybooks(QJsonObject{{playbookTrustKey(m_playbook), 5}});
    EXPECT_FALSE(trustedPlaybookFingerprint(m_playbook, nullptr));
}

}  // namespace
