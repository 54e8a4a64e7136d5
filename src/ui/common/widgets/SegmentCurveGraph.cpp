#include "ui/common/widgets/SegmentCurveGraph.h"

#include "core/DataWorkPool.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace ui {

namespace {

std::atomic<bool> s_banded{true};
std::atomic<quint64> s_bandedRuns{0};

// Below this many pieces the threads cost more than they save.
constexpr qsizetype kBandedPieces = 20000;
constexpr int kMinBandColumns = 32;

// Runs work() on up to helpers threads of the data pool and on the calling thread; returns when
// every run that started is done. A helper that starts late, after the caller finished, does
// nothing: the caller never waits for a busy pool.
void runSideBySide(int helpers, const std::function<void()>& work)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
        bool closed = false;
        const std::function<void()>* work = nullptr;
    };
    auto shared = std::make_shared<Shared>();
    shared->work = &work;
    for (int h = 0; h < helpers; ++h) {
        core::dataWorkPool()->start([shared] {
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->closed)
                    return;
                ++shared->running;
            }
            (*shared->work)();
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (--shared->running == 0)
                shared->idle.notify_all();
        });
    }
    work();
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->closed = true;
    shared->idle.wait(lock, [&] { return shared->running == 0; });
}

// The bands' private pictures, kept between redraws: a fresh one per redraw maps and unmaps
// megabytes each time, which stalls behind the page faults of a loading survey.
class ScratchImages {
public:
    QImage take(const QImage& like)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_free.begin(); it != m_free.end(); ++it) {
                if (it->size() == like.size() && it->format() == like.format()) {
                    QImage image = std::move(*it);
                    m_free.erase(it);
                    image.setDevicePixelRatio(like.devicePixelRatio());
                    return image;
                }
            }
        }
        QImage image(like.size(), like.format());
        image.setDevicePixelRatio(like.devicePixelRatio());
        return image;
    }
    void give(QImage image)
    {
        QImage dropped;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.size() >= kKept) {
            dropped = std::move(m_free.front());
            m_free.erase(m_free.begin());
        }
        m_free.push_back(std::move(image));
    }

private:
    static constexpr std::size_t kKept = 8;
    std::mutex m_mutex;
    std::vector<QImage> m_free;
};

ScratchImages& scratchImages()
{
    static ScratchImages images;
    return images;
}

// Cuts a polyline into the "on" pieces of a dash pattern (lengths in pixels), the pattern running on
// across vertices as a stroker's would.
void appendDashPieces(const QPointF* points, qsizetype n, const QList<qreal>& pattern, QVector<QLineF>& out)
{
    int index = 0;
    qreal left = pattern.value(0);
    bool on = true;
    for (qsizetype i = 1; i < n; ++i) {
        const QPointF a = points[i - 1];
        const QPointF d = points[i] - a;
        const qreal length = std::hypot(d.x(), d.y());
        qreal at = 0;
        while (length - at > left) {
            if (on)
                out.append(QLineF(a + d * (at / length), a + d * ((at + left) / length)));
            at += left;
            index = (index + 1) % int(pattern.size());
            left = pattern.at(index);
            on = !on;
        }
        if (on && length > at)
            out.append(QLineF(a + d * (at / length), points[i]));
        left -= length - at;
    }
}

bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

}  // namespace

// One curve of a run: its pen, its pieces as the calls that draw them, and the device rows each
// piece reaches.
struct SegmentCurveGraph::Member {
    SegmentCurveGraph* graph = nullptr;
    QRect clip;
    QPen pen;
    QList<QVector<QLineF>> calls;
    QList<QList<std::pair<float, float>>> pieceColumns;  // per call, per piece
    QList<bool> ordered;  // per call: both ends of the pieces' columns never decrease
    bool antialiased = true;
};

// The bands of one run. Each draws from a copy of the target into a private picture; a band's
// columns are written to the target once, by whichever draws it first, while the caller waits.
struct SegmentCurveGraph::BandWork {
    std::vector<Member> members;
    QImage input;
    QImage* target = nullptr;
    uchar* bits = nullptr;
    QRect reached;
    int pixelBytes = 4;
    int bands = 1;
    QCPPainter::PainterModes modes;
    QPainter::RenderHints hints;
    std::atomic<int> next{0};
    std::mutex writing;
    std::vector<char> written;
    std::atomic<bool> finished{false};

