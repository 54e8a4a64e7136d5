#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QCoreApplication;

// A fixed entry of the jump list: starts this program with the arguments.
struct JumpListTask {
    QString title;
    QString description;  // tooltip
    QString arguments;    // may be empty
};

// What a program publishes; the defaults are Tessaron's, without tasks.
struct JumpListConfig {
    QString applicationName = QStringLiteral("Tessaron");   // names the settings location
    QString applicationId = QStringLiteral("Vantrel.Tessaron");
    QString categoryTitle = QStringLiteral("Recent Folders");
    QList<JumpListTask> tasks;
};

// Tessaron's configuration: the defaults plus "New Project" and "Select Project".
JumpListConfig tessaronJumpListConfig();

// The identifier itself for an installed program, else the identifier followed by ".Dev", so a
// development copy never shares its removed-folders list with the installed one.
QString effectiveApplicationId(const QString& identifier);

// Whether a program in executableDir counts as installed under the given prefix (both cleaned,
// compared as folders, case-sensitively). Exposed for tests.
bool isUnderInstallPrefix(const QString& executableDir, const QString& installPrefix);

// The recent project folders of the jump list, kept in QSettings("Vantrel", <application name>),
// apart from the settings store. This desktop has no jump list, so publishing shows nothing.
// Nothing is read or written in QStandardPaths test mode or when TESSARON_DISABLE_JUMP_LIST is 1.
class JumpListManager {
public:
    static constexpr int kMaxRecentFolders = 12;

    // Creates the process-wide manager on the first call; every call reloads and republishes.
    static JumpListManager* install(QCoreApplication* app, const JumpListConfig& config);
    // Null before install.
    static JumpListManager* instance();
    // The explicit application identifier the last install declared (empty before).
    static QString applicationUserModelId();

    // Puts an existing folder at the head of the list, saves and republishes.
    void addRecentFolder(const QString& folder);
    void publish();

    const JumpListConfig& config() const { return m_config; }
    QStringList recentFolders() const { return m_recentFolders; }

private:
    explicit JumpListManager(const JumpListConfig& config);
    void load();
    void save() const;

    JumpListConfig m_config;
    QStringList m_recentFolders;
};
