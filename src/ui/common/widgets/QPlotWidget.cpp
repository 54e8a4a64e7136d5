/*
 * Colours the plot from the widget's palette and layers optional right-button panning, wheel
 * preferences and a measuring cursor over QCustomPlot's own event handling. The constructor and
 * palette, style or theme changes lead to applyPalette, which takes one derived colour set and
 * spreads it over axes, grids, legend and selection rectangle. Panning keeps its state between
 * events: a press stores the start position, moves shift the ranges step by step, and a release
 * ends it. When image buffers are enabled, a hook on beforeReplot swaps them in ahead of drawing.
 * The free functions at the end run the layout without drawing and capture the resulting geometry
 * for comparison.
 */
#include "ui/common/widgets/QPlotWidget.h"

#include "maps/widgets/MeasureCursor.h"
#include "settings/AppSettings.h"

#include <algorithm>

namespace {

// A fully transparent colour counts as missing, because drawing with it would leave nothing
// visible.
bool usable(const QColor& colour)
{
    return colour.isValid() && colour.alpha() > 0;
}

QColor withAlpha(QColor colour, double factor, int low, int high)
{
    colour.setAlpha(std::clamp(int(colour.alpha() * factor), low, high));
    return colour;
}

QPen pen(const QColor& colour, double width, Qt::PenStyle style, Qt::PenCapStyle cap,
         Qt::PenJoinStyle join)
{
    QPen p(QBrush(colour), width, style, cap, join);
    return p;
}

// Moves an axis by the data distance between two pixel positions (a ratio on log axes).
void panAxis(QCPAxis* axis, double fromPixel, double toPixel)
{
    if (!axis)
        return;
    // Both positions are converted before the range changes, since the conversion depends on the
    // current range.
    const double from = axis->pixelToCoord(fromPixel);
    const double to = axis->pixelToCoord(toPixel);
    if (axis->scaleType() == QCPAxis::stLogarithmic) {
        if (to != 0.0) {
            // Dragging from value 10 to value 100 gives a ratio of 0.1, so a range of 1 to 1000
            // becomes 0.1 to 100 and the 10 ends up under the mouse.
            const double ratio = from / to;
            axis->setRange(axis->range().lower * ratio, axis->range().upper * ratio);
        }
    } else {
        // Dragging from 2 to 5 moves the range by -3, which keeps the grabbed value under the
        // mouse.
        axis->moveRange(from - to);
    }
}

struct PlotColours {
    QColor background, text, grid, subGrid, legendBorder, selectionFill;
};

// Background and text each fall back through other palette roles to a fixed colour, so neither
// ends up invalid or transparent. The remaining colours are the text colour at reduced opacity and
// so follow light and dark themes.
PlotColours coloursFor(const QPalette& palette)
{
    PlotColours c;
    c.background = palette.color(QPalette::Base);
    if (!usable(c.background))
        c.background = palette.color(QPalette::Window);
    if (!usable(c.background))
        c.background = Qt::white;

    c.text = palette.color(QPalette::WindowText);
    if (!usable(c.text))
        c.text = palette.color(QPalette::Text);
    if (!usable(c.text))
        c.text = palette.color(QPalette::ButtonText);
    if (!usable(c.text))
        c.text = Qt::black;

    // Opaque text (alpha 255) gives the grid 63 and the sub-grid 38. A text alpha of 100 would
    // give 25 and 15, which the lower limits raise to 45 and 30 so the lines stay visible.
    c.grid = withAlpha(c.text, 0.25, 45, 120);
    c.subGrid = withAlpha(c.text, 0.15, 30, 90);
    c.legendBorder = withAlpha(c.text, 0.45, 60, 140);
    c.selectionFill = withAlpha(c.text, 0.35, 40, 100);
    return c;
}

// QCustomPlot's pixmap buffer, held as an image: on the raster engine a pixmap is an image of this
// format once filled with transparency, painted and shown the same way.
class ImagePaintBuffer : public QCPAbstractPaintBuffer {
public:
    // The base constructor cannot reach this class's override, so the image is allocated here.
    ImagePaintBuffer(const QSize& size, double ratio) : QCPAbstractPaintBuffer(size, ratio) { reallocateBuffer(); }

    // The caller owns the returned painter and must delete it before the image is reallocated.
    QCPPainter* startPainting() override { return new QCPPainter(&m_image); }
    void draw(QCPPainter* painter) const override
    {
        if (painter && painter->isActive())
            painter->drawImage(0, 0, m_image);
    }
    void clear(const QColor& colour) override { m_image.fill(colour); }

protected:
    void reallocateBuffer() override
    {
        // A newly allocated image has undefined contents, so the buffer is marked as needing a
        // redraw.
        setInvalidated();
        if (!qFuzzyCompare(1.0, mDevicePixelRatio)) {
            // The image is sized in device pixels: 400 x 300 at ratio 2 becomes 800 x 600, and
            // setting the ratio on it keeps painting in logical coordinates.
            m_image = QImage(mSize * mDevicePixelRatio, QImage::Format_ARGB32_Premultiplied);
            m_image.setDevicePixelRatio(mDevicePixelRatio);
        } else {
            m_image = QImage(mSize, QImage::Format_ARGB32_Premultiplied);
        }
    }

private:
    QImage m_image;
};

}  // namespace

