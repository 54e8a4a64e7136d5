#pragma once

// The vector files a program lays over its maps, each read once per modification time on a worker
// and shared by every view that shows it. A read waits until the window given has painted once,
// shows a progress window with Cancel when it takes a while, and never holds the GUI thread.

#include "maps/OverlayRenderer.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProgressDialog;
class QTimer;
class QWidget;

namespace core {
class ReadWatch;
}

namespace ui {

// Reads one file on a worker into shapes, transformed into the reference given when it is set and
// the file's own is known and different; false with the reason in *error. It may use nothing but
// what it is given: it runs while its owner goes on, and may outlive it.
using OverlayFileReader = std::function<bool(const QString& path, const QString& targetReference,
                                             maps::OverlayShapes* shapes, QString* error, core::ReadWatch& watch)>;

// The readers of the vector files (GeoPackage, shapefile, MapInfo TAB, DXF) as an OverlayFileReader.
bool readOverlayFile(const QString& path, const QString& targetReference, maps::OverlayShapes* shapes, QString* error,
                     core::ReadWatch& watch);

class OverlayFileReads : public QObject {
    Q_OBJECT
public:
    // targetReference gives, when a read starts, the reference the files are drawn in (empty: as
    // they are).
    // An empty reader reads with readOverlayFile.
    OverlayFileReads(std::function<QString()> targetReference, OverlayFileReader reader, QObject* parent = nullptr);
    ~OverlayFileReads() override;

    // Reads wait for the first paint of this window (not at all when never set or once it has painted).
    void startAfterFirstPaintOf(QWidget* window);

    // The file's shapes while its modification time stays as when read. Null while a read is
    // asked for or under way (fileRead follows; *reading is set), or when the last read failed
    // (*error holds the reason; a later call reads again).
    maps::SharedOverlayShapes shapes(const QString& path, QString* error = nullptr, bool* reading = nullptr);
    // Forgets every file not listed: a file no view shows any more gives its memory back.
    void keepOnly(const QSet<QString>& paths);
    // Reads every file again when next asked for.
    void clear();

    // For tests: reads started for a path, and reads started before the window given above had
    // painted (every read, when none was given).
    int readsStarted(const QString& path) const { return m_started.value(path); }
    int readsBeforeFirstPaint() const { return m_readsBeforePaint; }
    bool isReading() const { return !m_running.isEmpty() || !m_waiting.isEmpty(); }

signals:
    // A read ended, read or failed: ask shapes() again.
    void fileRead(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct File {
        QDateTime modified;
        maps::SharedOverlayShapes shapes;
        QString error;  // the last read failed
    };
    struct Run;
    struct Shared;
    void startWaiting();
    void startRead(const QString& path);
    void finishRead(const QString& path, const QDateTime& modified, maps::SharedOverlayShapes shapes,
                    const QString& error);
    void updateProgress();

    std::function<QString()> m_targetReference;
    OverlayFileReader m_reader;
    QHash<QString, File> m_files;
    QStringList m_waiting;  // asked for, not started
    QHash<QString, std::shared_ptr<Run>> m_running;
    QSet<QString> m_dropped;  // left the list while read
    QHash<QString, int> m_started;
    QPointer<QWidget> m_gate;
    bool m_gateOpen = true;
    bool m_gatePainted = false;
    int m_readsBeforePaint = 0;
    QPointer<QProgressDialog> m_progress;
    QTimer* m_progressTimer = nullptr;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace ui
