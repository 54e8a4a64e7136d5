#pragma once

#include "settings/AppSettings.h"
#include "settings/SettingsLocation.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace testsupport {

// A fixture giving the process-wide settings store a fresh project folder and an empty
// application scope; openProject switches to another folder of the same temporary tree.
class ProjectSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        openProject(QStringLiteral("project"));
        QSettings app(settings::applicationSettingsFilePath(), QSettings::IniFormat);
        app.clear();
        app.sync();
    }
    void TearDown() override
    {
        settings::AppSettings::instance().save();
        settings::AppSettings::instance().io().setProjectFolder(QString());
    }
    // Saves what is staged for the current project, then makes <temp>/<name> the project.
    void openProject(const QString& name)
    {
        projectFolder = temp.filePath(name);
        settings::AppSettings::instance().setProjectFolder(projectFolder);
    }
    static settings::SettingsIO& io() { return settings::AppSettings::instance().io(); }
    static QVariant projectValue(const QString& key) { return io().value(settings::Scope::Project, key); }
    static void setProjectValue(const QString& key, const QVariant& value)
    {
        io().setValue(settings::Scope::Project, key, value);
    }

    QTemporaryDir temp;
    QString projectFolder;
};

}  // namespace testsupport
