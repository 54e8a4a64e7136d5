/*
 * Stands in for the platform's secret store in tests, with a plain map as its only storage.
 */
#pragma once

#include "platform/SecretStore.h"

#include <QMap>

namespace tiletest {

// An in-memory secret store installed for the lifetime of the object.
class FakeSecretStore : public platform::SecretStore {
public:
    FakeSecretStore() { platform::SecretStore::setInstance(this); }
    // Leaves no instance installed instead of restoring an earlier one, so keep a single store
    // alive at a time.
    ~FakeSecretStore() override { platform::SecretStore::setInstance(nullptr); }

    std::optional<QString> read(const QString& key) const override
    {
        const auto it = values.constFind(key);
        // A key stored with an empty value still reads as present.
        return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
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

    QMap<QString, QString> values;
};

}  // namespace tiletest
