#pragma once

#include "settings/AppSettings.h"
#include "settings/SettingsLocation.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace settingstest {

// Empties the process's private application file. All QSettings objects on one file share
// Qt's in-memory copy, so every store in the process sees the change at once.
inline void clearApplicationScope()
{
    QSettings app(settings::applicationSettingsFilePath(), QSettings::IniFormat);
    app.clear();
    app.sync();
}

// Each test starts from an empty application scope and a fresh project folder for the
// process-wide store, with nothing staged.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        settings::AppSettings& store = settings::AppSettings::instance();
        store.setProjectFolder(temp.filePath(QStringLiteral("project")));
        store.save();
        clearApplicationScope();
        store.save();
        ASSERT_FALSE(store.io().hasPendingChanges());
    }

    void TearDown() override
    {
        settings::AppSettings& store = settings::AppSettings::instance();
        store.save();
        store.io().setProjectFolder(QString());
    }

    QString projectFolder() const { return temp.filePath(QStringLiteral("project")); }
    QString path(const QString& name) const { return temp.filePath(name); }

    QTemporaryDir temp;
};

}  // namespace settingstest
