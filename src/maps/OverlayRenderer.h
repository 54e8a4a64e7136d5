#pragma once

// The one renderer of vector overlays for every map view. A view keeps an image of its overlays
// drawn on a worker for the view's frame, so a repaint is a blit; after a pan or zoom the image of
// the old frame is shown moved and scaled until the worker has drawn the new one.

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace maps {

// One file's geometry as read, shared by every view that shows it and never changed once shared.
struct OverlayShapes {
    QList<QPolygonF> lines;
    QList<QPointF> points;
};
using SharedOverlayShapes = std::shared_ptr<const OverlayShapes>;

struct OverlayLayer {
    SharedOverlayShapes shapes;
    QColor colour;
    bool operator==(const OverlayLayer& other) const = default;  // the same shapes, not equal ones
};

// The least and greatest finite x and y of the lines and points; none when no vertex is finite.
// Measured where the shapes are read, off the GUI thread: a view takes its extent as given.
std::optional<QRectF> overlayExtent(const QList<QPolygonF>& lines, const QList<QPointF>& points);

// Line width and dot radius in logical pixels, alike in every view.
inline constexpr double kOverlayPenWidth = 1.6;
inline constexpr double kOverlayDotRadius = 3.0;

// Draws the layers (the first on top) with the painter as it is, mapping data through
// dataToPixels into the painter's pixels, where `pixelArea` is what shows; `scale` is the device
// pixels per logical pixel. Lines are simplified to the pixel and drawn only where they show; a
// pixel holds one dot however many points fall in it. Stops between pieces once `stop` says so;
// false then.
bool drawOverlayLayers(QPainter& painter, const QList<OverlayLayer>& layers, const QTransform& dataToPixels,
                       const QRectF& pixelArea, double scale = 1.0, const std::function<bool()>& stop = {});

// How often drawOverlayLayers ran on the GUI thread: the views never draw a vertex there.
int overlayDrawsOnGuiThread();

// For tests: called on the worker of every OverlayImage render with its painter begun, before it
// draws, so that a test can hold a render mid-draw while newer frames arrive. Empty: none.
void setOverlayRenderHoldForTests(std::function<void()> hold);

// The vertices of a polyline in pixels that keep it within `tolerance` pixels of where it was.
void simplifyPixelPolyline(const QPolygonF& line, QPolygonF& kept, double tolerance = 0.25);

// A view's image of its overlays, drawn on a worker.
class OverlayImage : public QObject {
    Q_OBJECT
    // For pictures taken in tests: a paint asked for an image not drawn yet.
    Q_PROPERTY(bool overlayImagePending READ isPending)
public:
    explicit OverlayImage(QObject* parent = nullptr);
    ~OverlayImage() override;

    // A different list drops the kept image and with it the view's hold on layers no longer listed.
    void setLayers(QList<OverlayLayer> layers);
    const QList<OverlayLayer>& layers() const { return m_layers; }

    // Draws the image kept for `area` (widget pixels) under dataToWidget, through the painter's own
    // transform; a frame with no image of its own yet shows the nearest image moved and scaled, and
    // a worker is asked for its image.
    void paint(QPainter& painter, const QTransform& dataToWidget, const QRectF& area);

    // The image of the last frame painted is kept (nothing left to draw for it).
    bool isCurrent() const;
    // A paint asked for an image not drawn yet.
    bool isPending() const { return !m_layers.isEmpty() && m_requested && !isCurrent(); }
    // Images the workers have handed over.
    int renderCount() const { return m_renders; }

signals:
    // A new image is kept: the view repaints.
    void ready();

private:
    struct Frame {
        QTransform transform;
        QRectF area;
        double scale = 1.0;
        quint64 generation = 0;
        bool operator==(const Frame& other) const;
    };
    struct Shared;
    void request(const Frame& frame);
    void start(const Frame& frame);
    void finished(const Frame& frame, const QImage& image);

    QList<OverlayLayer> m_layers;
    quint64 m_generation = 0;
    QImage m_image;
    Frame m_imageFrame;
    bool m_hasImage = false;
    std::optional<Frame> m_requested;
    std::optional<Frame> m_pending;
    bool m_inFlight = false;
    int m_renders = 0;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace maps
