/*
 * Runs the per-line field algorithms on short, hand-made lines and compares each station's result
 * with a number worked out by hand. Helpers turn plain lists of doubles into algorithm input and
 * turn results back into lists, with NaN standing for no value on both sides. The scalar test is a
 * table of named rows that share one loop. The array test reuses one input for several algorithms
 * and changes its validity flags between calls, so the order of its steps matters.
 */
#include "export/CalculatedFields.h"

#include "core/Station.h"

#include <gtest/gtest.h>

#include <cmath>
#include "core/Nan.h"

namespace {

using core::kNaN;
using Alg = CalculatedFieldAlgorithm;

QList<CalculatedFieldValue> scalars(const QList<double>& v)
{
    QList<CalculatedFieldValue> r;
    for (double x : v) {
        CalculatedFieldValue value;
        value.scalar = x;
        r.append(value);
    }
    return r;
}

// The axis starts at 0.1 and rises by 0.1, which tells it apart from the index axis 0, 1, 2 that
// an invalid station receives.
CalculatedFieldValue arrayValue(const QList<double>& values)
{
    CalculatedFieldValue r;
    r.isArray = true;
    r.values = values;
    for (int i = 0; i < values.size(); ++i)
        r.axis.append(0.1 * (i + 1));
    return r;
}

// The line is as long as the longer list. A station beyond the end of the values gets NaN as its
// station value, so a call with plan points alone leaves the coordinates as the one source of
// distance.
QList<core::Station> stationsAt(const QList<double>& values, const QList<QPointF>& plan = {})
{
    QList<core::Station> out;
    for (int i = 0; i < std::max(values.size(), plan.size()); ++i) {
        core::Station s;
        s.station = i < values.size() ? values.at(i) : kNaN;
        if (i < plan.size()) {
            s.easting = plan.at(i).x();
            s.northing = plan.at(i).y();
        }
        out.append(s);
    }
    return out;
}

// The station list is kept as a pointer, so it must outlive the input; passing a temporary list
// would leave the pointer dangling. Every station starts valid and tests clear single flags
// afterwards.
LineAlgorithmInput scalarLine(const QList<double>& a, const QList<core::Station>* stations = nullptr)
{
    LineAlgorithmInput in;
    in.a = scalars(a);
    in.valid = QList<bool>(a.size(), true);
    in.stations = stations;
    return in;
}

QList<double> scalarResults(const QList<CalculatedFieldValue>& results)
{
    QList<double> r;
    for (const auto& v : results)
        r.append(v.scalar);
    return r;
}

// NaN compares unequal to itself, so expected gaps need their own check. A size mismatch leaves
// this helper before any index is used, but the calling test goes on.
void expectNumbers(const QList<double>& actual, const QList<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected.at(i)))
            EXPECT_TRUE(std::isnan(actual.at(i))) << "station " << i << " is " << actual.at(i);
        else
            EXPECT_NEAR(actual.at(i), expected.at(i), 1e-9) << "station " << i;
    }
}

