/*
 * Tests secret storage at three levels: one file per secret, a store that prefers a keyring and
 * falls back to such files, and the real keyring backend. The fallback tests put a fake keyring
 * under the store and share its state with the fixture, so a test can cut the keyring off midway,
 * look at what it holds and count the calls made to it. Whether a secret lies in a file is checked
 * through a second file store on the same folder. The test of the real keyring skips itself when
 * no usable service answers.
 */
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The owner, group and other bits (the "user" bits only repeat the owner's for us).
constexpr int kOwnerGroupOther = 0x7077;

TEST(FileSecretStore, RoundTripKeepsTheSecretOwnerOnly)
{
    QTemporaryDir temp;
    // The folder does not exist yet: the read below must report no value, and the first write has
    // to create it.
    const QString folder = temp.filePath(QStringLiteral("secrets"));
    platform::FileSecretStore store(folder);
    EXPECT_FALSE(store.read(QStringLiteral("cursorBridge/authTokens")).has_value());

    ASSERT_TRUE(store.write(QStringLiteral("cursorBridge/authTokens"), QStringLiteral("alpha;beta")));
    EXPECT_EQ(store.read(QStringLiteral("cursorBridge/authTokens")), QStringLiteral("alpha;beta"));
    const QFileInfo file(store.filePathFor(QStringLiteral("cursorBridge/authTokens")));
    // The key contains a slash; an equal parent folder shows that the slash did not turn into a
    // subfolder.
    EXPECT_EQ(file.absolutePath(), QDir(folder).absolutePath()) << "the key may not leave the folder";
    // The comparison is exact, so one extra bit for group or others fails it. A file of mode 0600
    // reports 0x6600 here, and the mask leaves 0x6000, the owner's read and write.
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
    // Slashes become underscores while the dots stay. Without a separator, ".." is just part of a
    // file name and cannot lead upwards.
    EXPECT_EQ(store.filePathFor(QStringLiteral("../../etc/passwd")), QStringLiteral("/tmp/s/.._.._etc_passwd.secret"));
}

TEST(FileSecretStore, AFileWhereTheFolderMustGoFailsCleanly)
{
    QTemporaryDir temp;
    const QString blocker = temp.filePath(QStringLiteral("secrets"));
    // An empty regular file takes the folder's path, so the folder cannot be made and the write
    // has to return false.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    platform::FileSecretStore store(blocker);
    EXPECT_FALSE(store.write(QStringLiteral("k"), QStringLiteral("v")));
}

// A keyring whose answers the test decides.
class FakeKeyring : public platform::KeyringBackend {
public:
    // Kept apart from the keyring because the store takes ownership of the keyring object; through
    // the shared pointer the test can still change and read the state.
    struct State {
        bool reachable = true;
        // Blocks writes only: reads and removals go on working, unlike with `reachable` set to
        // false.
        bool writesRefused = false;
        // Raised before any other check, so attempts that fail count too.
        int calls = 0;
        QHash<QString, QString> values;
    };
    explicit FakeKeyring(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    // `value` is written only when the result is Ok; on the other results the caller's string
    // stays as it was.
    Status read(const QString& key, QString* value) override
    {
        ++m_state->calls;
        if (!m_state->reachable)
            return Status::Unavailable;
        if (!m_state->values.contains(key))
            return Status::NotFound;
        *value = m_state->values.value(key);
        return Status::Ok;
    }
    Status write(const QString& key, const QString& value) override
    {
        ++m_state->calls;
        // A refused write gives the same status as an unreachable keyring, so the status alone
        // does not tell the store which of the two happened.
        if (!m_state->reachable || m_state->writesRefused)
            return Status::Unavailable;
        m_state->values.insert(key, value);
        return Status::Ok;
    }
    Status remove(const QString& key) override
    {
        ++m_state->calls;
        if (!m_state->reachable)
            return Status::Unavailable;
        // A key that is not held gives NotFound, which the store is expected to report as a
        // successful removal.
        return m_state->values.remove(key) ? Status::Ok : Status::NotFound;
    }

private:
    std::shared_ptr<State> m_state;
};

class KeyringSecretStoreTest : public testing::Test {
protected:
    // Each call wraps the same state in a new fake, so settings made before or after the store is
    // built take effect.
    platform::KeyringSecretStore makeStore() { return {std::make_unique<FakeKeyring>(keyring), folder()}; }
    QString folder() const { return temp.filePath(QStringLiteral("secrets")); }
    bool fileHolds(const QString& key) const
    {
        // Takes the path from a file store on the same folder, so the check follows the naming
        // rule of the files without repeating it.
        return QFileInfo::exists(platform::FileSecretStore(folder()).filePathFor(key));
    }

    QTemporaryDir temp;
    std::shared_ptr<FakeKeyring::State> keyring = std::make_shared<FakeKeyring::State>();
    const QString key = QStringLiteral("cursorBridge/authTokens");
};

TEST_F(KeyringSecretStoreTest, WithoutAKeyringTheFilesKeepTheSecretsAndTheKeyringIsAskedOnce)
{
    // Set before the first operation, because that is when the store settles on the keyring or the
    // files.
    keyring->reachable = false;
    platform::KeyringSecretStore store = makeStore();
    ASSERT_TRUE(store.write(key, QStringLiteral("alpha")));
    EXPECT_EQ(store.choice(), platform::KeyringSecretStore::Choice::Files);
    EXPECT_TRUE(fileHolds(key));
    EXPECT_EQ(store.read(key), QStringLiteral("alpha"));
    EXPECT_TRUE(store.remove(key));
    EXPECT_FALSE(store.read(key).has_value());
    // The write, two reads and a removal above add up to one call: the failed first attempt
    // settles the choice for this store.
    EXPECT_EQ(keyring->calls, 1) << "a missing keyring costs one attempt, not one per secret";
}

TEST_F(KeyringSecretStoreTest, AReachableKeyringHoldsTheSecretsAndTakesOverThoseKeptInFiles)
{
    // Kept in a file while no keyring answered: the first read moves it into the keyring.
    ASSERT_TRUE(platform::FileSecretStore(folder()).write(key, QStringLiteral("from file")));
    platform::KeyringSecretStore store = makeStore();
    // The keyring answers NotFound, so the value comes from the file; it is then stored in the
    // keyring and the file is deleted, as the checks below show.
    EXPECT_EQ(store.read(key), QStringLiteral("from file"));
    EXPECT_EQ(store.choice(), platform::KeyringSecretStore::Choice::Keyring);
    EXPECT_EQ(keyring->values.value(key), QStringLiteral("from file"));
    EXPECT_FALSE(fileHolds(key));

    ASSERT_TRUE(store.write(key, QStringLiteral("beta")));
    EXPECT_EQ(keyring->values.value(key), QStringLiteral("beta"));
    EXPECT_FALSE(fileHolds(key)) << "no clear copy beside the keyring";
    EXPECT_EQ(store.read(key), QStringLiteral("beta"));
    EXPECT_TRUE(store.remove(key));
    EXPECT_FALSE(keyring->values.contains(key));
    EXPECT_FALSE(store.read(key).has_value());
    EXPECT_TRUE(store.remove(key)) << "removing nothing is fine";
}

TEST_F(KeyringSecretStoreTest, AKeyringThatStopsAnsweringLosesNoSecret)
{
    platform::KeyringSecretStore store = makeStore();
    // This write succeeds, so the store has settled on the keyring before the trouble starts.
    ASSERT_TRUE(store.write(key, QStringLiteral("old")));

    // The keyring refuses a write (a locked keyring the user would not open): the file keeps it.
    const QString other = QStringLiteral("xyzTiles/password");
    keyring->writesRefused = true;
    ASSERT_TRUE(store.write(other, QStringLiteral("kept")));
    EXPECT_TRUE(fileHolds(other));
    EXPECT_EQ(store.read(other), QStringLiteral("kept"));
    // One refused write does not turn the store over to files for good; only the refused secret
    // lives there.
    EXPECT_EQ(store.choice(), platform::KeyringSecretStore::Choice::Keyring);
    // A new value while the keyring refuses wins over the older one the keyring still holds,
    // and the keyring is not asked to store again.
    const int calls = keyring->calls;
    ASSERT_TRUE(store.write(key, QStringLiteral("new")));
    EXPECT_EQ(keyring->calls, calls);
    // The keyring still holds "old" under this key, so a read that trusted it first would bring
    // the outdated value back.
    EXPECT_EQ(store.read(key), QStringLiteral("new"));

    // Gone altogether: reads fall back to the files, and a removal that may have left the secret
    // in the keyring says so.
    keyring->reachable = false;
    EXPECT_EQ(store.read(other), QStringLiteral("kept"));
    EXPECT_FALSE(store.remove(key));
    // This secret did not reach the keyring, yet the removal still reports false, because the
    // keyring cannot be asked.
    EXPECT_FALSE(store.remove(other));
    // The file copy is deleted even though the removal as a whole reports failure.
    EXPECT_FALSE(fileHolds(other));
}

TEST(SecretStoreChoice, TestsNeverReachTheDesktopKeyring)
{
    ASSERT_TRUE(QStandardPaths::isTestModeEnabled());
    // The cast gives null for any other kind of store, so the check fails if the shared instance
    // is built on a keyring.
    EXPECT_NE(dynamic_cast<platform::FileSecretStore*>(&platform::SecretStore::instance()), nullptr);
}

// The real keyring road: a Secret Service of its own on a private session bus (ctest starts
// one with gnome-keyring); skipped where none can be started.
TEST(SecretServiceKeyring, SecretsRoundTripThroughTheKeyringAndLeaveNoFile)
{
    if (qEnvironmentVariable("TESSARON_TEST_PRIVATE_BUS") != QLatin1String("1"))
        GTEST_SKIP() << "needs a private session bus with a Secret Service";
    platform::QtKeychainBackend backend;
    const QString key = QStringLiteral("test/secretServiceRoundTrip");
    QString value;
    // Doubles as a probe: Unavailable means that no service is there and the test is skipped,
    // while a running one must not know the key yet.
    const platform::KeyringBackend::Status first = backend.read(key, &value);
    if (first == platform::KeyringBackend::Status::Unavailable)
        GTEST_SKIP() << "no Secret Service answered on the private bus";
    EXPECT_EQ(first, platform::KeyringBackend::Status::NotFound);
    // A service can answer reads and still have no open keyring to store in, so a trial write
    // decides whether the rest can run.
    if (backend.write(key, QStringLiteral("probe")) != platform::KeyringBackend::Status::Ok)
        GTEST_SKIP() << "the Secret Service has no unlocked keyring to store in";
    // Takes the trial value away again, so what is found later can only come from the store under
    // test.
    ASSERT_EQ(backend.remove(key), platform::KeyringBackend::Status::Ok);

    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("secrets"));
    platform::KeyringSecretStore store(std::make_unique<platform::QtKeychainBackend>(), folder);
    // The character beyond ASCII would show a lossy text conversion on the way into the keyring or
    // back.
    ASSERT_TRUE(store.write(key, QStringLiteral("s3cret \u00e9")));
    EXPECT_EQ(store.choice(), platform::KeyringSecretStore::Choice::Keyring);
    // The folder itself must be absent, which is stricter than finding no file for this key.
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing written in clear";
    // Reads through a separate backend object, which shows that the secret is in the keyring and
    // not just remembered by the store.
    EXPECT_EQ(backend.read(key, &value), platform::KeyringBackend::Status::Ok);
    EXPECT_EQ(value, QStringLiteral("s3cret \u00e9"));
    EXPECT_EQ(store.read(key), QStringLiteral("s3cret \u00e9"));
    EXPECT_TRUE(store.remove(key));
    EXPECT_EQ(backend.read(key, &value), platform::KeyringBackend::Status::NotFound);
}

}  // namespace
