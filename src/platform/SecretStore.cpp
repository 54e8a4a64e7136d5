#include "platform/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include "platform/SafeWrite.h"
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
#include <type_traits>

namespace platform {

namespace {

const QString kKeychainService = QStringLiteral("Vantrel/Tessaron");

std::unique_ptr<SecretStore> makeDefaultStore()
{
    const QString folder = FileSecretStore::defaultFolder();
    if (QStandardPaths::isTestModeEnabled())
        return std::make_unique<FileSecretStore>(folder);
    return std::make_unique<KeyringSecretStore>(std::make_unique<QtKeychainBackend>(), folder);
}

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// The keyring's jobs run on a thread of their own: the caller waits without turning its event
// loop, so nothing else of the program runs in the middle of, say, the window's construction.
class KeychainThread {
public:
    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("Keychain"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~KeychainThread()
    {
        m_thread.quit();
        m_thread.wait();
    }

    // Starts the job made by makeJob on the keyring thread and waits for its answer, at most
    // kAnswerWait (long enough for an unlock prompt; a keyring that never answers counts as
    // unreachable). The outcome is shared, so a late answer finds it still there.
    KeyringBackend::Status run(std::function<QKeychain::Job*()> makeJob, QString* text)
    {
        auto promise = std::make_shared<std::promise<JobOutcome>>();
        std::future<JobOutcome> answer = promise->get_future();
        QMetaObject::invokeMethod(&m_context, [makeJob = std::move(makeJob), promise] {
            QKeychain::Job* job = makeJob();  // deletes itself once finished
            QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* done) {
                JobOutcome outcome;
                outcome.error = done->error();
                if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                    outcome.text = reading->textData();
                promise->set_value(outcome);
            });
            job->start();
        });
        if (answer.wait_for(kAnswerWait) != std::future_status::ready)
            return KeyringBackend::Status::Unavailable;
        const JobOutcome outcome = answer.get();
        switch (outcome.error) {
        case QKeychain::NoError:
            if (text)
                *text = outcome.text;
            return KeyringBackend::Status::Ok;
        case QKeychain::EntryNotFound:
            return KeyringBackend::Status::NotFound;
        default:
            return KeyringBackend::Status::Unavailable;
        }
    }

private:
    static constexpr std::chrono::seconds kAnswerWait{60};
    QThread m_thread;
    QObject m_context;
};

KeychainThread& keychainThread()
{
    static KeychainThread thread;
    return thread;
}

// One keyring job on the key: a read (answer filled), a write of value, or a removal.
template <typename Job>
KeyringBackend::Status runKeyJob(const QString& key, const QString& value, QString* answer)
{
    return keychainThread().run(
        [key, value] {
            auto* job = new Job(kKeychainService);
            job->setKey(key);
            if constexpr (std::is_same_v<Job, QKeychain::WritePasswordJob>)
                job->setTextData(value);
            return job;
        },
        answer);
}

// Whether a Secret Service is on the session bus or can be started there. Asked before any
// keyring job: without a bus, or with a bus but no Secret Service, the keyring library may wait
// a long time before it gives up.
bool secretServiceOnTheBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    const QDBusMessage running = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
            << name,
        QDBus::Block);
    if (running.type() == QDBusMessage::ReplyMessage && running.arguments().value(0).toBool())
        return true;
    const QDBusMessage activatable = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")),
        QDBus::Block);
    return activatable.type() == QDBusMessage::ReplyMessage
        && activatable.arguments().value(0).toStringList().contains(name);
}

SecretStore*& installedStore()
{
    static SecretStore* store = nullptr;
    return store;
}

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

}  // namespace

SecretStore& SecretStore::instance()
{
    if (SecretStore* store = installedStore())
        return *store;
    static const std::unique_ptr<SecretStore> store = makeDefaultStore();
    return *store;
}

void SecretStore::setInstance(SecretStore* store)
{
    installedStore() = store;
}

FileSecretStore::FileSecretStore(const QString& folder) : m_folder(folder) {}

QString FileSecretStore::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Vantrel/Tessaron/secrets"));
}