TEST(LineAlgorithms, ScalarLines)
{
    // The same three deviating stations span 500 to 1600, which is 1100, on this line and 400 to
    // 1200, which is 800, on the next. That puts them on either side of the 1000 length limit.
    const QList<core::Station> spaced5 = stationsAt({0, 500, 1000, 1600, 2000});
    const QList<core::Station> even5 = stationsAt({0, 400, 800, 1200, 1600});
    const QList<core::Station> even4 = stationsAt({0, 400, 800, 1200});
    // The first step is a 3-4-5 triangle, giving an interval of 5, and the repeated point gives 0.
    // The first station has no predecessor and stays NaN.
    const QList<core::Station> plan3 = stationsAt({}, {{0, 0}, {3, 4}, {3, 4}});
    const QList<core::Station> planGap = stationsAt({}, {{0, 0}, {kNaN, 4}, {3, 4}});
    // The points are 1000 apart, since 600 and 800 are the sides of a right triangle, so the line
    // is 2000 long although no station value is finite.
    const QList<core::Station> noStationValues = stationsAt({kNaN, kNaN, kNaN}, {{0, 0}, {600, 800}, {1200, 1600}});

    struct Case {
        const char* name;
        Alg algorithm;
        LineAlgorithmInput input;
        QList<double> expected;
    };
    // The windows centred on stations 2 and 3 reach the invalid station 1 and give no value. The
    // window of station 4 covers 2 to 6 and sees the 1 at weight -4.
    LineAlgorithmInput gap = scalarLine({0, 0, 0, 1, 0, 0, 0});
    gap.valid[1] = false;
    // Energy is the sum of squares without a root: 9 + 16 = 25. The second station has a finite B
    // but no A, and so gets no value.
    LineAlgorithmInput energy = scalarLine({3, kNaN});
    energy.b = scalars({4, 1});
    LineAlgorithmInput magnitudeAB = scalarLine({3, 6});
    magnitudeAB.b = scalars({4, 8});
    LineAlgorithmInput magnitudeABC = scalarLine({1});
    magnitudeABC.b = scalars({2});
    magnitudeABC.c = scalars({2});
    LineAlgorithmInput noise = scalarLine({2, 100, kNaN});
    // The expected numbers combine B times A with 0.025 times A as a root of squares. For A = 2
    // and B = 0.1 that is 0.2 and 0.05, hence 0.04 + 0.0025 under the root.
    noise.b = scalars({0.1, 0.05, 0.1});
    // All four stations deviate over 1200, which would be long enough. With station 1 out, the
    // rest of the run spans 800 to 1200 and fails the length test.
    LineAlgorithmInput deviationInvalid = scalarLine({60, 60, 60, 60}, &even4);
    deviationInvalid.valid[1] = false;
    const QList<core::Station> stationsAtZero = stationsAt({0, 0, 0});

    // Fourth difference weighs five neighbours by 1, -4, 6, -4, 1, so two stations at each end
    // have no value. Fraser adds the two later values of four and takes off the two earlier, (3 +
    // 4) - (1 + 2) = 4, stored at the second of the four. The deviation rows fit a centre of 45, a
    // tolerance of 10 and a length of 1000: 30 and 60 are 15 off and count, while 40 and 50 are 5
    // off and do not.
    const Case cases[] = {
        {"fourth difference", Alg::FourthDifference, scalarLine({0, 0, 0, 1, 0, 0, 0}), {kNaN, kNaN, -4, 6, -4, kNaN, kNaN}},
        {"fourth difference of 4 stations", Alg::FourthDifference, scalarLine({1, 2, 3, 4}), {kNaN, kNaN, kNaN, kNaN}},
        {"fourth difference with a gap", Alg::FourthDifference, gap, {kNaN, kNaN, kNaN, kNaN, -4, kNaN, kNaN}},
        {"fourth difference non-finite", Alg::FourthDifference, scalarLine({0, 0, INFINITY, 0, 0}), {kNaN, kNaN, kNaN, kNaN, kNaN}},
        {"fraser", Alg::FraserFilter, scalarLine({1, 2, 3, 4, 5}), {kNaN, 4, 4, kNaN, kNaN}},
        {"deviation long run", Alg::DeviationSpan, scalarLine({40, 60, 60, 60, 40}, &spaced5), {0, 1, 1, 1, 0}},
        {"deviation short run", Alg::DeviationSpan, scalarLine({40, 60, 60, 60, 40}, &even5), {0, 0, 0, 0, 0}},
        {"deviation run of 800", Alg::DeviationSpan, scalarLine({30, 30, 30, 50}, &even4), {0, 0, 0, 0}},
        {"deviation run of 1200", Alg::DeviationSpan, scalarLine({30, 30, 30, 30, 50}, &even5), {1, 1, 1, 1, 0}},
        {"deviation run broken by an invalid station", Alg::DeviationSpan, deviationInvalid, {0, kNaN, 0, 0}},
        {"deviation over plan distance", Alg::DeviationSpan, scalarLine({60, 60, 60}, &noStationValues), {1, 1, 1}},
        {"deviation at one place is never a span", Alg::DeviationSpan, scalarLine({60, 60, 60}, &stationsAtZero), {0, 0, 0}},
        {"vector magnitude A and B", Alg::VectorMagnitude, magnitudeAB, {5, 10}},
        {"vector magnitude A, B and C", Alg::VectorMagnitude, magnitudeABC, {3}},
        {"total energy", Alg::TotalEnergy, energy, {25, kNaN}},
        {"noise", Alg::Noise, noise, {std::sqrt(0.04 + 0.0025), std::sqrt(25 + 6.25), kNaN}},
        {"sample interval", Alg::SampleInterval, scalarLine({kNaN, kNaN, kNaN}, &plan3), {kNaN, 5, 0}},
        {"sample interval over a missing coordinate", Alg::SampleInterval, scalarLine({kNaN, kNaN, kNaN}, &planGap),
         {kNaN, kNaN, kNaN}},
    };
    for (const Case& c : cases) {
        // All rows share the checks below, so a failure would not tell which row it came from
        // without this name.
        SCOPED_TRACE(c.name);
        QList<CalculatedFieldValue> results;
        ASSERT_TRUE(computeLineAlgorithm(c.algorithm, c.input, LineAlgorithmParameters{}, &results, nullptr));
        for (const auto& r : results)
            EXPECT_FALSE(r.isArray);
        expectNumbers(scalarResults(results), c.expected);
    }
}

