// One instance per user: the lock, the private socket and the requests handed over.

#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(SingleInstance, FirstClaimListensPrivatelyAndLaterStartsHandTheirRequestsOver)
{
    platform::SingleInstance first("Test.Instance");
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(first.isListening());
    const QString runtime = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).canonicalPath();
    EXPECT_TRUE(QFileInfo(first.socketPath()).canonicalFilePath().startsWith(runtime + "/")) << first.socketPath().toStdString();
    EXPECT_TRUE(QFileInfo(first.lockPath()).exists());
    // Neither the socket nor its folder lets another user in.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFileInfo(first.socketPath()).permissions() & others);
    EXPECT_FALSE(QFileInfo(QFileInfo(first.socketPath()).absolutePath()).permissions() & others);

    platform::SingleInstance second("Test.Instance");
    EXPECT_FALSE(second.claim());
    QSignalSpy received(&first, &platform::SingleInstance::requestReceived);
    ASSERT_TRUE(second.sendRequest(R"({"configureLibrary":false,"project":"/data/b"})", 1));
    ASSERT_TRUE(received.wait(2000));
    EXPECT_EQ(received.takeFirst().at(0).toByteArray(), QByteArray(R"({"configureLibrary":false,"project":"/data/b"})"));

    // A request above the limit is dropped unread; the next one still arrives.
    ASSERT_TRUE(second.sendRequest(QByteArray(platform::SingleInstance::kMaxRequestBytes + 1, 'x'), 1));
    ASSERT_TRUE(second.sendRequest("{}", 1));
    ASSERT_TRUE(received.wait(2000));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().at(0).toByteArray(), QByteArray("{}"));
}

TEST(SingleInstance, ALaterStartWithNobodyListeningGivesUp)
{
    platform::SingleInstance lone("Test.Nobody");
    EXPECT_FALSE(lone.sendRequest("{}", 2));
}

}  // namespace
