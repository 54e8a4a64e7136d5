#pragma once

#include <cstdint>

namespace surveygen {

// Our own generators, so that a seed gives the same survey on every library and platform.
inline std::uint64_t splitmix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// One well-mixed value from several keys.
inline std::uint64_t hashKeys(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0, std::uint64_t d = 0)
{
    std::uint64_t state = a;
    std::uint64_t h = splitmix64(state);
    state = h ^ b;
    h = splitmix64(state);
    state = h ^ c;
    h = splitmix64(state);
    state = h ^ d;
    return splitmix64(state);
}

// A single-round hash of a lattice point, for value noise.
inline std::uint64_t hashLattice(std::uint64_t key, std::int64_t ix, std::int64_t iy)
{
    std::uint64_t state = key ^ (static_cast<std::uint64_t>(ix) * 0xD6E8FEB86659FD93ull)
                          ^ (static_cast<std::uint64_t>(iy) * 0xCA5A826395121157ull);
    return splitmix64(state);
}

// xoshiro256**, seeded through splitmix64.
class Rng {
public:
    explicit Rng(std::uint64_t seed)
    {
        std::uint64_t state = seed;
        for (auto& word : m_s)
            word = splitmix64(state);
    }

    std::uint64_t next()
    {
        const std::uint64_t result = rotl(m_s[1] * 5, 7) * 9;
        const std::uint64_t t = m_s[1] << 17;
        m_s[2] ^= m_s[0];
        m_s[3] ^= m_s[1];
        m_s[1] ^= m_s[2];
        m_s[0] ^= m_s[3];
        m_s[2] ^= t;
        m_s[3] = rotl(m_s[3], 45);
        return result;
    }

    // Uniform in [0, 1) with 53 random bits.
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }

    // Roughly standard normal: four 16-bit uniforms summed (Irwin-Hall), scaled to unit
    // variance. Plain arithmetic keeps it identical everywhere.
    double normal()
    {
        const std::uint64_t bits = next();
        double sum = 0.0;
        for (int i = 0; i < 4; ++i)
            sum += double((bits >> (16 * i)) & 0xFFFFu) + 0.5;
        return (sum * (1.0 / 65536.0) - 2.0) * 1.7320508075688772;
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t m_s[4];
};

}  // namespace surveygen
