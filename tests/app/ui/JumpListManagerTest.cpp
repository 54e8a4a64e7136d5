/*
 * Runs the recent-folder list against a settings store and a temporary folder tree. A fixture test
 * first writes the stored lists, then calls install(), which loads and tidies them, and then
 * compares the manager's list with what the store holds. The store, Qt's test mode, the
 * TESSARON_DISABLE_JUMP_LIST variable and the installed manager are shared by the process, so
 * SetUp() resets the first three before each test. The last test needs none of this and checks the
 * install-prefix test and the application id.
 */
#include "app/ui/JumpListManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kPathsKey = QStringLiteral("recent/paths");

// The recent list lives in the user's real settings location, so these tests switch Qt's test
// mode off; the test main already points every user folder at a private one.
class RecentFolders : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QStandardPaths::setTestModeEnabled(false);
        // A value of "1" inherited from the environment would switch the list off and empty the
        // results of these tests.
        qunsetenv("TESSARON_DISABLE_JUMP_LIST");
        // Clears the removed-folder lists as well as the recent paths, so nothing carries over
        // from the test before.
        store().clear();
        store().sync();
    }
    void TearDown() override
    {
        qunsetenv("TESSARON_DISABLE_JUMP_LIST");
        QStandardPaths::setTestModeEnabled(true);
    }

    static QSettings& store()
    {
        // One object for the whole process, built on first use in SetUp(), after test mode has
        // been switched off.
        static QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Tessaron"));
        return settings;
    }
    static QStringList stored()
    {
        // Takes in what was written to the settings outside this object before the value is read.
        store().sync();
        return store().value(kPathsKey).toStringList();
    }
    static void storeList(const QString& key, const QStringList& list)
    {
        store().setValue(key, list);
        store().sync();
    }
    static QString removedKey()
    {
        // The key contains the effective id, so a development copy keeps its own removed list,
        // here under "Vantrel.Tessaron.Dev".
        return QStringLiteral("recent/removedFolders/") + effectiveApplicationId(QStringLiteral("Vantrel.Tessaron"));
    }

    QString folder(const QString& name) const
    {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    QString file(const QString& name) const
    {
        // Opening for writing creates the empty file; it is closed when f goes out of scope.
        QFile f(root.filePath(name));
        f.open(QIODevice::WriteOnly);
        return f.fileName();
    }
    static JumpListManager* install()
    {
        // Tests call this repeatedly in one process, so each call has to read the switch and the
        // stored list afresh.
        return JumpListManager::install(QCoreApplication::instance(), tessaronJumpListConfig());
    }

    QTemporaryDir root;
};

TEST_F(RecentFolders, LoadKeepsTwelveAndSavesThemBack)
{
    QStringList fifteen;
    // The folders must exist, or loading would prune them before the limit is reached. Of p0 to
    // p14 the first twelve stay, p0 to p11.
    for (int i = 0; i < 15; ++i)
        fifteen << folder(QStringLiteral("p%1").arg(i));
    storeList(kPathsKey, fifteen);

    JumpListManager* manager = install();
    ASSERT_EQ(manager, JumpListManager::instance());
    EXPECT_EQ(manager->recentFolders(), fifteen.mid(0, 12));
    // Nothing was added, so loading by itself writes the shortened list back.
    EXPECT_EQ(stored(), fifteen.mid(0, 12));
}

TEST_F(RecentFolders, LoadPrunesWhatIsGoneAndRepeatsAndCleansTheRest)
{
    const QString a = folder(QStringLiteral("a"));
    const QString b = folder(QStringLiteral("b"));
    const QString gone = folder(QStringLiteral("gone"));
    QDir(gone).removeRecursively();
    // Only two of the five entries survive: "gone" no longer exists, "a/./" cleans to a repeat of
    // a, and the blank text is dropped. "b/sub/.." becomes b although sub was never created, so
    // the path must be cleaned before its existence is checked.
    storeList(kPathsKey, {a, gone, a + QStringLiteral("/./"), QStringLiteral("  "), b + QStringLiteral("/sub/..")});

    EXPECT_EQ(install()->recentFolders(), QStringList({a, b}));
    EXPECT_EQ(stored(), QStringList({a, b}));
}

TEST_F(RecentFolders, AddingMovesAFolderToTheHeadOnce)
{
    const QString a = folder(QStringLiteral("a"));
    const QString b = folder(QStringLiteral("b"));
    const QString c = folder(QStringLiteral("c"));
    storeList(kPathsKey, {a, b, c});
    JumpListManager* manager = install();

    // Blanks and the trailing slash are removed first; the result matches the third entry, which
    // moves to the head while a and b keep their order.
    manager->addRecentFolder(QStringLiteral(" ") + c + QStringLiteral("/ "));
    EXPECT_EQ(manager->recentFolders(), QStringList({c, a, b}));
    EXPECT_EQ(stored(), QStringList({c, a, b}));

    // Fourteen new folders on top of three make seventeen, so the oldest fall off the end and the
    // last one added, n13, is at the head.
    for (int i = 0; i < 14; ++i)
        manager->addRecentFolder(folder(QStringLiteral("n%1").arg(i)));
    EXPECT_EQ(manager->recentFolders().size(), JumpListManager::kMaxRecentFolders);
    EXPECT_EQ(manager->recentFolders().first(), root.filePath(QStringLiteral("n13")));
}

