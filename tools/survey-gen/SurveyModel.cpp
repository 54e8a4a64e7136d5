/*
 * Computes the numbers of one synthetic survey station at a time from hashed random draws and
 * smooth lattice noise. The constructor derives once what the whole survey shares, from the line
 * direction to the layer bottoms, gate sensitivities and noise floor, with later steps building on
 * earlier ones. station() then only reads that state: it rebuilds its line's frame, places the
 * station, samples the noise fields there, blends them into a layered earth and turns that into
 * decays. Random streams and lattices are keyed by hashes of the seed, so no call depends on an
 * earlier one.
 */
#include "survey-gen/SurveyGen.h"

#include "survey-gen/DetMath.h"
#include "survey-gen/Random.h"

#include <algorithm>
#include <cmath>

namespace surveygen {

namespace {

// Keys of the smooth fields; each field draws its own lattice.
enum FieldKey : std::uint64_t {
    // Changing a key changes the survey of every seed. Some fields add offsets to theirs (kKeyDem
    // + 7 and + 13, kKeyMag + 7, kKeyConductivity + 0 to 4), so a new key has to avoid those sums
    // too.
    kKeySurvey = 0x5eed,
    kKeyLine = 0x11e,
    kKeyStation = 0x57a7,
    kKeyDem = 0xde30,
    kKeyHeight = 0x4e16,
    kKeyCurrent = 0xc0a4,
    kKeyPowerline = 0x9115,
    kKeyMag = 0x3a60,
    kKeyResidual = 0x4e51,
    kKeyDepthScale = 0xd397,
    kKeyX = 0x7a0,
    kKeyY = 0x7a1,
    kKeyConductivity = 0xc0d0,
};

constexpr int kBasisCount = 5;
constexpr double kBasisCentres[kBasisCount] = {8.0, 30.0, 80.0, 160.0, 300.0};      // metres
constexpr double kBasisAmplitudes[kBasisCount] = {0.9, 0.8, 0.7, 0.6, 0.5};         // decades
constexpr double kBasisScales[kBasisCount] = {900.0, 1400.0, 2000.0, 2800.0, 3600.0};  // metres
constexpr double kLog2E = 1.44269504088896340736;
constexpr double kAmplitudeScale = 1000.0;  // pV/A/m^4 at 1 S/m and 1 ms
// Noise floor as a share of the last gate over background ground: late gates of resistive
// ground dip below zero now and then.
constexpr double kNoiseFloorShare = 0.6;
constexpr double kRelativeNoise = 0.03;
constexpr double kMagNullChance = 0.002;
constexpr double kNullValue = -99999.0;

double gaussian(double q)
{
    // exp2(-q² · log2 e) equals e^(-q²): 1 at q = 0 and about 0.37 at q = 1.
    return exp2Det(-q * q * kLog2E);
}

double lattice(std::uint64_t key, double ix, double iy)
{
    const std::uint64_t h = hashLattice(key, static_cast<std::int64_t>(ix), static_cast<std::int64_t>(iy));
    // The top 53 bits fit a double exactly and, scaled by 2^-52, run from 0 to just under 2, so
    // the result lies in [-1, 1).
    return double(h >> 11) * 0x1.0p-52 - 1.0;
}

double valueNoise(std::uint64_t key, double x, double y)
{
    // Coordinates can be negative, as a line may start before the origin. floor puts x = -0.3 in
    // cell -1 with offset 0.7, where a cast would give cell 0 and offset -0.3.
    const double ix = std::floor(x);
    const double iy = std::floor(y);
    const double u = fade(x - ix);
    const double v = fade(y - iy);
    const double c00 = lattice(key, ix, iy);
    const double c10 = lattice(key, ix + 1.0, iy);
    const double c01 = lattice(key, ix, iy + 1.0);
    const double c11 = lattice(key, ix + 1.0, iy + 1.0);
    const double bottom = c00 + (c10 - c00) * u;
    const double top = c01 + (c11 - c01) * u;
    return bottom + (top - bottom) * v;
}

Number fixed(double value, int decimals)
{
    return quantizeFixed(value, decimals);
}

}  // namespace

struct SurveyModel::LineFrame {
    std::int64_t number = 0;
    bool reversed = false;
    double startOffset = 0.0;  // metres along the line where station 0 of the flight sits
    double bow = 0.0;          // metres of sideways bow at the middle
    double wiggle = 0.0;       // metres of S-shaped drift
    std::int64_t firstFiducialTenths = 0;
};

SurveyModel::SurveyModel(const Options& options)
    : m_layout(buildLayout(options)),
      m_lines(options.lines),
      m_stations(options.stations),
      m_components(options.components),
      m_gates(options.gates),
      m_key(hashKeys(options.seed, kKeySurvey))
{
    // The draws below share one stream, so adding, removing or reordering one changes the later
    // values for a given seed.
    Rng rng(m_key);
    // A block in the middle of MGA zone 52 (central Australia).
    m_originEast = 350000.0 + 300000.0 * rng.uniform();
    m_originNorth = 7000000.0 + 600000.0 * rng.uniform();
    const double slope = rng.uniform(-0.1, 0.1);
    const double norm = std::sqrt(1.0 + slope * slope);
    m_alongEast = 1.0 / norm;
    m_alongNorth = slope / norm;
    m_lineSpacing = 100.0 + 50.0 * std::floor(rng.uniform() * 5.0);
    m_stationSpacing = rng.uniform(10.0, 15.0);
    m_firstLineNumber = (1 + static_cast<std::int64_t>(rng.uniform() * 9.0)) * 100000 + 10;
    m_backgroundLogSigma = rng.uniform(-2.6, -1.8);

    // Gate centres, log-spaced over about three decades, written with four significant digits.
    const double firstGate = rng.uniform(0.007, 0.012);
    const double decades = rng.uniform(2.8, 3.1);
    m_gateTimes.resize(static_cast<std::size_t>(m_gates));
    for (int g = 0; g < m_gates; ++g) {
        const double t = firstGate * pow10Det(decades * g / (m_gates - 1));
        // The rounded time is stored, not t, so the decays are computed from the same gate times
        // that gateTimesMs() reports.
        m_gateTimes[static_cast<std::size_t>(g)] =
            toDouble(quantizeScientific(t, 3), NumberStyle::Scientific, 3);
    }

    // Layer bottoms: thicknesses growing geometrically from a few metres.
    const double firstThickness = rng.uniform(3.0, 4.0);
    const double growth = rng.uniform(1.08, 1.10);
    m_layerBottoms.resize(kCdiLayers);
    std::vector<double> mids(kCdiLayers);
    std::vector<double> thickness(kCdiLayers);
    double top = 0.0;
    double h = firstThickness;
    for (int i = 0; i < kCdiLayers; ++i) {
        thickness[static_cast<std::size_t>(i)] = h;
        mids[static_cast<std::size_t>(i)] = top + 0.5 * h;
        top += h;
        m_layerBottoms[static_cast<std::size_t>(i)] = top;
        h *= growth;
    }

    // Depth shapes of the conductivity anomalies: bumps in log depth.
    m_basis.resize(static_cast<std::size_t>(kCdiLayers * kBasisCount));
    for (int i = 0; i < kCdiLayers; ++i) {
        for (int k = 0; k < kBasisCount; ++k) {
            // Distance is counted in octaves of depth: a layer at twice the centre depth has q =
            // 1.11 and weight 0.29, as has one at half of it.
            const double q = log2Det(mids[static_cast<std::size_t>(i)] / kBasisCentres[k]) / 0.9;
            m_basis[static_cast<std::size_t>(i * kBasisCount + k)] = gaussian(q);
        }
    }

    // Each gate sees the layers around its diffusion depth in the background half-space.
    const double backgroundResistivity = pow10Det(-m_backgroundLogSigma);
    const double turnOn = 0.05;  // ms: below it the decay flattens
    m_sensitivity.assign(static_cast<std::size_t>(m_gates * kCdiLayers), 0.0);
    m_decayShape.resize(static_cast<std::size_t>(m_gates));
    for (int g = 0; g < m_gates; ++g) {
        const double t = m_gateTimes[static_cast<std::size_t>(g)];
        // t is in milliseconds, hence the division by 1000. At 100 ohm-m and 1 ms the depth is
        // about 95 m.
        const double depth = 0.6 * 503.0 * std::sqrt(backgroundResistivity * t / 1000.0);
        double sum = 0.0;
        for (int i = 0; i < kCdiLayers; ++i) {
            const double q = log2Det(mids[static_cast<std::size_t>(i)] / depth) / 0.8;
            const double w = gaussian(q) * thickness[static_cast<std::size_t>(i)];
            m_sensitivity[static_cast<std::size_t>(g * kCdiLayers + i)] = w;
            sum += w;
        }
        for (int i = 0; i < kCdiLayers; ++i) {
            double& w = m_sensitivity[static_cast<std::size_t>(g * kCdiLayers + i)];
            // Rows summing to 1 make uniform ground return its own log conductivity. If all
            // weights underflow to zero, the deepest layer takes the whole row, which avoids a
            // division by zero.
            w = sum > 0 ? w / sum : (i == kCdiLayers - 1 ? 1.0 : 0.0);
        }
        const double r = turnOn / t;
        // t·t·√t is t^2.5 and r·√r is r^1.5. At t = 0.05 ms r is 1, which halves the plain power
        // law.
        m_decayShape[static_cast<std::size_t>(g)] = 1.0 / (t * t * std::sqrt(t)) / (1.0 + r * std::sqrt(r));
    }
    const double background = pow10Det(m_backgroundLogSigma);
    // The same formula as a decay in station() at height factor 1, so m_decayShape must be filled
    // first. Over background ground the last gate's signal is 1 / 0.6, about 1.7 standard
    // deviations of this noise.
    m_noiseFloor = kNoiseFloorShare * kAmplitudeScale * background * std::sqrt(background) * m_decayShape.back();
}

std::int64_t SurveyModel::lineNumber(int line) const
{
    return m_firstLineNumber + 10 * static_cast<std::int64_t>(line);
}

QString SurveyModel::componentId(int component)
{
    static const char* const kIds[] = {"Z", "X", "Y"};
    return QLatin1String(kIds[std::clamp(component, 0, 2)]);
}

SurveyModel::LineFrame SurveyModel::lineFrame(int line) const
{
    // Seeded from the survey key and the line index, so the stations of a line, which each rebuild
    // the frame, all get the same one.
    Rng rng(hashKeys(m_key, kKeyLine, static_cast<std::uint64_t>(line)));
    LineFrame frame;
    frame.number = lineNumber(line);
    frame.reversed = (line % 2) == 1;  // flown back and forth
    frame.startOffset = rng.uniform(-3.0, 3.0) * m_stationSpacing;
    frame.bow = rng.uniform(-30.0, 30.0);
    frame.wiggle = rng.uniform(-40.0, 40.0);
    frame.firstFiducialTenths =
        100000 + static_cast<std::int64_t>(line) * (4 * static_cast<std::int64_t>(m_stations) + 1800);
    return frame;
}

double SurveyModel::field(std::uint64_t key, double x, double y, double scale, int octaves) const
{
    // The multiplication spreads neighbouring keys far apart. Octaves just add to the base, so
    // without it the second octave of kKeyX could land on the lattice of kKeyY, whose key is one
    // higher.
    const std::uint64_t base = m_key ^ (key * 0x9E3779B97F4A7C15ull);
    double sum = 0.0;
    double norm = 0.0;
    double amplitude = 1.0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * valueNoise(base + static_cast<std::uint64_t>(o), x / scale, y / scale);
        norm += amplitude;
        amplitude *= 0.5;
        scale *= 0.5;
    }
    return sum / norm;
}

