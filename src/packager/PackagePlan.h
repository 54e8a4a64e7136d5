#pragma once

// What packaging a project would do: every file its settings refer to, the files those datasets
// need beside them, which lie outside the project, which cannot be packaged and why, and where
// each copy goes. Building a plan only reads.

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace settings {
class SettingsIO;
}

namespace ui::packager {

struct Entry {
    QString path;
    QString destination;
    QStringList usedBy;
    qint64 size = 0;
    QDateTime modified;
    bool external = false;
    bool ready = false;
    QList<int> dependencies;
    QString error;
};

struct Group {
    QString path;
    QString destination;
    QStringList labels;
    QList<int> indices;
    qint64 total = 0;
    bool external = false;
    QString notes;
};

struct Document {
    QString path;
    QByteArray bytes;
    QMap<QString, QVariant> values;
    QMap<QString, QString> references;
    QJsonDocument json;
};

struct Plan {
    QString projectFolder;
    QString destination;
    QList<Entry> entries;
    QList<Group> groups;
    QList<Document> documents;
    QStringList errors;
    qint64 bytesToCopy = 0;
    int filesToCopy = 0;
    int unavailableGroups = 0;
};

struct ArchivePlan {
    Plan plan;
    QMap<QString, QString> folderMap;
    QStringList folders;
    int subsample = 1;
};

// Given a stored value and its key (or JSON key path), the value to store instead.
using ReferenceCallback = std::function<QString(const QString& value, const QString& key)>;

Plan inspect(settings::SettingsIO& settings, const QList<QString>& folders, const QString& destinationName);
ArchivePlan inspectArchive(settings::SettingsIO& settings, const QList<QString>& folders, bool includeSubprojects,
                           bool includeAllFiles, int subsample);

bool readWholeFile(const QString& path, QByteArray& bytes, QString* error);
// Through platform::SafeFile: the target is replaced only by the whole content.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error);
// The same written to `stagedPath`, a staged copy that is to replace `path`; failures name `path`.
bool stageWholeFile(const QString& path, const QString& stagedPath, const QByteArray& bytes, QString* error);

// Test seam: writeWholeFile and stageWholeFile fail, as a full disk would, for each path the hook accepts.
void setWriteFailureHookForTests(std::function<bool(const QString& path)> hook);

QString usedByLabel(const QString& documentPath, const QString& key);
bool isPathKey(const QString& key);
bool isRewriteExemptKey(const QString& key);
QVariant rewriteSettingValue(const QVariant& value, const QString& key, const ReferenceCallback& callback,
                             QStringList* errors);
QJsonValue rewriteJsonValue(const QJsonValue& value, const QString& keyPath, const ReferenceCallback& callback);

}  // namespace ui::packager
