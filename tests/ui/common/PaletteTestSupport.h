/*
 * Gives the palette tests a way to collect Qt warnings and a fixture that keeps the process-wide
 * settings store apart between tests. The fixture moves the store to a temporary project and
 * clears the application settings before a test, then detaches the store before the temporary
 * folder is deleted.
 */
#pragma once

#include "settings/AppSettings.h"
#include "settings/SettingsLocation.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace palettetest {

// Collects Qt warnings while alive.
class WarningCatcher {
public:
    WarningCatcher()
    {
        // Set before the handler is installed, so that the handler has an object to write to from
        // its first call.
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningCatcher::handle);
    }
    ~WarningCatcher()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Other message types are dropped and nothing is passed on to the previous handler.
        if (s_current && type == QtWarningMsg)
            s_current->warnings.append(text);
    }
    // Qt takes a plain function as handler, so the object is reached through this static. Only one
    // catcher can be active at a time.
    inline static WarningCatcher* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// A fresh project folder and an empty application scope for the process-wide store.
class PaletteStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        settings::AppSettings& store = settings::AppSettings::instance();
        store.setProjectFolder(temp.filePath(QStringLiteral("project")));
        store.save();
        QSettings app(settings::applicationSettingsFilePath(), QSettings::IniFormat);
        app.clear();
        app.sync();
        store.save();
    }

    void TearDown() override
    {
        settings::AppSettings& store = settings::AppSettings::instance();
        store.save();
        // Runs while the folder still exists, as temp is destroyed after TearDown.
        store.io().setProjectFolder(QString());
    }

    QString projectFolder() const { return temp.filePath(QStringLiteral("project")); }

    // Writes a small file and returns its path.
    QString writeFile(const QString& relative, const QByteArray& content) const
    {
        const QString path = temp.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    QTemporaryDir temp;
};

}  // namespace palettetest
