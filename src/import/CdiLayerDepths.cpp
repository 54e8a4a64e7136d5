/*
 * Turns one record's depth values into a full layer column in two passes. The first pass reads the
 * values in their given form and fills only part of the lists: tops and bottoms for the depth
 * forms, top and bottom RLs for the RL forms. The second pass, finishDepths() or finishRls(),
 * repairs each layer and derives the remaining lists from that pair and the ground level. Bad
 * input is not rejected: it is replaced by a neighbouring value, the surface or zero thickness,
 * and a flag in the result records the kind of repair. cdiDepthBreaks() then narrows the bottom
 * RLs of a finished column to floats.
 */
#include "import/CdiLayerDepths.h"

#include <algorithm>
#include <cmath>

namespace qirdata {

namespace {

// The limit itself is excluded: 999999.9 is usable, 1000000.0 and -1000000.0 are not.
constexpr double kAbsurdMagnitude = 1000000.0;

// One prepared input value of the depth forms.
struct Entry {
    // The two validity members are not opposites. A missing or unusable thickness is both valid
    // and invalid: its depth of 0 is used as it stands, and the flag is still raised. In the depth
    // forms such an entry is only invalid, and the reader falls back to the previous depth.
    double depth = 0.0;
    bool valid = false;
    bool signFixed = false;
    bool invalid = false;
};

bool usable(double v)
{
    return std::isfinite(v) && std::fabs(v) < kAbsurdMagnitude;
}

// Works for a single call: it holds references to the caller's values and result, so both must
// outlive it. The constructor alone already leaves a well-formed, zero-filled result; build()
// needs at least one layer, because the top forms index the last layer as m_n - 1.
class DepthBuilder {
public:
    DepthBuilder(int layerCount, const QList<double>& values, DepthFieldType type, DepthSignConvention convention,
                 double groundLevel, CdiLayerDepths& out)
        : m_n(std::size_t(layerCount)), m_values(values), m_type(type), m_convention(convention), m_ground(groundLevel),
          r(out)
    {
        // The result may be reused from an earlier record with another layer count, so the lists
        // are resized and zeroed and the flags cleared here. The later passes only ever raise
        // flags, so a stale one would otherwise survive.
        for (std::vector<double>* list : {&r.topDepth, &r.bottomDepth, &r.thickness, &r.topRl, &r.bottomRl,
                                          &r.midDepth, &r.midRl})
            list->assign(m_n, 0.0);
        r.signViolation = false;
        r.invalidValues = false;
        r.nonMonotonic = false;
        r.negativeThickness = false;
        r.inferredLastBottom = false;
        r.aboveGround = false;
        r.extraValues = std::size_t(values.size()) > m_n;
    }

    void build()
    {
        // Each reading pass must run before its finishing pass, which takes the pair it left as
        // input. The RL forms skip prepareEntries() because they read the values through
        // rawValue() and do not use the entry count. A type without a case of its own is read as
        // bottom depths.
        switch (m_type) {
        case DepthFieldType::TopDepth:
            prepareEntries();
            fromTops();
            finishDepths();
            break;
        case DepthFieldType::Thickness:
            prepareEntries();
            fromThicknesses();
            finishDepths();
            break;
        case DepthFieldType::RlTopOfLayer:
            fromTopRls();
            finishRls();
            break;
        case DepthFieldType::RlBottomOfLayer:
            fromBottomRls();
            finishRls();
            break;
        case DepthFieldType::BottomDepth:
        case DepthFieldType::BottomDepthWithRl:
        default:
            prepareEntries();
            fromBottoms();
            finishDepths();
            break;
        }
    }

private:
    bool thicknessForm() const { return m_type == DepthFieldType::Thickness; }

    // Entries are made from the values as they are read; past the values they are missing.
    void prepareEntries() { m_entryCount = std::max(std::size_t(m_values.size()), m_n); }

    Entry entry(std::size_t i) const
    {
        // Entries past the end of the values and unusable values are treated alike: a thickness
        // becomes 0, a depth is left for the caller to replace.
        Entry e;
        if (i >= std::size_t(m_values.size())) {
            e.valid = thicknessForm();
            e.invalid = true;
            return e;
        }
        const double v = m_values[qsizetype(i)];
        if (!usable(v)) {
            e.invalid = true;
            e.valid = thicknessForm();
            return e;
        }
        e.valid = true;
        if (!depthFieldTypeHasSignConvention(m_type)) {
            // A thickness is a length: no convention flips it; a negative one is clamped where
            // the layers are stacked.
            e.depth = v;
            return e;
        }
        double depth = depthBelowGround(v, m_convention);
        // A value on the wrong side of the convention is moved to the surface, not mirrored: a
        // depth below ground of -5 becomes 0, not 5. The entry stays valid, so only the sign
        // violation is reported, not an invalid value.
        if (depth < 0.0) {
            depth = 0.0;
            e.signFixed = true;
        }
        e.depth = depth;
        return e;
    }

