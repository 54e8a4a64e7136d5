#pragma once

#include <QString>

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

    // The process-wide store: a FileSecretStore under the user's config folder unless a test
    // installed its own (null restores the default).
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

}  // namespace platform
