/*
 * Checks the preview computed for a calculated field on one survey line: the input and output
 * curves, the status text and the flags that go with them. Advanced drafts are previewed over a
 * window of samples, and one test compares the window search with a brute-force scan. Basic drafts
 * are evaluated station by station, with the status quoting the first value found and the first
 * reason for a skipped one. Small helpers build lines, drafts and requests, so each test states
 * just what differs.
 */
#include "export/CalculatedFieldPreview.h"

#include "core/Line.h"
#include "core/Nan.h"
#include "core/ProjectDataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using core::kNaN;

// Each value becomes the y of a sample, with x running 0.1, 0.2 and so on. A list of one value
// acts as a scalar channel and a longer one as an array.
core::StationSeries series(const QString& name, const QList<double>& values)
{
    core::StationSeries s;
    s.kind = 2;
    s.name = name;
    for (int i = 0; i < values.size(); ++i)
        s.samples.append(QPointF(0.1 * (i + 1), values.at(i)));
    return s;
}

// A line along easting, 10 m apart, with a scalar channel "alt" from `value(k)`.
template <typename F>
core::Line scalarLine(int n, F value)
{
    core::Line line;
    line.name = QStringLiteral("L100");
    for (int k = 0; k < n; ++k) {
        core::Station s;
        s.station = k;
        s.easting = 1000.0 + 10.0 * k;
        s.northing = 5000.0;
        s.series.append(series(QStringLiteral("alt"), {value(k)}));
        line.stations.append(s);
    }
    return line;
}

CalculatedFieldDraft advancedDraft(CalculatedFieldAlgorithm algorithm, const QString& a = QStringLiteral("att:alt"))
{
    CalculatedFieldDraft d;
    d.mode = CalculatedFieldMode::Advanced;
    d.algorithm = algorithm;
    d.inputAId = a;
    return d;
}

// The line name matches the one scalarLine gives. The algorithm text is padded on purpose, since
// the status must show it trimmed.
CalculatedFieldPreviewRequest request(int samples = 500)
{
    CalculatedFieldPreviewRequest r;
    r.outputId = QStringLiteral("att:OUT");
    r.outputName = QStringLiteral("OUT");
    r.lineName = QStringLiteral("L100");
    r.inputPickerText = QStringLiteral("alt");
    r.algorithmPickerText = QStringLiteral(" Fourth Difference ");
    r.samples = samples;
    return r;
}

