/*
 * Checks how the cursor bridge settings are put together from built-in defaults, application
 * settings, the secret store and environment variables, and how session and source ids are formed.
 * The fixture keeps secrets and environment in memory, and each load builds a new config from
 * their current state, so a test changes one source and loads again. Environment values win over
 * stored ones when they are usable.
 */
#include "MemorySecretStore.h"
#include "ProjectStore.h"

#include "mainwindow/CursorBridge.h"

#include <QHash>

using mainwindow::CursorBridgeConfig;

namespace {

class CursorBridgeConfigTest : public shelltest::ProjectStoreTest {
protected:
    CursorBridgeConfig load() const
    {
        // The lookup reads the env hash and not the process environment, so variables set on the
        // test machine cannot change a result. A name missing from the hash reads as a null
        // string, which stands for an unset variable.
        return mainwindow::loadCursorBridgeConfig(store(), [this](const char* name) { return env.value(name); });
    }
    void storeApp(const char* key, const QVariant& value)
    {
        store().io().setValue(settings::Scope::Application, QString::fromLatin1(key), value);
    }

    shelltest::MemorySecretStore secrets;
    QHash<QString, QString> env;
};

TEST_F(CursorBridgeConfigTest, DefaultsWithoutSettingsOrEnvironment)
{
    const CursorBridgeConfig config = load();
    EXPECT_EQ(config.address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(config.port, 17321);
    EXPECT_EQ(config.rateLimit, 20);
    EXPECT_EQ(config.maxMessageBytes, 16384);
    EXPECT_TRUE(config.authTokens.isEmpty());
    EXPECT_FALSE(config.debugLogging);
    EXPECT_TRUE(config.logFilePath.isEmpty());
}

TEST_F(CursorBridgeConfigTest, EnvironmentOverrides)
{
    struct Case {
        const char* name;
        const char* value;
        std::function<bool(const CursorBridgeConfig&)> check;
    };
    // Bad values are handled differently per setting. A port outside 0 to 65535, or one with
    // trailing text, is dropped for the default 17321, while 0 is a valid port. Message size is
    // pulled into 8192 to 32768, so 100 gives 8192 and 100000 gives 32768, and a rate limit of -3
    // is raised to 1.
    const std::vector<Case> cases = {
        {"TESSARON_CURSOR_BRIDGE_PORT", "0", [](const auto& c) { return c.port == 0; }},
        {"TESSARON_CURSOR_BRIDGE_PORT", "70000", [](const auto& c) { return c.port == 17321; }},
        {"TESSARON_CURSOR_BRIDGE_PORT", "-5", [](const auto& c) { return c.port == 17321; }},
        {"TESSARON_CURSOR_BRIDGE_PORT", "80x", [](const auto& c) { return c.port == 17321; }},
        {"TESSARON_CURSOR_BRIDGE_PORT", "18000", [](const auto& c) { return c.port == 18000; }},
        {"TESSARON_CURSOR_BRIDGE_MAX_MESSAGE_BYTES", "100", [](const auto& c) { return c.maxMessageBytes == 8192; }},
        {"TESSARON_CURSOR_BRIDGE_MAX_MESSAGE_BYTES", "100000", [](const auto& c) { return c.maxMessageBytes == 32768; }},
        {"TESSARON_CURSOR_BRIDGE_RATE_LIMIT", "-3", [](const auto& c) { return c.rateLimit == 1; }},
        {"TESSARON_CURSOR_BRIDGE_DEBUG", "off", [](const auto& c) { return !c.debugLogging; }},
        {"TESSARON_CURSOR_BRIDGE_DEBUG", "maybe", [](const auto& c) { return c.debugLogging; }},
        {"TESSARON_CURSOR_BRIDGE_LOG_FILE", "  /tmp/bridge.log ", [](const auto& c) { return c.logFilePath == "/tmp/bridge.log"; }},
        {"TESSARON_CURSOR_BRIDGE_TOKENS", " x ;; y ", [](const auto& c) { return c.authTokens == QStringList{"x", "y"}; }},
        {"TESSARON_CURSOR_BRIDGE_TOKENS", "   ", [](const auto& c) { return c.authTokens == QStringList{"a", "b"}; }},
    };
    // These stored values make the source of each result visible: "off" must beat the stored true,
    // and a tokens variable of blanks only must leave the stored a and b in force.
    storeApp("cursorBridge/debugLogging", true);
    secrets.values.insert(mainwindow::kCursorBridgeTokensKey, QStringLiteral("a;b"));
    for (const Case& c : cases) {
        // Each case runs with its own variable alone; one left from the case before could decide
        // the result.
        env.clear();
        env.insert(QString::fromLatin1(c.name), QString::fromLatin1(c.value));
        EXPECT_TRUE(c.check(load())) << c.name << "=" << c.value;
    }
}

TEST_F(CursorBridgeConfigTest, StoredValues)
{
    storeApp("cursorBridge/rateLimit", 0);
    storeApp("cursorBridge/logFilePath", "  /var/tmp/b.log ");
    storeApp("cursorBridge/port", 70000);
    CursorBridgeConfig config = load();
    EXPECT_EQ(config.rateLimit, 1);
    EXPECT_EQ(config.logFilePath, "/var/tmp/b.log");
    EXPECT_EQ(config.port, 17321) << "a port beyond 16 bits is ignored, not truncated to 4464";
    storeApp("cursorBridge/port", 0);
    EXPECT_EQ(load().port, 0) << "0 asks the system for a free port";
    // Unlike the environment, where "80x" falls back to 17321, stored text that is no number ends
    // up as port 0.
    storeApp("cursorBridge/port", "none");
    EXPECT_EQ(load().port, 0) << "a setting that holds no number reads as 0";
}

TEST_F(CursorBridgeConfigTest, TokensComeFromTheSecretStoreAndAPlainOldValueIsMoved)
{
    // The list is split at semicolons, each part is trimmed and blank parts are dropped, so four
    // pieces give two tokens.
    storeApp("cursorBridge/authTokens", " one ; ;two;  ");
    EXPECT_EQ(load().authTokens, (QStringList{"one", "two"})) << "a plain stored value is still read";
    ASSERT_TRUE(mainwindow::storeCursorBridgeTokens(store(), QStringLiteral("one;two")));
    EXPECT_FALSE(store().io().contains(settings::Scope::Application, QStringLiteral("cursorBridge/authTokens")));
    EXPECT_EQ(secrets.values.value(mainwindow::kCursorBridgeTokensKey), "one;two");
    EXPECT_EQ(load().authTokens, (QStringList{"one", "two"}));
    // The file is read back through a separate QSettings object, so pending changes have to be
    // saved first for the check to see what is on disk.
    store().save();
    QSettings ini(store().io().applicationFilePath(), QSettings::IniFormat);
    EXPECT_FALSE(ini.contains(QStringLiteral("cursorBridge/authTokens")));
    ASSERT_TRUE(mainwindow::storeCursorBridgeTokens(store(), QString()));
    EXPECT_TRUE(load().authTokens.isEmpty());
}

TEST(CursorBridgeIds, SessionIdsFromProjectFolders)
{
    // The id comes from the last folder name: its suffix is dropped, letters are lowered and runs
    // of other characters become one hyphen, with none left at the ends. A name with nothing left
    // becomes "default", a leading dot gets a "p" before it, and 300 letters are cut to 110.
    const struct {
        QString folder;
        QString id;
    } cases[] = {
        {"", "tessaron-default"},
        {"   ", "tessaron-default"},
        {"/data/Survey 2024 (Final).backup", "project-survey-2024-final"},
        {"/data/.hidden", "project-p.hidden"},
        {"/data/Ærø survey", "project-r-survey"},
        {"/data/---", "project-default"},
        {"/data/" + QString(300, u'A'), "project-" + QString(110, u'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mainwindow::defaultCursorBridgeSessionId(c.folder), c.id) << c.folder.toStdString();
}

TEST(CursorBridgeIds, SourceIdsAndSessionTokens)
{
    // The position in this list is the kind passed in. Kinds 0 and 9 share the plain "tessaron"
    // id, so an id does not always lead back to one kind.
    const QStringList ids = {"tessaron", "tessaron-profile", "tessaron-grid", "tessaron-section", "tessaron-plan",
                             "tessaron-decay", "tessaron-lineplot", "tessaron-linecontext", "tessaron-3d", "tessaron"};
    for (int kind = 0; kind < ids.size(); ++kind)
        EXPECT_EQ(mainwindow::cursorBridgeSourceId(kind), ids[kind]) << kind;
    const QString a = mainwindow::makeSessionToken();
    EXPECT_EQ(a.size(), 64);
    EXPECT_NE(a, mainwindow::makeSessionToken());
}

}  // namespace