    // The depth of entry i, or `previous` when it holds none.
    double read(std::size_t i, double previous)
    {
        // The entry is const and raises no flags itself; they are transferred to the result here.
        // Passing the previous depth as fallback gives a layer with a missing value zero thickness
        // instead of a jump back to the surface.
        const Entry e = entry(i);
        if (e.signFixed)
            r.signViolation = true;
        double result = previous;
        if (e.valid)
            result = e.depth;
        else
            r.invalidValues = true;
        if (e.invalid)
            r.invalidValues = true;
        return result;
    }

    // Each bottom is the next layer's top, so the last layer needs a bottom from elsewhere: the
    // first valid surplus value, else the thickness of the deepest layer above it that has one.
    // Tops 0, 10, 25 for three layers give bottoms 10, 25 and an inferred 40 (25 + 15); with a
    // fourth value of 45 the last bottom is 45 and nothing is inferred.
    void fromTops()
    {
        auto& top = r.topDepth;
        auto& bottom = r.bottomDepth;
        auto& thick = r.thickness;
        for (std::size_t i = 0; i < m_n; ++i) {
            const double previous = i == 0 ? 0.0 : top[i - 1];
            double t = read(i, previous);
            if (!std::isfinite(t)) {
                t = previous;
                r.invalidValues = true;
            }
            if (i == 0 && (!entry(0).valid || entry(0).invalid)) {
                t = 0.0;
            } else if (t < 0.0) {
                t = 0.0;
                r.aboveGround = true;
            } else if (i > 0 && t < previous) {
                // Tops may repeat but not decrease: 0, 10, 8 becomes 0, 10, 10, so the second
                // layer ends up with zero thickness.
                t = previous;
                r.nonMonotonic = true;
            }
            top[i] = t;
        }
        // Zero-thickness layers are passed over, so a repaired or repeated top just above the last
        // layer does not make the inferred thickness 0. If no layer has a positive thickness, the
        // last one gets 0 as well.
        double lastPositive = 0.0;
        bool seenPositive = false;
        for (std::size_t i = 0; i + 1 < m_n; ++i) {
            double b = std::max(top[i + 1], top[i]);
            if (!std::isfinite(b)) {
                b = top[i];
                r.invalidValues = true;
            }
            bottom[i] = b;
            thick[i] = std::max(b - top[i], 0.0);
            if (thick[i] > 0.0) {
                lastPositive = thick[i];
                seenPositive = true;
            }
        }
        const std::size_t last = m_n - 1;
        double lastThickness = lastPositive;
        if ((!seenPositive || !std::isfinite(lastPositive)) && m_n >= 2) {
            lastThickness = std::max(top[last] - top[last - 1], 0.0);
        }
        if (!std::isfinite(lastThickness) || lastThickness < 0.0)
            lastThickness = 0.0;
        bool found = false;
        // Starts at the first value beyond the layer count. Unusable surplus values raise their
        // flag and the search goes on; a usable one shallower than the last top is raised to that
        // top, which leaves the last layer with zero thickness.
        for (std::size_t i = m_n; i < m_entryCount; ++i) {
            const Entry e = entry(i);
            if (e.signFixed)
                r.signViolation = true;
            if (e.valid) {
                bottom[last] = std::max(e.depth, top[last]);
                found = true;
                break;
            }
            if (e.invalid)
                r.invalidValues = true;
        }
        if (!found) {
            r.inferredLastBottom = true;
            bottom[last] = std::max(top[last] + lastThickness, top[last]);
        }
        thick[last] = std::max(bottom[last] - top[last], 0.0);
    }

    // Layers are contiguous from the surface: each top is the repaired bottom above it, so one bad
    // value cannot open a gap. Bottoms 10, 8, 20 give layers 0-10, 10-10 and 10-20 with
    // nonMonotonic set.
    void fromBottoms()
    {
        for (std::size_t i = 0; i < m_n; ++i) {
            const double t = i == 0 ? 0.0 : r.bottomDepth[i - 1];
            double b = read(i, t);
            if (!std::isfinite(b)) {
                b = t;
                r.invalidValues = true;
            }
            if (i > 0 && b < t) {
                b = t;
                r.nonMonotonic = true;
            }
            r.topDepth[i] = t;
            r.bottomDepth[i] = b;
            r.thickness[i] = b - t;
        }
    }