TEST(LineAlgorithms, ArrayLines)
{
    // Sample 0 holds k squared, sample 1 is constant and sample 2 has no value, so each sample
    // shows a different behaviour in one call.
    LineAlgorithmInput in;
    for (int k = 0; k < 5; ++k)
        in.a.append(arrayValue({double(k * k), 1.0, kNaN}));
    in.valid = QList<bool>(5, true);
    // The station has data but is marked invalid, so its result must come from the flag and not
    // from the numbers.
    in.valid[4] = false;
    in.isArray = true;
    in.sampleCount = 3;

    QList<CalculatedFieldValue> results;
    ASSERT_TRUE(computeLineAlgorithm(Alg::VectorMagnitude, in, {}, &results, nullptr));
    ASSERT_EQ(results.size(), 5);
    EXPECT_TRUE(results.at(3).isArray);
    // With A alone the magnitude of each sample is its absolute value, and the missing sample
    // stays missing without spoiling the others.
    expectNumbers(results.at(3).values, {9, 1, kNaN});
    EXPECT_EQ(results.at(3).axis, in.a.at(3).axis);
    // The invalid station keeps a null arrayValue on an index axis.
    expectNumbers(results.at(4).values, {kNaN, kNaN, kNaN});
    EXPECT_EQ(results.at(4).axis, QList<double>({0, 1, 2}));

    // Total energy sums the finite samples into one number.
    ASSERT_TRUE(computeLineAlgorithm(Alg::TotalEnergy, in, {}, &results, nullptr));
    EXPECT_FALSE(results.at(2).isArray);
    // Station 2 holds 4, 1 and NaN, so the sum is 16 + 1.
    EXPECT_DOUBLE_EQ(results.at(2).scalar, 16 + 1);

    LineAlgorithmInput two;
    two.a = {arrayValue({1, 2, kNaN})};
    two.b = {arrayValue({1, 1, 1})};
    two.valid = {true};
    two.isArray = true;
    two.sampleCount = 3;
    ASSERT_TRUE(computeLineAlgorithm(Alg::TotalEnergy, two, {}, &results, nullptr));
    // The third sample lacks A and is left out as a pair. The sum is 1 + 1 + 4 + 1 = 7; counting
    // the lone B would give 8.
    EXPECT_DOUBLE_EQ(results.at(0).scalar, 7);

    // Fourth difference per sample; stations without five valid neighbours stay null.
    in.valid[4] = true;
    // Station 2 is the centre of a five-station line and needs all five valid, including the one
    // switched back on just above.
    ASSERT_TRUE(computeLineAlgorithm(Alg::FourthDifference, in, {}, &results, nullptr));
    // The squares 0, 1, 4, 9, 16 cancel to 0, as a fourth difference removes any quadratic.
    expectNumbers(results.at(2).values, {0 - 4 * 1 + 6 * 4 - 4 * 9 + 16, 0, kNaN});
    expectNumbers(results.at(1).values, {kNaN, kNaN, kNaN});

    QString error;
    // The same array input is refused here, and the reason is returned in the last argument, which
    // the successful calls leave null.
    EXPECT_FALSE(computeLineAlgorithm(Alg::DeviationSpan, in, {}, &results, &error));
    EXPECT_EQ(error, QStringLiteral("Deviation Span currently supports scalar input fields only."));
}

} // namespace
