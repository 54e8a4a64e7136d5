#pragma once

// Point annotations of a project: the read-only in-memory copy the views draw from, and the
// write connection to the annotation GeoPackage.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace core {

namespace digitising {
class HeldStore;
}

// The points of one annotation GeoPackage as the views read them, with the contents of earlier
// files kept by path so switching back reads nothing.
class AnnotationStore : public QObject {
    Q_OBJECT
public:
    struct Annotation {
        qint64 fid = -1;
        QString lineNumber;  // trimmed
        QString label;
        QString kind;
        QString description;
        QString linkGroup;  // trimmed
        int linkOrder = 0;
        qint64 propertiesUpdated = 0;
        QPointF position;
        double station = std::numeric_limits<double>::quiet_NaN();
        double rl = std::numeric_limits<double>::quiet_NaN();
    };

    explicit AnnotationStore(QObject* parent = nullptr);

    // A writer holding the same file open is read through its own connection.
    bool loadFromGeoPackage(const QString& path, QString* error, bool forceReload,
                            const class AnnotationRuntime* openWriter = nullptr);
    void clear(bool keepInCache);
    QString path() const { return m_path; }
    bool isLoaded() const { return m_loaded; }
    // The last load found the file locked by another program: nothing was read, what was shown
    // stays, and a later load reads it again.
    bool isLockedByAnotherProgram() const { return m_locked; }
    const QList<Annotation>& annotations() const { return *m_contents.annotations; }
    QList<Annotation> pointsForLine(const QString& lineNumber) const;
    // Newest first, one per distinct (label, kind, description).
    QList<Annotation> recentProperties(int maxCount) const;
    // One polyline per link group of two or more points, by link order, line number and FID.
    QList<QList<QPointF>> linkPolylines() const;

signals:
    void changed();

private:
    struct Contents {
        std::shared_ptr<const QList<Annotation>> annotations = std::make_shared<const QList<Annotation>>();
        std::shared_ptr<const QHash<QString, QList<int>>> lineIndex =
            std::make_shared<const QHash<QString, QList<int>>>();
    };
    void install(Contents contents);

    QString m_path;
    bool m_loaded = false;
    bool m_locked = false;
    Contents m_contents;
    QHash<QString, Contents> m_cache;
};

// A new point for the "annotations" layer.
struct NewAnnotationPoint {
    QString type;  // the annotation type name; not stored
    QString lineKey;
    QString label;
    QString kind;
    QString description;
    QString linkGroup;
    int linkOrder = 0;
    double station = std::numeric_limits<double>::quiet_NaN();
    double rl = std::numeric_limits<double>::quiet_NaN();
    double x = std::numeric_limits<double>::quiet_NaN();
    double y = std::numeric_limits<double>::quiet_NaN();
    std::optional<double> depth;
    std::optional<double> z;
};

// One point feature as read from or written to the layer.
struct AnnotationPoint {
    qint64 fid = -1;
    QString lineKey;
    QString type = QStringLiteral("Points");
    QString label;
    QString kind;
    QString description;
    QString linkGroup;
    int linkOrder = 0;
    qint64 propertiesUpdated = 0;
    double station = std::numeric_limits<double>::quiet_NaN();
    double rl = std::numeric_limits<double>::quiet_NaN();
    double x = std::numeric_limits<double>::quiet_NaN();
    double y = std::numeric_limits<double>::quiet_NaN();
    double z = std::numeric_limits<double>::quiet_NaN();
    std::optional<double> depth;
};

// The read-write connection to the annotation GeoPackage. Every edit is one transaction that
// also rebuilds the "annotation_links" layer before it commits; a failure rolls it back.
class AnnotationRuntime {
public:
    AnnotationRuntime();
    ~AnnotationRuntime();
    AnnotationRuntime(const AnnotationRuntime&) = delete;
    AnnotationRuntime& operator=(const AnnotationRuntime&) = delete;

    bool isOpen() const;
    QString path() const { return m_path; }

    bool open(const QString& path, const QString& coordinateReference, QString* error);
    // Checkpoints the write-ahead log into the file, then closes it.
    void close();
    bool createPoint(const NewAnnotationPoint& point, QString* error, qint64* newFid);
    bool moveFeature(qint64 fid, double station, double rl, double x, double y, std::optional<double> depth,
                     std::optional<double> z, QString* error);
    bool updateProperties(qint64 fid, const QString& label, const QString& kind, const QString& description,
                          const QString& linkGroup, int linkOrder, QString* error);
    bool deleteFeature(qint64 fid, QString* error);
    QList<AnnotationPoint> readLinePoints(const QString& lineKey, QString* error);
    bool replaceLinePoints(const QString& lineKey, const QList<AnnotationPoint>& points, QString* error);
    // The last call failed because another program holds the file locked: nothing was written and
    // the connection was closed, so the next call opens the file afresh.
    bool isLockedByAnotherProgram() const { return m_locked; }

    // Called inside every write transaction after its write step with the FID it wrote (or -1);
    // false fails the step. Tests use it to fail or kill a writer mid-transaction.
    using WriteHook = std::function<bool(qint64 fid)>;
    static void setWriteHookForTests(WriteHook hook);

private:
    friend class AnnotationStore;
    // Clears the error text; false with the message when no file is open.
    bool ready(QString* error) const;
    // Runs one call with GDAL's messages collected instead of printed, and notes a lock.
    bool quietly(const QString& path, QString* error, const std::function<bool()>& work);
    bool rebuildLinks(QString* error);
    bool runWrite(const QString& startMessage, const QString& commitMessage, QString* error,
                  const std::function<bool(QString*)>& write);
    void forget();

    void* m_dataset = nullptr;  // GDALDatasetH
    void* m_points = nullptr;   // OGRLayerH, borrowed from the dataset
    void* m_links = nullptr;    // OGRLayerH
    // While the dataset is open: its side files are this program's own (the packager copies it).
    std::unique_ptr<digitising::HeldStore> m_held;
    QString m_path;
    bool m_locked = false;
};

// The value rounded to one decimal, halves away from zero; NaN and infinities unchanged.
double roundToTenth(double value);

}  // namespace core
