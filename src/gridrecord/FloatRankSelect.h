#pragma once

// The central percentile range of a large float raster without a copy of its values.

#include "core/FloatOrderKey.h"
#include "gridrecord/GridComputations.h"
#include "ui/common/ColourRangeMath.h"

#include <QList>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace grid {

using core::floatFromOrderKey;
using core::floatOrderKey;

struct FloatCentralRange {
    qsizetype valid = 0;  // values counted
    std::optional<ui::ValueRange> range;
};

// The values a full sort of the counted floats would put at ui::centralPercentileRanks' two
// ranks, as ui::computeCentralPercentileRange gives them: a radix selection on the order keys,
// counting the top 16 bits, then the low 16 bits of the two buckets holding the ranks, in blocks
// on the cores. Two passes over the values, a few counting tables, no gathering.
template <typename Counted>
FloatCentralRange centralPercentileRangeOfFloats(const float* values, qsizetype n, const Counted& counted,
                                                double percentage)
{
    constexpr std::size_t kBuckets = std::size_t(1) << 16;
    constexpr qsizetype kBlock = qsizetype(1) << 16;
    constexpr qsizetype kSmall = qsizetype(1) << 18;
    FloatCentralRange result;
    if (!values || n <= 0)
        return result;
    if (n < kSmall) {
        // Few values: a copy costs less than clearing the counting tables.
        QList<double> kept;
        kept.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            if (counted(values[i]))
                kept.append(values[i]);
        }
        result.valid = kept.size();
        result.range = ui::computeCentralPercentileRange(std::move(kept), percentage);
        return result;
    }
    const int blocks = int((n + kBlock - 1) / kBlock);
    const auto blockEnd = [n](int block) { return std::min(n, qsizetype(block + 1) * kBlock); };
    std::mutex merge;

    std::vector<qsizetype> high16(kBuckets, 0);
    forRowBands(blocks, kBlock, [&](int first, int end) {
        std::vector<qsizetype> local(kBuckets, 0);
        qsizetype localValid = 0;
        for (int b = first; b < end; ++b) {
            for (qsizetype i = qsizetype(b) * kBlock, last = blockEnd(b); i < last; ++i) {
                if (!counted(values[i]))
                    continue;
                ++local[floatOrderKey(values[i]) >> 16];
                ++localValid;
            }
        }
        const std::lock_guard lock(merge);
        for (std::size_t k = 0; k < kBuckets; ++k)
            high16[k] += local[k];
        result.valid += localValid;
    });
    if (result.valid == 0)
        return result;

    const auto [lowRank, highRank] = ui::centralPercentileRanks(result.valid, percentage);
    // The bucket holding a rank and the rank's place within it.
    const auto locate = [](const std::vector<qsizetype>& counts, qsizetype rank, std::uint32_t* bucket,
                           qsizetype* within) {
        qsizetype before = 0;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            if (rank < before + counts[k]) {
                *bucket = std::uint32_t(k);
                *within = rank - before;
                return;
            }
            before += counts[k];
        }
    };
    std::array<std::uint32_t, 2> bucket{};
    std::array<qsizetype, 2> within{};
    locate(high16, lowRank, &bucket[0], &within[0]);
    locate(high16, highRank, &bucket[1], &within[1]);

    std::array<std::vector<qsizetype>, 2> low16 = {std::vector<qsizetype>(kBuckets, 0),
                                                   std::vector<qsizetype>(kBuckets, 0)};
    forRowBands(blocks, kBlock, [&](int first, int end) {
        std::array<std::vector<qsizetype>, 2> local = {std::vector<qsizetype>(kBuckets, 0),
                                                       std::vector<qsizetype>(kBuckets, 0)};
        for (int b = first; b < end; ++b) {
            for (qsizetype i = qsizetype(b) * kBlock, last = blockEnd(b); i < last; ++i) {
                if (!counted(values[i]))
                    continue;
                const std::uint32_t key = floatOrderKey(values[i]);
                const std::uint32_t top = key >> 16;
                if (top == bucket[0])
                    ++local[0][key & 0xffffu];
                else if (top == bucket[1])
                    ++local[1][key & 0xffffu];
            }
        }
        const std::lock_guard lock(merge);
        for (int s = 0; s < 2; ++s) {
            for (std::size_t k = 0; k < kBuckets; ++k)
                low16[s][k] += local[s][k];
        }
    });
    std::array<double, 2> ends{};
    for (int s = 0; s < 2; ++s) {
        // Both ranks in one bucket: its counts are all in the first table.
        const std::vector<qsizetype>& counts = bucket[s] == bucket[0] ? low16[0] : low16[1];
        std::uint32_t low = 0;
        qsizetype unused = 0;
        locate(counts, within[s], &low, &unused);
        ends[s] = floatFromOrderKey((bucket[s] << 16) | low);
    }
    if (ends[1] > ends[0])
        result.range = ui::ValueRange{ends[0], ends[1]};
    return result;
}

}  // namespace grid