    // Stacks the lengths from the surface down. A negative or unusable one adds nothing to the
    // running depth, so thicknesses 5, -2, 10 give bottoms 5, 5, 15. The thickness list itself is
    // filled by finishDepths() from the resulting differences.
    void fromThicknesses()
    {
        double running = 0.0;
        for (std::size_t i = 0; i < m_n; ++i) {
            const Entry e = entry(i);
            double th = 0.0;
            if (!e.valid) {
                r.invalidValues = true;
            } else if (e.depth < 0.0) {
                r.negativeThickness = true;
            } else {
                th = e.depth;
            }
            if (e.invalid)
                r.invalidValues = true;
            if (!std::isfinite(th)) {
                th = 0.0;
                r.invalidValues = true;
            }
            r.topDepth[i] = running;
            running += th;
            r.bottomDepth[i] = running;
        }
    }

    // A top depth that is missing or above ground becomes 0, a bottom that is missing or above
    // its top becomes the top; each repair raises its flag.
    void repairDepthPair(double& t, double& b)
    {
        // The order matters: the top is made finite before it can stand in for a missing bottom,
        // and clamped to the surface before the bottom is compared with it. A layer from -3 to -1
        // thus becomes 0 to 0 and raises both aboveGround and negativeThickness.
        if (!std::isfinite(t)) {
            t = 0.0;
            r.invalidValues = true;
        }
        if (!std::isfinite(b)) {
            b = t;
            r.invalidValues = true;
        }
        if (t < 0.0) {
            t = 0.0;
            r.aboveGround = true;
        }
        if (b < t) {
            b = t;
            r.negativeThickness = true;
        }
    }

    // RLs fall as depth grows, so each is the ground level minus the depth. With the ground at
    // 100, a layer from 10 to 25 gets thickness 15, mid depth 17.5 and RLs 90, 75 and 82.5.
    // Without a finite ground level the RLs are relative to 0 and the column is flagged.
    void finishDepths()
    {
        double g = m_ground;
        if (!std::isfinite(g)) {
            g = 0.0;
            r.invalidValues = true;
        }
        for (std::size_t i = 0; i < m_n; ++i) {
            double t = r.topDepth[i];
            double b = r.bottomDepth[i];
            repairDepthPair(t, b);
            const double th = std::max(b - t, 0.0);
            const double mid = t + th * 0.5;
            r.topDepth[i] = t;
            r.bottomDepth[i] = b;
            r.thickness[i] = th;
            r.midDepth[i] = mid;
            r.topRl[i] = g - t;
            r.bottomRl[i] = g - b;
            r.midRl[i] = g - mid;
        }
    }

    // Uses the same fallback as finishRls(), which must agree with it or the first layer would
    // shift. The flag for a ground level that is not finite is left to finishRls().
    double rlGround() const { return std::isfinite(m_ground) ? m_ground : 0.0; }

    bool rawValue(std::size_t i, double& out) const
    {
        if (i >= std::size_t(m_values.size()) || !usable(m_values[qsizetype(i)]))
            return false;
        out = m_values[qsizetype(i)];
        return true;
    }

    // As in fromTops(), a bottom is the next top, but the order is reversed: RLs must not rise
    // from layer to layer. A missing first top becomes the ground level, a later one repeats the
    // top above. Tops 100, 90, 70 give bottoms 90, 70 and an inferred 50 (70 - 20). Surplus values
    // are not consulted here, so the last bottom is inferred in each case; a single layer gets
    // zero thickness.
    void fromTopRls()
    {
        const double g = rlGround();
        auto& top = r.topRl;
        auto& bottom = r.bottomRl;
        for (std::size_t i = 0; i < m_n; ++i) {
            double v = 0.0;
            if (!rawValue(i, v)) {
                r.invalidValues = true;
                v = i == 0 ? g : top[i - 1];
            }
            if (i > 0 && v > top[i - 1]) {
                v = top[i - 1];
                r.nonMonotonic = true;
            }
            top[i] = v;
        }
        double lastPositive = 0.0;
        for (std::size_t i = 0; i + 1 < m_n; ++i) {
            bottom[i] = top[i + 1];
            const double difference = top[i] - bottom[i];
            if (difference > 0.0)
                lastPositive = difference;
        }
        r.inferredLastBottom = true;
        bottom[m_n - 1] = top[m_n - 1] - lastPositive;
    }

