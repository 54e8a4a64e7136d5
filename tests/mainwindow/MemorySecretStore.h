/*
 * Keeps secrets in an in-memory hash and registers itself as the secret store while it exists;
 * tests can preset or inspect the public hash directly.
 */
#pragma once

#include "platform/SecretStore.h"

#include <QHash>

namespace shelltest {

// Installed for its lifetime in place of the user's secret store.
class MemorySecretStore : public platform::SecretStore {
public:
    MemorySecretStore() { setInstance(this); }
    ~MemorySecretStore() override { setInstance(nullptr); }
    std::optional<QString> read(const QString& key) const override
    {
        // Tells a missing key from one stored with an empty string.
        if (!values.contains(key))
            return std::nullopt;
        return values.value(key);
    }
    bool write(const QString& key, const QString& value) override
    {
        values.insert(key, value);
        return true;
    }
    bool remove(const QString& key) override
    {
        values.remove(key);
        return true;
    }
    QHash<QString, QString> values;
};

}  // namespace shelltest
