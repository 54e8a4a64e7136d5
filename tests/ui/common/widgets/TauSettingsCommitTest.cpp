/*
 * Checks that committing tau fit settings saves them to the project, adds one line to the
 * project's history and reports failures through a warning hook. The fixture makes a fresh
 * temporary project folder current in the settings singleton, so the save and load calls take no
 * path. Warnings collect in a global list that the tests compare with the expected title and text.
 * The failure tests put folders where files must go.
 */
#include "ui/common/widgets/TauSettingsCommit.h"

#include "settings/AppSettings.h"
#include "settings/SettingsLocation.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Warning {
    QString title;
    QString text;
};
// recordWarning is a free function with no access to the fixture, so the list is global; SetUp
// empties it before each test.
QList<Warning> g_warnings;

void recordWarning(QWidget*, const QString& title, const QString& text) { g_warnings.append({title, text}); }

class TauCommitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body.
        ASSERT_TRUE(temp.isValid());
        QDir().mkpath(project());
        settings::AppSettings& store = settings::AppSettings::instance();
        store.setProjectFolder(project());
        store.save();
        QSettings app(settings::applicationSettingsFilePath(), QSettings::IniFormat);
        app.clear();
        app.sync();
        g_warnings.clear();
        ui::setTauWarningHookForTests(&recordWarning);
    }
    void TearDown() override
    {
        // The hook and the project folder outlive the fixture, so both are reset here, before the
        // temp member deletes the folder.
        ui::setTauWarningHookForTests(nullptr);
        settings::AppSettings::instance().io().setProjectFolder(QString());
    }
    QString project() const { return temp.filePath(QStringLiteral("project")); }
    QString historyText() const
    {
        // A log that cannot be opened reads as an empty string, which lets a test use isEmpty() to
        // show that no history was written.
        QFile f(QDir(project()).filePath("project.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir temp;
};

ui::TauFitOptions v37Options()
{
    ui::TauFitOptions o;
    o.method = 3;
    o.stopAtRise = true;
    o.minPoints = 3;
    o.v37TolerancePercent = 5.0;
    return o;
}

TEST_F(TauCommitTest, CommitWritesAHistoryLineAndAnUnchangedCommitWritesNothing)
{
    ASSERT_TRUE(ui::saveTauSettings({{3, 10}}, v37Options(), {{"Z", true}}, nullptr));
    const QString history = historyText();
    EXPECT_TRUE(history.contains("Tau Ranges: Ranges=CH03-CH10; method=V37; components=Z=on; positive only=0; "
                                 "adaptive noise=0; stop at rise=1; min points=3; V37 tolerance=5"))
        << history.toStdString();
    EXPECT_EQ(ui::loadTauFitOptions().method, 3);

    const QString ini = settings::projectSettingsFilePath(project());
    // The lambda closes the file again before the second commit touches it.
    const QByteArray before = [&] { QFile f(ini); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // Only the case of the component key differs from the first commit ("z" against "Z"), and that
    // must still count as unchanged.
    EXPECT_TRUE(ui::saveTauSettings({{3, 10}}, v37Options(), {{"z", true}}, nullptr));
    EXPECT_EQ(historyText(), history);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(g_warnings.isEmpty());
}

TEST_F(TauCommitTest, UnwritableProjectSettingsFailWithTheirMessage)
{
    // A folder where the settings file must go makes the flush fail.
    ASSERT_TRUE(QDir().mkpath(settings::projectSettingsFilePath(project())));
    EXPECT_FALSE(ui::saveTauSettings({{3, 10}}, v37Options(), {}, nullptr));
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_EQ(g_warnings[0].title, "Tau Ranges");
    EXPECT_EQ(g_warnings[0].text, "Unable to save project settings.");
    EXPECT_TRUE(historyText().isEmpty());
    QDir(settings::projectSettingsFilePath(project())).removeRecursively();
}

TEST_F(TauCommitTest, FailedHistoryAppendWarnsButTheSettingsStaySaved)
{
    // A folder where the history lock must go makes the append fail.
    ASSERT_TRUE(QDir().mkpath(QDir(project()).filePath("project.log.lock")));
    ASSERT_TRUE(QDir().mkpath(QDir(project()).filePath("project.log")));
    // The return value speaks for the settings alone: a lost history line gives a warning, not a
    // failure.
    EXPECT_TRUE(ui::saveTauSettings({{2, 9}}, v37Options(), {}, nullptr));
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_EQ(g_warnings[0].title, "Project history");
    EXPECT_FALSE(g_warnings[0].text.isEmpty());
    const QList<ui::TauChannelRange> expected{{2, 9}};
    EXPECT_EQ(ui::loadTauRanges(), expected);
}

}  // namespace