TEST(CalculatedFieldPreview, WindowOfTheAdvancedPreview)
{
    // A spike at station 900 makes the windows that hold it the widest.
    const core::Line spiky = scalarLine(1200, [](int k) { return k == 900 ? 50.0 : std::sin(k * 0.01); });
    CalculatedFieldPreview p = computeCalculatedFieldPreview(
        spiky, advancedDraft(CalculatedFieldAlgorithm::FourthDifference), request());
    EXPECT_EQ(p.input.size(), 500);
    EXPECT_TRUE(p.input.contains(50.0));
    EXPECT_TRUE(p.status.startsWith(QStringLiteral("Preview on L100: OUT = Fourth Difference (samples ")));

    // The sample interval shows the end of the line: 1200 stations less 500 leaves 700, so the
    // window starts at sample 701. Its input curve is the 1-based sample index, and the output is
    // the 10 m station spacing.
    p = computeCalculatedFieldPreview(spiky, advancedDraft(CalculatedFieldAlgorithm::SampleInterval), request());
    EXPECT_EQ(p.status, QStringLiteral("Preview on L100: OUT = Sample interval (samples 701-1200)."));
    EXPECT_EQ(p.input.first(), 701.0);
    EXPECT_EQ(p.output.first(), 10.0);
    EXPECT_EQ(p.inputName, QStringLiteral("Sample index"));

    // With no finite value no window can win, so the preview falls back to the start of the line.
    const core::Line empty = scalarLine(1200, [](int) { return kNaN; });
    p = computeCalculatedFieldPreview(empty, advancedDraft(CalculatedFieldAlgorithm::FourthDifference), request());
    EXPECT_TRUE(p.status.endsWith(QStringLiteral("(samples 1-500).")));

    // The line is shorter than the 500 samples requested, so the window shrinks to all 300.
    const core::Line shortLine = scalarLine(300, [](int k) { return double(k % 7); });
    p = computeCalculatedFieldPreview(shortLine, advancedDraft(CalculatedFieldAlgorithm::FourthDifference), request());
    EXPECT_TRUE(p.status.endsWith(QStringLiteral("(samples 1-300).")));
    EXPECT_EQ(p.input.size(), 300);

    // Ties keep the earlier window; fewer than 10 finite values never qualify.
    EXPECT_EQ(choosePreviewWindow({1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, 6), 0);
    // A window scores the range of its input plus the range of its output. Six samples from index
    // 2 are the first to reach the 9 at index 7.
    EXPECT_EQ(choosePreviewWindow({0, 0, 0, 0, 0, 0, 0, 9}, {0, 0, 0, 0, 0, 0, 0, 0}, 6), 2);
    // The 5 at index 2 and the 7 at index 8 never fit in one window of six. Starts 0 to 2 score 5
    // and start 3 scores 7, so the last one wins.
    EXPECT_EQ(choosePreviewWindow({0, 0, 5, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 7}, 6), 3);
    // Finite values are counted over both lists together, but four samples give at most 8. The
    // window at 2 is therefore refused despite its range of 9.
    EXPECT_EQ(choosePreviewWindow({kNaN, kNaN, 0, 9, 0, 0}, {kNaN, kNaN, 0, 0, 0, 0}, 4), 0);
}

// The sliding search against a plain scan of every window.
TEST(CalculatedFieldPreview, WindowSearchMatchesAPlainScan)
{
    // Gaps fall at different steps in the two lists, so windows gain and lose missing values
    // independently on each side.
    QList<double> input;
    QList<double> output;
    for (int k = 0; k < 400; ++k) {
        input.append(k % 37 == 0 ? kNaN : std::sin(k * 0.37) * (1 + k % 11));
        output.append(k % 5 == 0 ? kNaN : std::cos(k * 0.11) * (k % 13));
    }
    for (const int count : {10, 25, 60, 399}) {
        int expected = -1;
        double best = -1.0;
        for (int s = 0; s + count <= input.size(); ++s) {
            double lo[2] = {INFINITY, INFINITY};
            double hi[2] = {-INFINITY, -INFINITY};
            int finite = 0;
            for (int k = s; k < s + count; ++k) {
                const double v[2] = {input.at(k), output.at(k)};
                for (int j = 0; j < 2; ++j) {
                    if (std::isfinite(v[j])) {
                        ++finite;
                        lo[j] = std::min(lo[j], v[j]);
                        hi[j] = std::max(hi[j], v[j]);
                    }
                }
            }
            if (finite < 10)
                continue;
            double score = 0;
            // A list without finite values in the window still has its infinite start limits, and
            // counts as 0 instead of spoiling the sum.
            for (int j = 0; j < 2; ++j)
                score += std::isfinite(lo[j]) ? hi[j] - lo[j] : 0.0;
            // The strict comparison keeps the earliest of equal windows, as the search must.
            if (expected < 0 || score > best) {
                best = score;
                expected = s;
            }
        }
        // If the best score is 0 the data is flat, and the expected window is the first one.
        EXPECT_EQ(choosePreviewWindow(input, output, count), best > 0 ? expected : 0) << count;
    }
}

TEST(CalculatedFieldPreview, AdvancedRefusalsAndVectorFlag)
{
    const core::Line line = scalarLine(20, [](int k) { return double(k); });
    CalculatedFieldPreview p = computeCalculatedFieldPreview(line, advancedDraft(CalculatedFieldAlgorithm::TotalEnergy, QStringLiteral(" ")), request());
    EXPECT_EQ(p.status, QStringLiteral("Preview: choose an input field for the advanced algorithm."));
    // A refused advanced draft still asks for drawing, with empty curves, whereas a bad constant
    // in a basic draft turns drawing off.
    EXPECT_TRUE(p.draw);
    EXPECT_TRUE(p.input.isEmpty());

    p = computeCalculatedFieldPreview(line, advancedDraft(CalculatedFieldAlgorithm::Noise), request());
    EXPECT_EQ(p.status, QStringLiteral("Preview: choose a relative uncertainty field."));

    CalculatedFieldDraft vm = advancedDraft(CalculatedFieldAlgorithm::VectorMagnitude);
    p = computeCalculatedFieldPreview(line, vm, request());
    // One component alone is not flagged as a vector; the flag turns on below once B is set.
    // Station 3 holds 3.0, so the magnitudes are 3 and then the root of 9 + 9.
    EXPECT_FALSE(p.vector);
    EXPECT_EQ(p.output.at(3), 3.0);
    vm.inputBId = QStringLiteral("att:alt");
    p = computeCalculatedFieldPreview(line, vm, request());
    EXPECT_TRUE(p.vector);
    EXPECT_DOUBLE_EQ(p.output.at(3), std::sqrt(18.0));

    CalculatedFieldDraft te = advancedDraft(CalculatedFieldAlgorithm::TotalEnergy);
    te.inputCId = QStringLiteral("att:alt");
    p = computeCalculatedFieldPreview(line, te, request());
    // A and C are set and B is skipped. The sum of squares is 9 + 9 = 18, with no root taken.
    EXPECT_EQ(p.output.at(3), 18.0);
}

TEST(CalculatedFieldPreview, BasicTexts)
{
    core::Line line;
    line.name = QStringLiteral("L7");
    core::Station missing;
    core::Station first;
    first.series.append(series(QStringLiteral("em"), {1.5, 2.25, 3, 4}));
    core::Station second;
    second.series.append(series(QStringLiteral("em"), {1, 2, 3}));
    // The station without the channel comes first, so the status must quote the value of the next
    // one and still report the gap.
    line.stations = {missing, first, second};

    // The mode and operator are left at their defaults, which amount to a basic assignment.
    CalculatedFieldDraft assign;
    assign.fieldAId = QStringLiteral("att:em");
    CalculatedFieldPreview p = computeCalculatedFieldPreview(line, assign, request());
    // The line name comes from the request and not from the line, which is called L7. An array
    // shows its first three values, and the dots appear only when there are more.
    EXPECT_EQ(p.status, QStringLiteral("Preview on L100 / first station: OUT = array[4] { 1.5, 2.25, 3, ... }\n"
                                       "First skipped preview value: Field 'em' is not available on this station."));
    EXPECT_EQ(p.input, (QList<double>{1.5, 2.25, 3, 4}));
    EXPECT_EQ(p.output, p.input);

    line.stations = {second};
    CalculatedFieldPreviewRequest rl = request();
    // A built-in target holds a single number, so the array is still shown, but with a note that
    // it cannot be assigned.
    rl.outputId = QStringLiteral("__rl");
    rl.outputName = QStringLiteral("RL");
    rl.lineName.clear();
    p = computeCalculatedFieldPreview(line, assign, rl);
    EXPECT_EQ(p.status, QStringLiteral("Preview on selected line / first station: RL = array[3] { 1, 2, 3 } "
                                       "(cannot assign array to built-in scalar target)"));

    CalculatedFieldDraft absent;
    absent.fieldAId = QStringLiteral("att:nothing");
    p = computeCalculatedFieldPreview(line, absent, request());
    EXPECT_TRUE(p.status.startsWith(QStringLiteral("Preview on L100 / first station: OUT = <no preview>\n")));

    const core::Line scalars = scalarLine(3, [](int k) { return k + 0.5; });
    CalculatedFieldDraft add;
    add.fieldAId = QStringLiteral("att:alt");
    add.op = CalculatedFieldOperator::Add;
    add.rhsKind = CalculatedFieldRhsKind::Constant;
    add.constantText = QStringLiteral("1.0");
    p = computeCalculatedFieldPreview(scalars, add, request());
    // Scalar channels give one point for each station, so the curves run along the line, whereas
    // an array channel draws the samples of a single station.
    EXPECT_EQ(p.output, (QList<double>{1.5, 2.5, 3.5}));
    EXPECT_EQ(p.status, QStringLiteral("Preview on L100 / first station: OUT = 1.5"));
    add.constantText = QStringLiteral("1,5");
    p = computeCalculatedFieldPreview(scalars, add, request());
    EXPECT_EQ(p.status, QStringLiteral("Preview failed: constant must be a finite number."));
    EXPECT_FALSE(p.draw);

    // A station without A draws nothing in and out; one without B draws its A in and nothing
    // out; "prefer" takes whichever is there.
    core::Line mixed = scalarLine(3, [](int k) { return k + 0.5; });
    // After these two lines station 0 has alt 0.5 and gps 10, station 1 has neither, and station 2
    // has just alt 2.5.
    mixed.stations[0].series.append(series(QStringLiteral("gps"), {10}));
    mixed.stations[1].series.clear();
    CalculatedFieldDraft sum;
    sum.fieldAId = QStringLiteral("att:alt");
    sum.fieldBId = QStringLiteral("att:gps");
    sum.op = CalculatedFieldOperator::Add;
    sum.rhsKind = CalculatedFieldRhsKind::Field;
    p = computeCalculatedFieldPreview(mixed, sum, request());
    // NaN is unequal to itself, so comparing the lists directly would fail wherever a gap is
    // expected.
    const auto same = [](const QList<double>& got, const QList<double>& expected) {
        if (got.size() != expected.size())
            return false;
        for (qsizetype i = 0; i < got.size(); ++i)
            if (!(got[i] == expected[i] || (std::isnan(got[i]) && std::isnan(expected[i]))))
                return false;
        return true;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(same(p.input, {0.5, nan, 2.5})) << p.input.size();
    EXPECT_TRUE(same(p.output, {10.5, nan, nan})) << p.output.size();
    // Stations 1 and 2 are both skipped, but only the first reason is reported, and station 1
    // lacks alt.
    EXPECT_EQ(p.status, QStringLiteral("Preview on L100 / first station: OUT = 10.5\n"
                                       "First skipped preview value: Field 'alt' is not available on this station."));
    sum.op = CalculatedFieldOperator::PreferAElseB;
    p = computeCalculatedFieldPreview(mixed, sum, request());
    // Station 0 has both fields and takes A, 0.5 and not 10. Station 2 no longer needs gps, and
    // station 1 has nothing to take.
    EXPECT_TRUE(same(p.output, {0.5, nan, 2.5})) << p.output.size();
}

}  // namespace