    ~BandWork()
    {
        if (!input.isNull())
            scratchImages().give(std::move(input));
    }
    int bandLeft(int b) const { return reached.left() + int(qint64(reached.width()) * b / bands); }
    bool isWritten(int b)
    {
        std::lock_guard<std::mutex> lock(writing);
        return written[std::size_t(b)] != 0;
    }
    void takeBands()
    {
        for (int b = next.fetch_add(1); b < bands && !finished; b = next.fetch_add(1))
            drawBand(b);
    }
    void drawBand(int b)
    {
        QImage scratch = scratchImages().take(input);
        const int left = bandLeft(b), right = bandLeft(b + 1);
        const std::size_t offset = std::size_t(left) * std::size_t(pixelBytes);
        const std::size_t bytes = std::size_t(right - left) * std::size_t(pixelBytes);
        for (int y = reached.top(); y <= reached.bottom(); ++y)
            std::memcpy(scratch.scanLine(y) + offset, input.constScanLine(y) + offset, bytes);
        {
            QCPPainter band(&scratch);
            band.setModes(modes);
            band.setRenderHints(hints);
            QVector<QLineF> picked;
            for (const Member& member : members) {
                band.save();
                band.setClipRect(member.clip);
                band.setAntialiasing(member.antialiased);
                band.setPen(member.pen);
                band.setBrush(Qt::NoBrush);
                for (qsizetype c = 0; c < member.calls.size(); ++c) {
                    const QVector<QLineF>& call = member.calls[c];
                    const QList<std::pair<float, float>>& columns = member.pieceColumns[c];
                    picked.clear();
                    const bool ordered = member.ordered[c];
                    // A curve over sorted stations: its first piece in the band is found by
                    // halving and its last is where the pieces leave the band.
                    qsizetype k = !ordered ? 0
                        : std::partition_point(columns.cbegin(), columns.cend(), [left](const auto& column) {
                              return column.second < float(left);
                          }) - columns.cbegin();
                    for (; k < columns.size(); ++k) {
                        if (columns[k].first > float(right) && ordered)
                            break;
                        if (columns[k].second >= float(left) && columns[k].first <= float(right))
                            picked.append(call[k]);
                    }
                    if (!picked.isEmpty())
                        band.drawLines(picked);
                }
                band.restore();
            }
        }
        {
            std::lock_guard<std::mutex> lock(writing);
            if (!written[std::size_t(b)] && !finished) {
                const qsizetype stride = target->bytesPerLine();
                for (int y = reached.top(); y <= reached.bottom(); ++y)
                    std::memcpy(bits + qsizetype(y) * stride + offset, scratch.constScanLine(y) + offset, bytes);
                written[std::size_t(b)] = 1;
            }
        }
        scratchImages().give(std::move(scratch));
    }
};

void SegmentCurveGraph::setBandedDrawingEnabled(bool enabled)
{
    s_banded = enabled;
}

bool SegmentCurveGraph::bandedDrawingEnabled()
{
    return s_banded;
}

quint64 SegmentCurveGraph::bandedRuns()
{
    return s_bandedRuns;
}

QPen SegmentCurveGraph::piecePen(QList<qreal>* pattern) const
{
    QPen solid = mPen;
    pattern->clear();
    if (mPen.style() != Qt::SolidLine) {
        *pattern = mPen.dashPattern();
        qreal total = 0;
        for (qreal& length : *pattern) {
            length = std::max<qreal>(length, 0) * mPen.widthF();
            total += length;
        }
        if (pattern->size() < 2 || !(total > 0))
            pattern->clear();
        solid.setStyle(Qt::SolidLine);
    }
    return solid;
}

void SegmentCurveGraph::appendPieces(const QVector<QPointF>& lines, const QList<qreal>& pattern,
                                     QVector<QLineF>& out) const
{
    out.reserve(out.size() + lines.size());
    qsizetype start = 0;
    const qsizetype n = lines.size();
    while (start < n) {
        while (start < n && !finitePoint(lines[start]))
            ++start;
        qsizetype end = start;
        while (end < n && finitePoint(lines[end]))
            ++end;
        if (!pattern.isEmpty()) {
            appendDashPieces(lines.constData() + start, end - start, pattern, out);
        } else {
            for (qsizetype i = start + 1; i < end; ++i)
                out.append(QLineF(lines[i - 1], lines[i]));
        }
        start = end;
    }
}

void SegmentCurveGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    if (painter->pen().widthF() <= 1.0 || lines.size() < 2) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    applyDefaultAntialiasingHint(painter);
    QList<qreal> pattern;
    painter->setPen(piecePen(&pattern));
    painter->setBrush(Qt::NoBrush);
    QVector<QLineF> segments;
    appendPieces(lines, pattern, segments);
    painter->drawLines(segments);
}

