#include "maps/BandPainting.h"

#include "core/DataWorkPool.h"

#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace maps {

namespace {

// Below this many pixels a band costs more to set up and hand over than it saves.
constexpr qint64 kPixelsPerBand = 16 * 1024;
// Column bands start on 256-byte boundaries of 32-bit pixels: no two share a cache line, and strip
// drawing in 64-pixel columns (the line context map) keeps each strip in one band.
constexpr int kColumnAlignment = 64;

thread_local bool insideBand = false;

struct BandRun {
    const std::function<void(QPainter&, const QRect&)>* draw = nullptr;
    uchar* bits = nullptr;
    QSize size;
    qsizetype bytesPerLine = 0;
    QImage::Format format = QImage::Format_Invalid;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    int ratio = 1;
    std::vector<QRect> bands;  // in the painter's coordinates

    std::atomic<int> next{0};
    int helpersLeft = 0;  // these two under mutex
    int starting = 0;
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;
    std::exception_ptr failure;

    // Each band's image spans the whole target, so that everything Qt works out against the
    // device's bounds (where a thin line enters, how a stroke is cut) is the same as for one
    // painter: the bands then differ from one painter only in the clip, which leaves pixels as
    // they are.
    void paint(const QRect& band) const
    {
        QImage image(bits, size.width(), size.height(), bytesPerLine, format);
        image.setDotsPerMeterX(dotsPerMeterX);
        image.setDotsPerMeterY(dotsPerMeterY);
        image.setDevicePixelRatio(ratio);
        QPainter painter(&image);
        painter.setClipRect(band);
        (*draw)(painter, band);
    }

    // Starts up to two more helpers: each helper starts two on waking, so the calling thread
    // goes to work at once and the helpers wake in a few steps rather than one after another.
    // None is started once every band is taken, and the run ends only when no helper is being
    // started: nothing reaches the pool after the paint returns.
    static void startHelpers(const std::shared_ptr<BandRun>& run, QThreadPool* pool)
    {
        for (int i = 0; i < 2; ++i) {
            {
                const std::lock_guard lock(run->mutex);
                if (run->next.load() >= int(run->bands.size()) || run->helpersLeft <= 0)
                    return;
                --run->helpersLeft;
                ++run->starting;
            }
            pool->start([run, pool] {
                startHelpers(run, pool);
                run->work();
            });
            const std::lock_guard lock(run->mutex);
            if (--run->starting == 0 && run->done == int(run->bands.size()))
                run->finished.notify_all();
        }
    }

    // Paints bands until none is left.
    void work()
    {
        for (;;) {
            const int index = next.fetch_add(1);
            if (index >= int(bands.size()))
                return;
            std::exception_ptr error;
            insideBand = true;
            try {
                paint(bands[size_t(index)]);
            } catch (...) {
                error = std::current_exception();
            }
            insideBand = false;
            const std::lock_guard lock(mutex);
            if (error && !failure)
                failure = error;
            if (++done == int(bands.size()))
                finished.notify_all();
        }
    }
};

// Splits length into count bands of whole units, the last taking the rest; with a phase the
// units start there, the first band taking what lies before.
std::vector<std::pair<int, int>> split(int length, int count, int unit, int phase = 0)
{
    const int lead = ((phase % unit) + unit) % unit;
    if (lead > 0 && length > lead) {
        std::vector<std::pair<int, int>> spans = split(length + unit - lead, count, unit);
        for (auto& [from, to] : spans) {
            from = std::max(0, from - (unit - lead));
            to = std::max(0, to - (unit - lead));
        }
        spans.erase(std::remove_if(spans.begin(), spans.end(), [](const auto& s) { return s.second <= s.first; }),
                    spans.end());
        return spans;
    }
    const int units = (length + unit - 1) / unit;
    count = std::clamp(count, 1, std::max(1, units));
    std::vector<std::pair<int, int>> spans;
    int start = 0;
    for (int i = 0; i < count; ++i) {
        const int end = i + 1 == count ? length : std::min(length, int(qint64(units) * (i + 1) / count) * unit);
        if (end > start)
            spans.emplace_back(start, end);
        start = std::max(start, end);
    }
    return spans;
}

void paintInOne(QImage& target, const std::function<void(QPainter&, const QRect&)>& draw)
{
    QPainter painter(&target);
    draw(painter, QRect(QPoint(0, 0), target.deviceIndependentSize().toSize()));
}

}  // namespace

void paintInBands(QImage& target, const std::function<void(QPainter&, const QRect& band)>& draw, int bands,
                  int columnPhase)
{
    if (target.isNull() || !draw)
        return;
    const double dpr = target.devicePixelRatio();
    const int ratio = int(std::lround(dpr));
    QThreadPool* pool = core::dataWorkPool();
    const qint64 pixels = qint64(target.width()) * target.height();
    if (bands <= 0)
        bands = int(std::min<qint64>(pixels / kPixelsPerBand, 2 * (pool->maxThreadCount() + 1)));
    // Band edges must fall on whole pixels in the painter's coordinates as well as the device's.
    if (bands <= 1 || insideBand || target.depth() < 8 || target.colorCount() > 0 || ratio < 1 || std::abs(dpr - ratio) > 1e-9 || target.width() % ratio != 0
        || target.height() % ratio != 0) {
        paintInOne(target, draw);
        return;
    }
    const QSize logical = target.size() / ratio;
    const bool columns = logical.width() >= logical.height();
    auto run = std::make_shared<BandRun>();
    for (const auto& [from, to] : split(columns ? logical.width() : logical.height(), bands,
                                        columns ? kColumnAlignment : 1, columns ? columnPhase : 0))
        run->bands.push_back(columns ? QRect(from, 0, to - from, logical.height())
                                     : QRect(0, from, logical.width(), to - from));
    if (run->bands.size() < 2) {
        paintInOne(target, draw);
        return;
    }
    run->draw = &draw;
    run->bits = target.bits();
    run->size = target.size();
    run->bytesPerLine = target.bytesPerLine();
    run->format = target.format();
    run->dotsPerMeterX = target.dotsPerMeterX();
    run->dotsPerMeterY = target.dotsPerMeterY();
    run->ratio = ratio;
    // Helpers that start after every band is taken find nothing to do; they hold the run, not draw.
    run->helpersLeft = std::min(int(run->bands.size()) - 1, pool->maxThreadCount());
    BandRun::startHelpers(run, pool);
    run->work();
    std::unique_lock lock(run->mutex);
    run->finished.wait(lock, [&] { return run->done == int(run->bands.size()) && run->starting == 0; });
    if (run->failure)
        std::rethrow_exception(run->failure);
}

}  // namespace maps