QPlotWidget::QPlotWidget(QWidget* parent) : QCustomPlot(parent)
{
    applyPalette(palette());
}

// Changes colours and pens without redrawing; a caller that changes a visible plot must ask for
// the replot, as changeEvent does. Axes added later keep their own colours until this runs again.
void QPlotWidget::applyPalette(const QPalette& palette)
{
    const PlotColours c = coloursFor(palette);
    setBackground(QBrush(c.background, Qt::SolidPattern));
    if (QCPAxisRect* rect = axisRectCount() > 0 ? axisRect(0) : nullptr)
        rect->setBackground(QBrush(c.background, Qt::SolidPattern));

    // Every axis, the ones a plot adds beside its four too.
    QList<QCPAxis*> axes;
    for (QCPAxisRect* axisRectangle : axisRects())
        axes += axisRectangle->axes();
    for (QCPAxis* axis : std::as_const(axes)) {
        axis->setBasePen(pen(c.text, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        axis->setTickPen(pen(c.text, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        axis->setSubTickPen(pen(c.text, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        axis->setTickLabelColor(c.text);
        axis->setLabelColor(c.text);
        axis->setSelectedTickLabelColor(c.text);
        axis->setSelectedLabelColor(c.text);
        if (QCPGrid* grid = axis->grid()) {
            grid->setPen(QPen(QBrush(c.grid), 1, Qt::DotLine));
            grid->setSubGridPen(QPen(QBrush(c.subGrid), 1, Qt::DotLine));
            grid->setZeroLinePen(QPen(QBrush(c.text), 1, Qt::SolidLine));
        }
    }
    if (legend) {
        legend->setBrush(QBrush(c.background));
        legend->setBorderPen(pen(c.legendBorder, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        legend->setTextColor(c.text);
        legend->setSelectedTextColor(c.text);
    }
    if (QCPSelectionRect* selection = selectionRect()) {
        selection->setPen(pen(c.text, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        selection->setBrush(QBrush(c.selectionFill));
    }
}

void QPlotWidget::setImagePaintBuffers(bool enabled)
{
    // Returning early also prevents a second connection to the same signal.
    if (m_imageBuffers == enabled)
        return;
    m_imageBuffers = enabled;
    if (enabled)
        connect(this, &QCustomPlot::beforeReplot, this, &QPlotWidget::adoptImagePaintBuffers);
    else
        disconnect(this, &QCustomPlot::beforeReplot, this, &QPlotWidget::adoptImagePaintBuffers);
    if (!enabled)
        mPaintBuffers.clear();  // the next replot makes pixmaps again
    replot(rpQueuedReplot);
}

// Runs before the replot sets its buffers up: as many as it will use (one, and one more for each
// buffered layer and for the logical layers after it), so it makes none of its own.
void QPlotWidget::adoptImagePaintBuffers()
{
    // For example, layers that are logical, buffered, logical need three buffers: the first one,
    // one for the buffered layer and one for the logical layer after it.
    qsizetype needed = 1;
    for (qsizetype i = 0; i < mLayers.size(); ++i) {
        if (mLayers[i]->mode() != QCPLayer::lmBuffered)
            continue;
        ++needed;
        if (i + 1 < mLayers.size() && mLayers[i + 1]->mode() == QCPLayer::lmLogical)
            ++needed;
    }
    while (mPaintBuffers.size() > needed)
        mPaintBuffers.removeLast();
    for (qsizetype i = 0; i < needed; ++i) {
        // Image buffers from earlier replots are kept; pixmap buffers left from before the switch
        // fail the cast and are replaced.
        if (i < mPaintBuffers.size() && dynamic_cast<ImagePaintBuffer*>(mPaintBuffers[i].data()))
            continue;
        auto buffer = QSharedPointer<QCPAbstractPaintBuffer>(new ImagePaintBuffer(viewport().size(), mBufferDevicePixelRatio));
        if (i < mPaintBuffers.size())
            mPaintBuffers[i] = buffer;
        else
            mPaintBuffers.append(buffer);
    }
}

void QPlotWidget::changeEvent(QEvent* event)
{
    QCustomPlot::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        applyPalette(palette());
        replot(rpQueuedReplot);
        break;
    default:
        break;
    }
}

void QPlotWidget::mousePressEvent(QMouseEvent* event)
{
    // Any new press ends a running pan; it restarts only if the conditions below hold.
    m_panning = false;
    if (!m_rightButtonPan) {
        QCustomPlot::mousePressEvent(event);
        return;
    }
    // The left button must not drag the range while the right one pans.
    const QCP::Interactions remembered = interactions();
    setInteraction(QCP::iRangeDrag, false);
    QCustomPlot::mousePressEvent(event);
    // Restored straight away, so the next press still sees whether range dragging is enabled.
    setInteractions(remembered);

    QCPAxisRect* rect = axisRectCount() > 0 ? axisRect(0) : nullptr;
    // Panning obeys the plot's range-drag setting and starts only inside the first axis rectangle,
    // not on its labels or margins.
    if (event->button() == Qt::RightButton && remembered.testFlag(QCP::iRangeDrag) && rect
        && rect->rect().contains(event->position().toPoint())) {
        m_panning = true;
        m_lastPanPos = event->position();
        event->accept();
    }
}

void QPlotWidget::mouseMoveEvent(QMouseEvent* event)
{
    // The held buttons are checked as well, so a release that never arrived does not leave the
    // plot panning.
    if (m_panning && (event->buttons() & Qt::RightButton)) {
        const QPointF position = event->position();
        if (m_panOrientations.testFlag(Qt::Horizontal))
            panAxis(xAxis, m_lastPanPos.x(), position.x());
        if (m_panOrientations.testFlag(Qt::Vertical))
            panAxis(yAxis, m_lastPanPos.y(), position.y());
        // Each move pans by the step since the previous one, so the reference position has to
        // advance with it.
        m_lastPanPos = position;
        replot(rpQueuedReplot);
    }
    QCustomPlot::mouseMoveEvent(event);
}

void QPlotWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        m_panning = false;
    QCustomPlot::mouseReleaseEvent(event);
}

void QPlotWidget::wheelEvent(QWheelEvent* event)
{
    const settings::AppSettings& store = settings::AppSettings::instance();
    if (store.wheelZoomRequiresCtrl() && !(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();  // the surrounding panel scrolls instead
        return;
    }
    if (store.wheelZoomDirection() == 1) {
        // The event's deltas cannot be changed in place, so a copy with both negated goes to the
        // base class: an angle step of 120 arrives as -120.
        QWheelEvent reversed(event->position(), event->globalPosition(), -event->pixelDelta(),
                             -event->angleDelta(), event->buttons(), event->modifiers(),
                             event->phase(), event->inverted(), event->source(),
                             event->pointingDevice());
        QCustomPlot::wheelEvent(&reversed);
        // Qt looks at the original event to decide whether the parent gets the wheel, so the
        // copy's answer is carried back.
        event->setAccepted(reversed.isAccepted());
        return;
    }
    QCustomPlot::wheelEvent(event);
}

void QPlotWidget::enableMeasureCursor()
{
    // Each call creates another cursor, so call this once per plot. The callback reads ranges and
    // geometry when it is invoked, so it follows zooming and resizing.
    new ui::MeasureCursor(
        this,
        [this] {
            ui::MeasureCursorMetrics metrics;
            QCPAxisRect* area = axisRect();
            if (!area || !xAxis || !yAxis || xAxis->scaleType() != QCPAxis::stLinear
                || yAxis->scaleType() != QCPAxis::stLinear)
                return metrics;
            const QRect rect = area->rect();
            const double xSize = xAxis->range().size();
            const double ySize = yAxis->range().size();
            // Written as negated comparisons so that a NaN size is rejected too; default metrics
            // are then returned.
            if (rect.isEmpty() || !(xSize > 0.0) || !(ySize > 0.0))
                return metrics;
            // A 600 pixel wide rectangle over a range of 30 gives 20 pixels per unit.
            metrics.pixelsPerUnitX = rect.width() / xSize;
            metrics.pixelsPerUnitY = rect.height() / ySize;
            metrics.plotRect = QRectF(rect);
            return metrics;
        },
        300);
}

namespace ui {

void layOutPlot(QCustomPlot& plot)
{
    if (QCPLayoutGrid* layout = plot.plotLayout()) {
        // The order matters: preparation works out the tick labels, margins are sized from them,
        // and layout then places the elements in what remains.
        layout->update(QCPLayoutElement::upPreparation);
        layout->update(QCPLayoutElement::upMargins);
        layout->update(QCPLayoutElement::upLayout);
    }
}

PlotFrame plotFrame(const QCustomPlot& plot)
{
    PlotFrame frame;
    frame.rects.append(plot.viewport());
    for (const QCPAxisRect* rect : plot.axisRects()) {
        // The outer rectangle includes the margins and the inner one does not, so a change in
        // margin width alone makes two frames differ.
        frame.rects.append(rect->outerRect());
        frame.rects.append(rect->rect());
        for (const QCPAxis* axis : rect->axes())
            frame.ranges.append(axis->range());
    }
    return frame;
}

}  // namespace ui