// Whether QCPGraph::draw would draw nothing but pieces: no fill, scatters, selection or impulses,
// and a cap the raster engine draws line by line (it strokes round-capped lines together in
// batches, which a band could not pick apart).
bool SegmentCurveGraph::plainLine() const
{
    return mKeyAxis && mValueAxis && mScatterStyle.isNone() && mLineStyle != lsImpulse
        && mPen.capStyle() != Qt::RoundCap
        && (mBrush.style() == Qt::NoBrush || mBrush.color().alpha() == 0) && selection().isEmpty()
        && (mLineStyle == lsNone || mPen.widthF() > 1.0);
}

// The pieces QCPGraph::draw would hand to drawLinePlot; false where that would take another road.
bool SegmentCurveGraph::collectPieces(Member& member) const
{
    member.graph = const_cast<SegmentCurveGraph*>(this);
    member.clip = clipRect().translated(0, -1);
    if (mKeyAxis->range().size() <= 0 || mDataContainer->isEmpty() || mLineStyle == lsNone)
        return true;  // draws nothing
    QList<QCPDataRange> selected, unselected;
    getDataSegments(selected, unselected);
    if (!selected.isEmpty())
        return false;
    QList<qreal> pattern;
    member.pen = piecePen(&pattern);
    QVector<QPointF> lines;
    for (const QCPDataRange& segment : std::as_const(unselected)) {
        getLines(&lines, segment.adjusted(-1, 1));
        if (lines.size() < 2)
            return false;
        QVector<QLineF> pieces;
        appendPieces(lines, pattern, pieces);
        member.calls.append(std::move(pieces));
    }
    return true;
}

void SegmentCurveGraph::draw(QCPPainter* painter)
{
    if (m_drawnWith == painter) {
        m_drawnWith = nullptr;
        return;
    }
    if (m_plainWith == painter) {
        m_plainWith = nullptr;
        QCPGraph::draw(painter);
        return;
    }
    if (!drawRunInBands(painter))
        QCPGraph::draw(painter);
}

