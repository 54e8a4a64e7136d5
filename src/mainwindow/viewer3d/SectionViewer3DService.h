#pragma once

// The 3D section viewer: a browser page fed with a scene of every loaded line. The main window
// builds the scene and hands it over; this class is the service's face towards the window, and
// the page and data servers (web::SectionViewer3DServer) implement it.

#include "views/CursorPayload.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace ui {

class SectionViewer3DService : public QObject {
    Q_OBJECT
public:
    struct SceneSection {
        QString lineId;
        QString linePath;
        QJsonObject colours;
        // The track as the page's compact JSON array of {"east", "north"[, "rl"], "s"}, written once by
        // the scene build so that each message copies it instead of reading JSON values again.
        QByteArray stations;
        int stationCount = 0;
        double minS = 0.0;
        double maxS = 0.0;
        double minRl = 0.0;
        double maxRl = 0.0;
        int width = 0;
        int height = 0;
        double dataMin = 0.0;
        double dataMax = 0.0;
        QByteArray texturePng;
    };

    struct DrillTrace {
        QString id;
        QJsonArray points;  // [east, north, rl]
    };

    struct VectorOverlay {
        QString name;
        QString colour;
        QJsonArray lines;   // polylines of [x, y]
        QJsonArray points;  // [x, y]
    };

    struct DigitisedLine {
        QString linePath;
        int lineIndex = -1;
        QString lineName;
        QString colour;
        QJsonArray paths;  // pieces of [east, north, rl, station]
    };

    struct DigitisedSurface {
        int surfaceIndex = 0;
        QString name;
        QList<DigitisedLine> lines;
    };

    struct Scene {
        QJsonObject displaySettings;
        QString crs;
        QString projectName;
        double originEast = 0.0;
        double originNorth = 0.0;
        double originRl = 0.0;
        double verticalExaggeration = 1.0;
        QList<SceneSection> sections;
        QList<DrillTrace> drillTraces;
        QString drillColour;
        QByteArray basemapPng;
        double topoMinEast = 0.0;
        double topoMaxEast = 0.0;
        double topoMinNorth = 0.0;
        double topoMaxNorth = 0.0;
        int topoWidth = 0;
        int topoHeight = 0;
        QJsonArray topoRls;  // row by row from the north edge; null where no height
        QString demName;
        // Why the DEM the project names is not in the scene (which then shows station heights);
        // empty when it is, or when none is named or its file does not exist.
        QString demRefusal;
        double basemapOpacity = 1.0;
        QList<VectorOverlay> vectors;
        QList<DigitisedSurface> digitising;
    };

    explicit SectionViewer3DService(QObject* parent = nullptr);
    ~SectionViewer3DService() override;

    // Starts serving; true at once when already serving. False with the reason otherwise.
    virtual bool start(QString* error) = 0;
    virtual bool isRunning() const = 0;
    virtual QUrl pageUrl() const = 0;

    // The installed scene.
    virtual const Scene& scene() const;
    virtual void setScene(const Scene& scene);
    // One colours object per section, in section order.
    virtual void setColours(const QList<QJsonObject>& colours) = 0;
    virtual void setDrilling(const QList<DrillTrace>& traces, const QString& colour) = 0;
    virtual void setDigitising(const QList<DigitisedSurface>& surfaces) = 0;
    virtual void updateDigitisingLine(int surfaceIndex, const DigitisedLine& line) = 0;
    virtual void setVerticalExaggeration(double exaggeration) = 0;
    // The shared cursor; onSurface places a cursor without its own elevation on the terrain.
    virtual void setCursor(const CursorPayload& payload, bool onSurface) = 0;

signals:
    void cursorMoved(const CursorPayload& payload);
    void sectionActivated(const QString& sourcePath, double station, double rl);

protected:
    Scene m_scene;
};

}  // namespace ui
