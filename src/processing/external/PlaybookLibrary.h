#pragma once

// Libraries of Playbooks: the configured Library folders, the listing of their Playbooks, the
// scan of a Playbook folder into a playbook object and "playbook.json" itself.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace processing::external {

inline constexpr char kPlaybookFileName[] = "playbook.json";

struct PlaybookEntry {
    QString libraryPath;
    QString folder;
    QString libraryName;
    QString name;
    bool hasConfiguration = false;
};

QStringList configuredLibraries();
void setConfiguredLibraries(const QStringList& folders);
QList<PlaybookEntry> listPlaybooks(const QStringList& libraries, QStringList* errors = nullptr);
// "<library> / <playbook>", with the platform's path separator, as the lists show it.
QString playbookDisplayName(const PlaybookEntry& entry);

QList<PlaybookEntry> listConfiguredPlaybooks(QStringList* errors = nullptr);

int editorFontSize();
void setEditorFontSize(int size);

// Files above this size are listed without being read: never templates.
inline constexpr qint64 kPlaybookScanLimit = 4 * 1024 * 1024;

bool scanLibraryFolder(const QString& folder, QJsonObject* playbook, QString* error);
// Adds the placeholders of one file's text to `bindings`, by name.
bool scanPlaceholders(const QString& text, const QString& relativePath, QMap<QString, QJsonObject>& bindings,
                      QString* error);
int applySmartBindings(QJsonObject& playbook);

bool loadPlaybook(const QString& folder, QJsonObject* playbook, QString* error);
bool rescanPlaybook(const QString& folder, QJsonObject& playbook, QString* error);
bool savePlaybook(const QString& folder, QJsonObject& playbook, QString* error);

// The file of a Playbook named by a path from its configuration: a safe relative path that
// stays inside the Playbook folder without links.
bool resolvePlaybookFile(const QString& folder, const QString& relativePath, QString* absolutePath, QString* error);

}  // namespace processing::external
