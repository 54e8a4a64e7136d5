#pragma once

#include "settings/Scope.h"

#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <functional>
#include <mutex>
#include <optional>

namespace settings {

// The two settings scopes with values staged in memory until flush().
//
// Raw reads and writes: no descriptor, no clamping, no fallback between scopes (effectiveValue
// excepted). A mutex guards the staged values and the QSettings objects because worker threads
// read settings while the GUI thread stages and flushes.
//
// Without a project folder the project scope is an empty memory-only scope: reads give the
// default, writes stay staged and flush writes nothing for it.
class SettingsIO {
public:
    SettingsIO();
    ~SettingsIO();
    SettingsIO(const SettingsIO&) = delete;
    SettingsIO& operator=(const SettingsIO&) = delete;

    // Points the project scope at <folder>/tessaron.ini and drops the values staged for it.
    // Only records the folder: it is created by the first flush that has something to write.
    void setProjectFolder(const QString& folder);
    QString projectFolder() const;

    // Staged value, else stored value, else def.
    QVariant value(Scope scope, const QString& key, const QVariant& def = {}) const;
    // Like value(); a project key neither staged nor stored in the project file is read from the
    // application scope.
    QVariant effectiveValue(Scope scope, const QString& key, const QVariant& def = {}) const;
    // Staged or stored.
    bool contains(Scope scope, const QString& key) const;
    // Stages the value unless it equals the stored one (then any staged entry is dropped).
    // Colours are staged as their names so the file stays readable without QtGui.
    void setValue(Scope scope, const QString& key, const QVariant& value);
    // Drops the key, staged and stored; the file loses it at the next flush.
    void remove(Scope scope, const QString& key);

    // Raw callers may pass the scope as 0 or 1.
    QVariant value(int scope, const QString& key, const QVariant& def = {}) const;
    QVariant effectiveValue(int scope, const QString& key, const QVariant& def = {}) const;
    bool contains(int scope, const QString& key) const;
    void setValue(int scope, const QString& key, const QVariant& value);

    // Writes the staged values of both scopes, syncs both files and clears what was staged.
    // False when either file could not be written; the values are kept in memory and written
    // again by the next flush.
    bool flush();
    // The same for one scope alone.
    bool flush(Scope scope);
    bool hasPendingChanges() const;

    // Status of the project file (NoError without a project folder) and of the application file.
    // A project file that is no regular file (a FIFO, a folder, a device) is never opened: the
    // project scope then reads nothing, writes nothing and reports AccessError.
    QSettings::Status projectStatus() const;
    QSettings::Status applicationStatus() const;
    // "Cannot read project file: <path>" while the project file is refused, else empty; after a
    // refused save, the save's reason ("Not a regular file (a FIFO): <path>").
    QString projectFileRefusal() const;
    // Called when a flush refuses to write the project file because of what is at its name, with
    // the reason. It runs with the store locked, on the flushing thread: it must not use the store.
    void setSaveRefusedHandler(std::function<void(const QString& refusal)> handler);

    // Flushes, then writes every stored project key except the group excludedGroup (its own key
    // and the keys below "excludedGroup/") into <destinationFolder>/tessaron.ini, atomically.
    bool copyProjectSettingsToFolder(const QString& destinationFolder, const QString& excludedGroup,
                                     QString* error = nullptr);

    // Path of the application-scope file this store uses.
    QString applicationFilePath() const;

private:
    struct ScopeState {
        std::unique_ptr<QSettings> store;  // null: memory-only
        QHash<QString, QVariant> pending;
        bool dirty = false;  // set by setValue, cleared by a successful flush
        QString refusal;     // why the project file was not opened
    };

    ScopeState& state(Scope scope) { return m_scopes[static_cast<int>(scope)]; }
    const ScopeState& state(Scope scope) const { return m_scopes[static_cast<int>(scope)]; }
    std::optional<QVariant> lookupLocked(Scope scope, const QString& key) const;
    std::optional<QVariant> storedLocked(Scope scope, const QString& key) const;
    bool flushLocked();
    bool flushScopeLocked(Scope scope);
    void reopenLocked(Scope scope);
    QString filePathLocked(Scope scope) const;

    // std::mutex rather than QMutex so ThreadSanitizer sees the locking.
    mutable std::mutex m_mutex;
    ScopeState m_scopes[2];
    QString m_projectFolder;
    QString m_applicationPath;
    std::function<void(const QString&)> m_saveRefused;
};

}  // namespace settings