QString FileSecretStore::filePathFor(const QString& key) const
{
    // Keys are ours ("cursorBridge/authTokens"); anything else in a name becomes "_".
    QString name;
    for (const QChar c : key)
        name.append((c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'-' ? c : QChar(u'_'));
    return QDir(m_folder).filePath(name + QStringLiteral(".secret"));
}

std::optional<QString> FileSecretStore::read(const QString& key) const
{
    QFile file(filePathFor(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

bool FileSecretStore::write(const QString& key, const QString& value)
{
    if (!QDir().mkpath(m_folder) || !QFile::setPermissions(m_folder, kOwnerOnlyFolder))
        return false;
    SafeFile file(filePathFor(key));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file gets the mode before any byte of the secret reaches it.
    if (!file.setPermissions(kOwnerOnlyFile)) {
        file.cancelWriting();
        return false;
    }
    file.write(value.toUtf8());
    return file.commit();
}

bool FileSecretStore::remove(const QString& key)
{
    const QString path = filePathFor(key);
    return !QFile::exists(path) || QFile::remove(path);
}

bool QtKeychainBackend::reachable()
{
    if (!m_reachable)
        m_reachable = QCoreApplication::instance() && secretServiceOnTheBus();
    return *m_reachable;
}

KeyringBackend::Status QtKeychainBackend::read(const QString& key, QString* value)
{
    return reachable() ? runKeyJob<QKeychain::ReadPasswordJob>(key, {}, value) : Status::Unavailable;
}

KeyringBackend::Status QtKeychainBackend::write(const QString& key, const QString& value)
{
    return reachable() ? runKeyJob<QKeychain::WritePasswordJob>(key, value, nullptr) : Status::Unavailable;
}

KeyringBackend::Status QtKeychainBackend::remove(const QString& key)
{
    return reachable() ? runKeyJob<QKeychain::DeletePasswordJob>(key, {}, nullptr) : Status::Unavailable;
}

KeyringSecretStore::KeyringSecretStore(std::unique_ptr<KeyringBackend> keyring, const QString& fallbackFolder)
    : m_keyring(std::move(keyring)), m_files(fallbackFolder)
{
}

KeyringSecretStore::~KeyringSecretStore() = default;

bool KeyringSecretStore::answered(KeyringBackend::Status status) const
{
    if (status == KeyringBackend::Status::Unavailable) {
        if (m_choice == Choice::Undecided)
            m_choice = Choice::Files;
        return false;
    }
    m_choice = Choice::Keyring;
    return true;
}

std::optional<QString> KeyringSecretStore::read(const QString& key) const
{
    if (m_choice == Choice::Files)
        return m_files.read(key);
    // A copy in the files is the newest: kept before a keyring answered, or written while the
    // keyring refused. The keyring takes it over when it can.
    if (const std::optional<QString> kept = m_files.read(key)) {
        if (!m_keyringRefusesWrites && storeInKeyring(key, *kept))
            m_files.remove(key);
        return kept;
    }
    QString value;
    const KeyringBackend::Status status = m_keyring->read(key, &value);
    if (!answered(status) || status == KeyringBackend::Status::NotFound)
        return std::nullopt;
    return value;
}

bool KeyringSecretStore::write(const QString& key, const QString& value)
{
    if (m_choice == Choice::Files || m_keyringRefusesWrites)
        return m_files.write(key, value);
    if (storeInKeyring(key, value)) {
        // An older copy in the files must not outlive the secret it was.
        m_files.remove(key);
        return true;
    }
    return m_files.write(key, value);
}

bool KeyringSecretStore::storeInKeyring(const QString& key, const QString& value) const
{
    if (m_keyring->write(key, value) == KeyringBackend::Status::Ok) {
        m_choice = Choice::Keyring;
        return true;
    }
    // A keyring that cannot store (locked, no collection, gone) is not asked to store again.
    if (m_choice == Choice::Keyring)
        m_keyringRefusesWrites = true;
    else
        m_choice = Choice::Files;
    return false;
}

bool KeyringSecretStore::remove(const QString& key)
{
    if (m_choice == Choice::Files)
        return m_files.remove(key);
    const bool keyringAnsweredBefore = m_choice == Choice::Keyring;
    if (answered(m_keyring->remove(key)))
        return m_files.remove(key);
    const bool filesRemoved = m_files.remove(key);
    // A keyring that answered before may still hold the secret.
    return filesRemoved && !keyringAnsweredBefore;
}

}  // namespace platform
