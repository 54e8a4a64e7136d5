#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace platform {

// The one place secrets live (bridge tokens, tile-server passwords): never in the settings INI
// files, logs or child environments. GUI thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QString> read(const QString& key) const = 0;
    virtual bool write(const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& key) = 0;

    // The process-wide store unless a test installed its own (null restores it): the user's
    // keyring with the file store where no keyring answers; only the file store under the
    // standard-paths test mode, so tests never reach the desktop's keyring.
    static SecretStore& instance();
    static void setInstance(SecretStore* store);
};

// One 0600 file per key in a 0700 folder; written through a temporary file and a rename.
class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(const QString& folder);
    static QString defaultFolder();

    std::optional<QString> read(const QString& key) const override;
    bool write(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;
    QString filePathFor(const QString& key) const;

private:
    QString m_folder;
};

// The user's keyring as the store sees it. Unavailable covers every way of not getting an
// answer (no session bus, no Secret Service, a locked keyring the user would not open).
class KeyringBackend {
public:
    enum class Status { Ok, NotFound, Unavailable };
    virtual ~KeyringBackend() = default;
    virtual Status read(const QString& key, QString* value) = 0;
    virtual Status write(const QString& key, const QString& value) = 0;
    virtual Status remove(const QString& key) = 0;
};

// The Secret Service through QtKeychain, under the service name "Vantrel/Tessaron". Each call
// waits for its answer from a thread of its own, without turning the caller's event loop; with
// no Secret Service on the session bus every call is Unavailable at once.
class QtKeychainBackend : public KeyringBackend {
public:
    Status read(const QString& key, QString* value) override;
    Status write(const QString& key, const QString& value) override;
    Status remove(const QString& key) override;

private:
    bool reachable();
    std::optional<bool> m_reachable;
};

// Keyring first, the file store where no keyring is reachable. The first call that gets no
// answer from the keyring settles on the file store for the rest of the process, so a missing
// keyring costs one attempt, not one per secret. Once the keyring has answered, a secret it
// cannot store is kept in the file store rather than lost (and the keyring is not asked to
// store again), and a secret found in the file store (kept there before a keyring was
// reachable) moves into the keyring.
class KeyringSecretStore : public SecretStore {
public:
    KeyringSecretStore(std::unique_ptr<KeyringBackend> keyring, const QString& fallbackFolder);
    ~KeyringSecretStore() override;

    std::optional<QString> read(const QString& key) const override;
    bool write(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;

    enum class Choice { Undecided, Keyring, Files };
    Choice choice() const { return m_choice; }

private:
    // Records what the keyring's answer says about reaching it; true when it answered.
    bool answered(KeyringBackend::Status status) const;
    bool storeInKeyring(const QString& key, const QString& value) const;

    std::unique_ptr<KeyringBackend> m_keyring;
    mutable FileSecretStore m_files;
    mutable Choice m_choice = Choice::Undecided;
    mutable bool m_keyringRefusesWrites = false;
};

}  // namespace platform