bool SegmentCurveGraph::drawRunInBands(QCPPainter* painter)
{
    QPaintDevice* device = painter->device();
    if (!s_banded || !device || device->devType() != QInternal::Image || !layer() || !plainLine()
        || painter->modes().testFlag(QCPPainter::pmVectorized))
        return false;
    // The layer set this curve's clip on a plain painter, then the antialiasing half-pixel shift; a
    // fresh painter on each band repeats both.
    const QPointF shift = painter->testRenderHint(QPainter::Antialiasing) ? QPointF(0.5, 0.5) : QPointF();
    const QRectF clipNow = painter->clipBoundingRect();
    const QRectF clipSet = QRectF(clipRect().translated(0, -1)).translated(-shift);
    if (painter->worldTransform() != QTransform::fromTranslate(shift.x(), shift.y())
        || std::abs(clipNow.left() - clipSet.left()) > 1e-9 || std::abs(clipNow.top() - clipSet.top()) > 1e-9
        || std::abs(clipNow.width() - clipSet.width()) > 1e-9 || std::abs(clipNow.height() - clipSet.height()) > 1e-9)
        return false;
    const int helpers = std::min(core::dataWorkPool()->maxThreadCount(), 7);
    QImage& target = *static_cast<QImage*>(device);
    const QTransform toDevice = painter->deviceTransform();
    if (helpers < 1 || target.isNull() || target.depth() < 8 || target.depth() % 8 != 0
        || toDevice.type() > QTransform::TxScale)
        return false;

    // The run: this curve and the visible ones after it on the layer, up to the first other thing.
    const QList<QCPLayerable*> children = layer()->children();
    const qsizetype at = children.indexOf(this);
    if (at < 0)
        return false;
    QList<SegmentCurveGraph*> run;
    qsizetype points = 0;
    for (qsizetype k = at; k < children.size(); ++k) {
        if (!children[k]->realVisibility())
            continue;
        auto* graph = dynamic_cast<SegmentCurveGraph*>(children[k]);
        if (!graph || !graph->plainLine())
            break;
        run.append(graph);
        points += graph->mDataContainer->size();
    }
    if (points < kBandedPieces) {
        for (SegmentCurveGraph* graph : std::as_const(run))
            graph->m_plainWith = graph == this ? nullptr : painter;
        return false;
    }

    // The pieces of every curve and the device columns each reaches, side by side; the run ends
    // before the first curve that must take the stock drawing.
    std::vector<Member> members(std::size_t(run.size()));
    std::vector<char> usable(members.size(), 0);
    std::atomic<int> nextCurve{0};
    runSideBySide(std::min<int>(helpers, int(members.size()) - 1), [&] {
        for (int i = nextCurve.fetch_add(1); i < int(members.size()); i = nextCurve.fetch_add(1)) {
            Member& member = members[std::size_t(i)];
            usable[std::size_t(i)] = run[i]->collectPieces(member) ? 1 : 0;
            const qreal reach = member.pen.widthF() * std::abs(toDevice.m11()) + 3.0;
            for (const QVector<QLineF>& call : std::as_const(member.calls)) {
                QList<std::pair<float, float>> columns;
                columns.reserve(call.size());
                for (const QLineF& piece : call) {
                    const qreal left = toDevice.m11() * std::min(piece.x1(), piece.x2()) + toDevice.dx();
                    const qreal right = toDevice.m11() * std::max(piece.x1(), piece.x2()) + toDevice.dx();
                    columns.append({float(std::min(left, right) - reach), float(std::max(left, right) + reach)});
                }
                const bool ordered = std::is_sorted(columns.cbegin(), columns.cend(), [](const auto& a, const auto& b) {
                    return a.first < b.first || a.second < b.second;
                });
                member.ordered.append(ordered);
                member.pieceColumns.append(std::move(columns));
            }
        }
    });
    const auto firstUnusable = std::find(usable.begin(), usable.end(), 0);
    members.resize(std::size_t(firstUnusable - usable.begin()));
    if (members.empty())
        return false;  // this curve itself needs the stock drawing
    qsizetype pieces = 0;
    for (const Member& member : members) {
        for (const QVector<QLineF>& call : member.calls)
            pieces += call.size();
    }

    // A curve over stations runs across the plot, so bands are columns: a piece is narrower than a
    // band and is drawn by one band, rarely two. Only pixels inside some curve's clip can change.
    QRect reached;
    for (const Member& member : members)
        reached |= toDevice.mapRect(QRectF(member.clip)).toAlignedRect().adjusted(-2, -2, 2, 2);
    reached &= target.rect();
    if (!reached.isEmpty() && pieces > 0) {
        // What the curves are drawn over, each curve's antialiasing as the layer would set it, and
        // the pieces: all held by the bands themselves, as a helper may finish after this returns.
        auto work = std::make_shared<BandWork>();
        work->members = std::move(members);
        {
            QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
            QCPPainter probing(&probe);
            for (Member& member : work->members) {
                probing.save();
                member.graph->applyDefaultAntialiasingHint(&probing);
                member.antialiased = probing.testRenderHint(QPainter::Antialiasing);
                probing.restore();
            }
        }
        work->target = &target;
        work->bits = const_cast<uchar*>(target.constBits());  // held by the caller's painter, not detached
        work->reached = reached;
        work->pixelBytes = target.depth() / 8;
        work->input = scratchImages().take(target);
        for (int y = reached.top(); y <= reached.bottom(); ++y)
            std::memcpy(work->input.scanLine(y) + std::size_t(reached.left()) * std::size_t(work->pixelBytes),
                        work->bits + qsizetype(y) * target.bytesPerLine() + qsizetype(reached.left()) * work->pixelBytes,
                        std::size_t(reached.width()) * std::size_t(work->pixelBytes));
        work->bands = std::clamp(reached.width() / kMinBandColumns, 1, (helpers + 1) * 4);
        work->written.assign(std::size_t(work->bands), 0);
        work->modes = painter->modes();
        work->hints = painter->renderHints() & ~QPainter::Antialiasing;

        for (int h = 0, n = std::min(helpers, work->bands - 1); h < n; ++h)
            core::dataWorkPool()->start([work] { work->takeBands(); });
        work->takeBands();
        // A band whose helper the scheduler holds back is drawn here again; whichever finishes
        // first writes it.
        for (int b = 0; b < work->bands; ++b) {
            if (!work->isWritten(b))
                work->drawBand(b);
        }
        {
            // Every band is written: a helper still drawing leaves the target alone from now on.
            std::lock_guard<std::mutex> lock(work->writing);
            work->finished = true;
        }
        for (const Member& member : work->members)
            member.graph->m_drawnWith = member.graph == this ? nullptr : painter;
        ++s_bandedRuns;
        return true;
    }
    for (const Member& member : members)
        member.graph->m_drawnWith = member.graph == this ? nullptr : painter;
    return true;
}

}  // namespace ui
