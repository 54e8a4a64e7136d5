#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The owner, group and other bits (the "user" bits only repeat the owner's for us).
constexpr int kOwnerGroupOther = 0x7077;

TEST(FileSecretStore, RoundTripKeepsTheSecretOwnerOnly)
{
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("secrets"));
    platform::FileSecretStore store(folder);
    EXPECT_FALSE(store.read(QStringLiteral("cursorBridge/authTokens")).has_value());

    ASSERT_TRUE(store.write(QStringLiteral("cursorBridge/authTokens"), QStringLiteral("alpha;beta")));
    EXPECT_EQ(store.read(QStringLiteral("cursorBridge/authTokens")), QStringLiteral("alpha;beta"));
    const QFileInfo file(store.filePathFor(QStringLiteral("cursorBridge/authTokens")));
    EXPECT_EQ(file.absolutePath(), QDir(folder).absolutePath()) << "the key may not leave the folder";
    EXPECT_EQ(file.permissions() & kOwnerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFileInfo(folder).permissions() & kOwnerGroupOther,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ASSERT_TRUE(store.write(QStringLiteral("cursorBridge/authTokens"), QStringLiteral("gamma")));
    EXPECT_EQ(store.read(QStringLiteral("cursorBridge/authTokens")), QStringLiteral("gamma"));
    EXPECT_TRUE(store.remove(QStringLiteral("cursorBridge/authTokens")));
    EXPECT_FALSE(store.read(QStringLiteral("cursorBridge/authTokens")).has_value());
    EXPECT_TRUE(store.remove(QStringLiteral("cursorBridge/authTokens"))) << "removing nothing is fine";
}

TEST(FileSecretStore, KeysCannotNameAPathOutsideTheFolder)
{
    platform::FileSecretStore store(QStringLiteral("/tmp/s"));
    EXPECT_EQ(store.filePathFor(QStringLiteral("../../etc/passwd")), QStringLiteral("/tmp/s/.._.._etc_passwd.secret"));
}

TEST(FileSecretStore, AFileWhereTheFolderMustGoFailsCleanly)
{
    QTemporaryDir temp;
    const QString blocker = temp.filePath(QStringLiteral("secrets"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    platform::FileSecretStore store(blocker);
    EXPECT_FALSE(store.write(QStringLiteral("k"), QStringLiteral("v")));
}

}  // namespace