void SurveyModel::station(int line, int station, Number* values) const
{
    const LineFrame frame = lineFrame(line);
    Rng rng(hashKeys(m_key, kKeyStation, static_cast<std::uint64_t>(line), static_cast<std::uint64_t>(station)));

    // Position: along the line with a little jitter, a gentle bow and S-drift sideways.
    const int k = frame.reversed ? m_stations - 1 - station : station;
    // k is the place along the line, station the order in the file. On a reversed line station 0
    // sits at the far end, while the fiducial below still rises with station.
    const double along = frame.startOffset + (k + 0.3 * (rng.uniform() - 0.5)) * m_stationSpacing;
    const double f = m_stations > 1 ? double(k) / (m_stations - 1) : 0.5;
    // The bow term is full at f = 0.5. The S term peaks at about half of wiggle, with opposite
    // signs, near f = 0.21 and 0.79. Both are zero at the line's ends.
    const double sideways = frame.bow * 4.0 * f * (1.0 - f) + frame.wiggle * 5.2 * f * (1.0 - f) * (2.0 * f - 1.0)
                            + 0.4 * rng.normal();
    const double across = line * m_lineSpacing + sideways;
    const double x = m_alongEast * along - m_alongNorth * across;
    const double y = m_alongNorth * along + m_alongEast * across;

    const double dem = 380.0 + 120.0 * field(kKeyDem, x, y, 6000.0, 2) + 25.0 * field(kKeyDem + 7, x, y, 900.0, 2)
                       + 2.0 * field(kKeyDem + 13, x, y, 120.0, 1);
    // At a scale of 500 m, line * 1000 moves two lattice rows per line, so each line has its own
    // height pattern, whereas fields sampled at x, y carry across lines. The clamp also keeps the
    // divisor in heightFactor above zero.
    const double height =
        std::clamp(36.0 + 7.0 * field(kKeyHeight, along, line * 1000.0, 500.0, 2) + 0.3 * rng.normal(), 20.0, 90.0);
    const double current = 108.0 + 2.0 * field(kKeyCurrent, along, line * 1000.0, 2000.0, 1) + 0.05 * rng.normal();
    const double line50 = std::max(0.0, field(kKeyPowerline, x, y, 2500.0, 2));
    const double powerline = 0.05 + 3.0 * line50 * line50 + 0.01 * std::fabs(rng.normal());
    double mag = 56500.0 + 350.0 * field(kKeyMag, x, y, 5000.0, 2) + 60.0 * field(kKeyMag + 7, x, y, 700.0, 2)
                 + 0.4 * rng.normal();
    // This draw is made for every station, after the value's own noise, so a null does not shift
    // the draws that follow.
    if (rng.uniform() < kMagNullChance)
        mag = kNullValue;
    const double residual = std::max(0.1, 0.9 + 0.35 * field(kKeyResidual, x, y, 1200.0, 2) + 0.05 * rng.normal());

    // Layered earth: background plus smooth anomalies, each with its own depth shape.
    double coefficients[kBasisCount];
    for (int b = 0; b < kBasisCount; ++b)
        coefficients[b] = kBasisAmplitudes[b] * field(kKeyConductivity + static_cast<std::uint64_t>(b), x, y, kBasisScales[b], 2);
    double logSigma[kCdiLayers];
    double shallow = 0.0;
    for (int i = 0; i < kCdiLayers; ++i) {
        double value = m_backgroundLogSigma;
        const double* basis = &m_basis[static_cast<std::size_t>(i * kBasisCount)];
        for (int b = 0; b < kBasisCount; ++b)
            value += coefficients[b] * basis[b];
        logSigma[i] = std::clamp(value, -4.0, 0.5);
        if (i < 10)
            shallow += logSigma[i];
    }
    shallow /= 10.0;
    // At background level this is 230 m; shallow layers one decade more conductive bring it down
    // to 120 m.
    const double doi = std::clamp(230.0 - 110.0 * (shallow - m_backgroundLogSigma), 60.0, 550.0);
    const double depthScale = 1.0 + 0.05 * field(kKeyDepthScale, x, y, 3000.0, 1);

    int v = 0;
    // The writing order has to follow the columns of buildLayout(), since position alone ties a
    // value to its channel. Three components of 30 gates make 11 + 60 + 90 = 161 values, and the
    // caller's array must hold them all.
    values[v++] = Number{frame.number, 0};
    values[v++] = Number{frame.firstFiducialTenths + 4 * static_cast<std::int64_t>(station), 0};
    values[v++] = fixed(m_originEast + x, 2);
    values[v++] = fixed(m_originNorth + y, 2);
    values[v++] = fixed(dem, 2);
    values[v++] = fixed(height, 2);
    values[v++] = fixed(current, 3);
    values[v++] = fixed(powerline, 4);
    values[v++] = fixed(mag, 3);
    values[v++] = fixed(residual, 3);
    values[v++] = fixed(doi, 2);
    for (int i = 0; i < kCdiLayers; ++i)
        values[v++] = quantizeScientific(pow10Det(logSigma[i]), 5);
    for (int i = 0; i < kCdiLayers; ++i)
        values[v++] = fixed(m_layerBottoms[static_cast<std::size_t>(i)] * depthScale, 2);

    // Decays: dB/dt of the conductivity each gate sees, with relative noise and a noise floor
    // that makes some late gates negative over resistive ground.
    const double heightFactor = std::sqrt(35.0 / height);
    const double factors[kMaxComponents] = {1.0, 0.4 * field(kKeyX, x, y, 1500.0, 2), 0.12 * field(kKeyY, x, y, 1500.0, 2)};
    // Sized for kMaxGates, so m_gates must not exceed it.
    double decay[kMaxGates];
    for (int g = 0; g < m_gates; ++g) {
        const double* w = &m_sensitivity[static_cast<std::size_t>(g * kCdiLayers)];
        double apparent = 0.0;
        for (int i = 0; i < kCdiLayers; ++i)
            apparent += w[i] * logSigma[i];
        const double sigma = pow10Det(apparent);
        decay[g] = kAmplitudeScale * sigma * std::sqrt(sigma) * m_decayShape[static_cast<std::size_t>(g)] * heightFactor;
    }
    for (int c = 0; c < m_components; ++c) {
        for (int g = 0; g < m_gates; ++g) {
            // The factor can be negative for X and Y, which flips the decay's sign. The noise
            // floor is not scaled with it, so these weaker components sink into the noise at
            // earlier gates.
            const double clean = decay[g] * factors[c];
            const double noisy = clean * (1.0 + kRelativeNoise * rng.normal()) + m_noiseFloor * rng.normal();
            values[v++] = quantizeScientific(noisy, 5);
        }
    }
}

}  // namespace surveygen
