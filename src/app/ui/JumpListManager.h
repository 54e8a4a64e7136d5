#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QCoreApplication;
class QThreadPool;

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
    // The same, with the loading and every later change done on a thread of its own, in order:
    // the folders' existence checks and the settings file never hold the caller (a window), even
    // on a share that does not answer. The opened folder (if any) then goes to the head of the
    // list. The work runs in the "app.startup.recentFolders" perf scope.
    static JumpListManager* installInBackground(const JumpListConfig& config, const QString& openedFolder);
    // Waits for the work queued so far (before the process ends).
    static void finishBackgroundWork();
    // Null before install.
    static JumpListManager* instance();
    // The explicit application identifier the last install declared (empty before).
    static QString applicationUserModelId();

    // Puts an existing folder at the head of the list, saves and republishes (queued when the
    // manager works in the background).
    void addRecentFolder(const QString& folder);
    void publish();

    const JumpListConfig& config() const { return m_config; }
    QStringList recentFolders() const;

private:
    explicit JumpListManager(const JumpListConfig& config);
    void load();
    void save() const;
    void addRecentFolderNow(const QString& folder);

    JumpListConfig m_config;
    QStringList m_recentFolders;  // guarded by the manager's mutex
    std::unique_ptr<QThreadPool> m_background;
};