TEST_F(RecentFolders, FilesAndMissingFoldersChangeNothing)
{
    const QString a = folder(QStringLiteral("a"));
    storeList(kPathsKey, {a});
    JumpListManager* manager = install();

    // A regular file, a missing folder, a null string and blanks are each ignored, in memory and
    // in the store.
    for (const QString& path : {file(QStringLiteral("line100.tem")), root.filePath(QStringLiteral("missing")),
                                QString(), QStringLiteral("   ")}) {
        SCOPED_TRACE(path.toStdString());
        manager->addRecentFolder(path);
        EXPECT_EQ(manager->recentFolders(), QStringList({a}));
        EXPECT_EQ(stored(), QStringList({a}));
    }
}

TEST_F(RecentFolders, LetterCaseVariantsAreTwoFolders)
{
    // Needs a file system that tells letter case apart; otherwise both names would be one folder.
    const QString upper = folder(QStringLiteral("Proj"));
    const QString lower = folder(QStringLiteral("proj"));
    storeList(kPathsKey, {upper, lower});
    JumpListManager* manager = install();
    EXPECT_EQ(manager->recentFolders(), QStringList({upper, lower}));

    manager->addRecentFolder(lower);
    EXPECT_EQ(manager->recentFolders(), QStringList({lower, upper}));
    EXPECT_EQ(stored(), QStringList({lower, upper}));
}

TEST_F(RecentFolders, AddingAFolderTakesItOutOfTheRemovedList)
{
    const QString proj = folder(QStringLiteral("Proj"));
    const QString other = folder(QStringLiteral("other"));
    const QString variant = root.filePath(QStringLiteral("proj"));
    // The entry with the trailing slash must match proj once cleaned. The variant differs only in
    // case and was never created, yet it has to stay in the removed list.
    storeList(removedKey(), {proj + QStringLiteral("/"), variant, other});
    JumpListManager* manager = install();

    manager->addRecentFolder(proj);
    store().sync();
    EXPECT_EQ(store().value(removedKey()).toStringList(), QStringList({variant, other}));
    EXPECT_EQ(manager->recentFolders(), QStringList({proj}));
}

TEST_F(RecentFolders, SwitchedOffNothingIsReadOrWritten)
{
    const QString a = folder(QStringLiteral("a"));
    const QString b = folder(QStringLiteral("b"));
    const QString gone = root.filePath(QStringLiteral("gone"));
    // A load would prune the missing folder, so finding it still stored shows that no tidied list
    // was written back.
    const QStringList before{a, gone};

    for (const bool testMode : {false, true}) {
        SCOPED_TRACE(testMode ? "test mode" : "TESSARON_DISABLE_JUMP_LIST=1");
        storeList(kPathsKey, before);
        storeList(removedKey(), {b});
        if (testMode) {
            // Leaves test mode as the only switch in the second round.
            qunsetenv("TESSARON_DISABLE_JUMP_LIST");
            QStandardPaths::setTestModeEnabled(true);
        } else {
            qputenv("TESSARON_DISABLE_JUMP_LIST", "1");
        }
        JumpListManager* manager = install();
        manager->addRecentFolder(b);
        EXPECT_TRUE(manager->recentFolders().isEmpty());
        // The application id is set even while the list is off.
        EXPECT_EQ(JumpListManager::applicationUserModelId(), effectiveApplicationId(QStringLiteral("Vantrel.Tessaron")));

        // Test mode goes off before the store is read here and before the next round writes to it.
        QStandardPaths::setTestModeEnabled(false);
        EXPECT_EQ(stored(), before);
        // Adding b with the list on would have taken it out of the removed list.
        EXPECT_EQ(store().value(removedKey()).toStringList(), QStringList({b}));
    }
}

TEST_F(RecentFolders, OtherValuesOfTheSwitchKeepTheListOn)
{
    const QString a = folder(QStringLiteral("a"));
    storeList(kPathsKey, {a});
    for (const char* value : {"0", "true", "2", ""}) {
        SCOPED_TRACE(value);
        qputenv("TESSARON_DISABLE_JUMP_LIST", value);
        // Of the values tried in these tests only "1" switches the list off; "0", "true" and "2"
        // leave it on.
        EXPECT_EQ(install()->recentFolders(), QStringList({a}));
    }
}

TEST(JumpListIdentity, DevelopmentCopiesGetTheirOwnIdentifier)
{
    struct Case {
        const char* executableDir;
        const char* prefix;
        bool installed;
    };
    // Paths are cleaned and then compared by whole folder names with letter case: "/usr/localbin"
    // begins with the text "/usr/local" but is not inside it. The prefix folder itself counts as
    // installed, and an empty path on either side does not.
    const Case cases[] = {
        {"/usr/local/bin", "/usr/local", true},
        {"/usr/local/bin/", "/usr/local/", true},
        {"/usr/local", "/usr/local", true},
        {"/usr/bin", "/usr", true},
        {"/opt/tessaron/../tessaron/bin", "/opt/tessaron", true},
        {"/usr/localbin", "/usr/local", false},
        {"/Usr/local/bin", "/usr/local", false},
        {"/home/user/tessaron/build/bin", "/usr/local", false},
        {"", "/usr/local", false},
        {"/usr/local/bin", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.executableDir << " under " << c.prefix);
        EXPECT_EQ(isUnderInstallPrefix(QString::fromUtf8(c.executableDir), QString::fromUtf8(c.prefix)), c.installed);
    }
    // The tests run from the build tree, outside the install prefix.
    EXPECT_EQ(effectiveApplicationId(QStringLiteral("Vantrel.Tessaron")), QStringLiteral("Vantrel.Tessaron.Dev"));
    // A second id shows that the suffix is added to whatever id is passed in.
    EXPECT_EQ(effectiveApplicationId(QStringLiteral("Vantrel.Fenwright")), QStringLiteral("Vantrel.Fenwright.Dev"));
}

}  // namespace
