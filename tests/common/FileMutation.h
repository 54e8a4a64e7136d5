#pragma once

// Seeded damage to a file's bytes for the damaged-file tests, and their bounded loop of rounds.

#include <QByteArray>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace testsupport {

// A few seeded damages between `from` and the end: bit flips, bytes set to edge values or
// digits, a cut, a repeated span, a removed span, a 32-bit count or size set to an edge value.
inline QByteArray mutate(QByteArray bytes, std::mt19937& rng, qsizetype from = 0)
{
    if (bytes.size() <= from)
        return bytes;
    const int damages = 1 + int(rng() % 4);
    for (int d = 0; d < damages && bytes.size() > from; ++d) {
        const qsizetype span = bytes.size() - from;
        const qsizetype at = from + qsizetype(rng() % std::uint32_t(span));
        switch (rng() % 6) {
        case 0:
            bytes[at] = char(bytes[at] ^ char(1u << (rng() % 8)));
            break;
        case 1: {
            static const char edge[] = {'\0', '\xff', '\x7f', '\x80', '9', '-', '.', 'E', ',', '\n', '"', ' '};
            bytes[at] = edge[rng() % sizeof edge];
            break;
        }
        case 2:
            bytes.truncate(at);
            break;
        case 3: {
            const qsizetype n = std::min<qsizetype>(1 + rng() % 64, bytes.size() - at);
            bytes.insert(at, bytes.mid(at, n));
            break;
        }
        case 4:
            bytes.remove(at, std::min<qsizetype>(1 + rng() % 16, bytes.size() - at));
            break;
        default: {
            if (bytes.size() - at >= 4) {
                static const std::uint32_t values[] = {0, 1, 0x7fffffff, 0xffffffff, 0x10000, 255};
                const std::uint32_t v = values[rng() % 6];
                std::memcpy(bytes.data() + at, &v, 4);
            }
            break;
        }
        }
    }
    return bytes;
}

// `round(rng)` for seeds seed, seed + 1, ...: stops after `rounds` or `budgetMs`, whichever comes
// first, and at a fatal failure; the seed of a failing round is in the trace.
template <class Round>
void forRounds(std::uint32_t seed, int rounds, qint64 budgetMs, Round&& round)
{
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds && !timer.hasExpired(budgetMs); ++r) {
        std::mt19937 rng(seed + std::uint32_t(r));
        SCOPED_TRACE("seed " + std::to_string(seed + std::uint32_t(r)));
        round(rng);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

}  // namespace testsupport
