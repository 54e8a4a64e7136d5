/*
 * Gives each test its own temporary folder, while the settings store is one object for the whole
 * process and has to be pointed at that folder before a test and away from it afterwards.
 */
#pragma once

#include "settings/AppSettings.h"
#include "settings/SettingsLocation.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace shelltest {

// A fresh project folder for the process-wide settings store and an empty application scope.
class ProjectStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        settings::AppSettings& s = store();
        s.setProjectFolder(projectFolder());
        s.save();
        QSettings app(settings::applicationSettingsFilePath(), QSettings::IniFormat);
        app.clear();
        app.sync();
        s.save();
    }

    void TearDown() override
    {
        // Save first, while the folder is still there: temp deletes it when the fixture is
        // destroyed, after TearDown.
        store().save();
        store().io().setProjectFolder(QString());
    }

    static settings::AppSettings& store() { return settings::AppSettings::instance(); }
    QString projectFolder() const { return temp.filePath(QStringLiteral("project")); }

    QTemporaryDir temp;
};

}  // namespace shelltest