    // The first layer starts at the ground level, so a first bottom above ground is also lowered
    // to it and counts as nonMonotonic. With the ground at 100, bottoms 90, 95, 70 give layers
    // 100-90, 90-90 and 90-70.
    void fromBottomRls()
    {
        const double g = rlGround();
        for (std::size_t i = 0; i < m_n; ++i) {
            const double t = i == 0 ? g : r.bottomRl[i - 1];
            double b = 0.0;
            if (!rawValue(i, b)) {
                r.invalidValues = true;
                b = t;
            }
            if (b > t) {
                b = t;
                r.nonMonotonic = true;
            }
            r.topRl[i] = t;
            r.bottomRl[i] = b;
        }
    }

    // The mirror of finishDepths(): here the RLs are the input and the depths are derived, a layer
    // from RL 90 to 75 under a ground level of 100 becoming 10 to 25.
    void finishRls()
    {
        double g = m_ground;
        if (!std::isfinite(g)) {
            g = 0.0;
            r.invalidValues = true;
        }
        for (std::size_t i = 0; i < m_n; ++i) {
            double topRl = r.topRl[i];
            double bottomRl = r.bottomRl[i];
            if (!std::isfinite(topRl)) {
                topRl = g;
                r.invalidValues = true;
            }
            // Relies on the top having been made finite just above, so the fallback is a usable
            // number.
            if (!std::isfinite(bottomRl)) {
                bottomRl = topRl;
                r.invalidValues = true;
            }
            if (topRl < bottomRl) {
                bottomRl = topRl;
                r.negativeThickness = true;
            }
            double t = g - topRl;
            double b = g - bottomRl;
            repairDepthPair(t, b);
            const double th = std::max(b - t, 0.0);
            r.topDepth[i] = t;
            r.bottomDepth[i] = b;
            r.thickness[i] = th;
            r.midDepth[i] = t + th * 0.5;
            r.topRl[i] = topRl;
            r.bottomRl[i] = bottomRl;
            r.midRl[i] = topRl - (topRl - bottomRl) * 0.5;
        }
    }

    std::size_t m_n;
    const QList<double>& m_values;
    DepthFieldType m_type;
    DepthSignConvention m_convention;
    double m_ground;
    std::size_t m_entryCount = 0;
    CdiLayerDepths& r;
};

}  // namespace

CdiLayerDepths buildCdiLayerDepths(int layerCount, const QList<double>& values, DepthFieldType depthFieldType,
                                   DepthSignConvention signConvention, double groundLevel)
{
    CdiLayerDepths depths;
    buildCdiLayerDepths(layerCount, values, depthFieldType, signConvention, groundLevel, depths);
    return depths;
}

void buildCdiLayerDepths(int layerCount, const QList<double>& values, DepthFieldType depthFieldType,
                         DepthSignConvention signConvention, double groundLevel, CdiLayerDepths& out)
{
    if (layerCount <= 0) {
        static const QList<double> none;
        // The constructor does all the work, and build() must not follow with zero layers, as m_n
        // - 1 would wrap around. The empty list is passed in place of the caller's values so that
        // extraValues stays false.
        DepthBuilder(0, none, depthFieldType, signConvention, groundLevel, out);  // empty lists, no flags
        return;
    }
    DepthBuilder(layerCount, values, depthFieldType, signConvention, groundLevel, out).build();
}

std::vector<float> cdiDepthBreaks(const CdiLayerDepths& depths, double groundLevel, bool* reset)
{
    // "Reset to ground" means the surface of this station, not elevation 0.
    float ground = static_cast<float>(groundLevel);
    if (!std::isfinite(ground))
        ground = 0.0f;
    bool anyReset = false;
    std::vector<float> breaks;
    breaks.reserve(depths.bottomRl.size());
    for (double bottom : depths.bottomRl) {
        // Narrowed before the test, because a finite double beyond the range of a float becomes
        // infinite only in the conversion.
        float value = static_cast<float>(bottom);
        if (!std::isfinite(value)) {
            value = ground;
            anyReset = true;
        }
        breaks.push_back(value);
    }
    // The pointer is optional; when given it is written in both cases, so the caller need not
    // initialise it.
    if (reset)
        *reset = anyReset;
    return breaks;
}

}  // namespace qirdata
