#pragma once

// Tells when the configured Playbook list may have changed on disk, whoever changed it: the
// settings store naming the Libraries (which a writer replaces by renaming a new file over it),
// the Library folders and their Playbook folders.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace processing::external {

class PlaybookLibraryWatcher : public QObject {
    Q_OBJECT
public:
    explicit PlaybookLibraryWatcher(QObject* parent = nullptr);

    // Watches what the configured list is read from now.
    void rewatch();

signals:
    // Once a burst of changes has settled; the list may still be the same.
    void librariesMayHaveChanged();

private:
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};

}  // namespace processing::external
