/*
 * Runs calculated-field operations on small in-memory datasets and checks what they leave behind.
 * Builder functions make a one-line dataset and an operation, the engine changes the dataset in
 * place, and reader functions pull the resulting channel out for comparison. The table test takes
 * each case along the same path: copy the dataset, build the reference map, resolve the lines,
 * then call the basic or the advanced entry point. Results are judged by the modified and skipped
 * counters, the first issue text and, where a case has one, its own check. The smaller tests cover
 * refusals, name lookup and line selection.
 */
#include "export/CalculateFieldsEngine.h"

#include "core/ProjectDataset.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include "core/Nan.h"

namespace {

using core::kNaN;
using Op = CalculatedFieldOperator;
using Alg = CalculatedFieldAlgorithm;

// A single value sits at x = 0; several sit at 0.01, 0.02 and so on. The checks depend on both:
// written() expects x = 0 for a scalar result, and the array sum expects 0.04 at index 3.
core::StationSeries series(const QString& name, const QList<double>& values, int kind = 2)
{
    core::StationSeries s;
    s.kind = kind;
    s.name = name;
    for (int i = 0; i < values.size(); ++i)
        s.samples.append(QPointF(values.size() > 1 ? 0.01 * (i + 1) : 0.0, values.at(i)));
    return s;
}

// Values fall off as scale / (i + 1), so gates(20, 2) holds 2 / 4 = 0.5 at index 3. The mismatch
// tests pass 21 for n to get an array one gate too long.
QList<double> gates(int n, double scale)
{
    QList<double> g;
    for (int i = 0; i < n; ++i)
        g.append(scale / (i + 1));
    return g;
}

// One line per list of scalar "Alt" values; every station also has a 20-gate TEM component.
core::ProjectDataset lineOf(const QList<double>& alt, const QList<double>& stationValues = {})
{
    core::ProjectDataset ds;
    core::Line line;
    line.id = QStringLiteral("L100");
    line.name = QStringLiteral("Line 100");
    for (int i = 0; i < alt.size(); ++i) {
        core::Station s;
        // Numbering runs 0, 10, 20 unless the caller gives its own values. The deviation cases do,
        // because the length of a run decides their result: equal values at 0, 400 and 800 span
        // 800, short of the 1000 they pass, and yield 0; with 1200 added the span is long enough
        // and the run yields 1.
        s.station = i < stationValues.size() ? stationValues.at(i) : 10.0 * i;
        s.fid = i;
        // Easting steps by 10, like the default numbering. The sample interval case therefore
        // expects 10 at each station but the first, which has no predecessor and yields NaN.
        s.easting = 500000.0 + 10.0 * i;
        s.northing = 7000000.0;
        // A NaN in alt means the station gets no Alt series at all, not a series holding NaN. EM_Z
        // then moves to index 0, so code that replaces series[0] or series[1] by position needs a
        // real Alt value at that station.
        if (!std::isnan(alt.at(i)))
            s.series.append(series(QStringLiteral("Alt"), {alt.at(i)}));
        s.series.append(series(QStringLiteral("EM_Z"), gates(20, i + 1), 0));
        line.stations.append(s);
    }
    ds.lines = {line};
    return ds;
}

CalculateFieldsOperation basic(const char* target, const char* a, Op op, const char* b = "")
{
    CalculateFieldsOperation o;
    o.targetField = QString::fromUtf8(target);
    o.inputA = QString::fromUtf8(a);
    o.op = op;
    o.inputB = QString::fromUtf8(b);
    return o;
}

// Takes the operation by value and returns the changed copy, so it can wrap a basic() call
// directly. inputB stays as it was: the "prefer ignores a constant" case has both an unknown B and
// the constant 5, and expects neither to fill the gaps.
CalculateFieldsOperation withConstant(CalculateFieldsOperation o, double c)
{
    o.constantMode = true;
    o.constant = c;
    return o;
}

// What the three parameters mean depends on the algorithm. The deviation cases pass 45, 10 and
// 1000: a value of 30 lies 15 from 45, beyond 10, and can belong to a run, while 50 lies 5 away
// and yields 0.
CalculateFieldsOperation advanced(const char* target, Alg alg, const char* a, const char* b = "", double pA = 0,
                                  double pB = 0, double pC = 0)
{
    CalculateFieldsOperation o;
    o.advanced = true;
    o.targetField = QString::fromUtf8(target);
    o.algorithm = alg;
    o.inputA = QString::fromUtf8(a);
    o.inputB = QString::fromUtf8(b);
    o.parameterA = pA;
    o.parameterB = pB;
    o.parameterC = pC;
    return o;
}

// Compares names exactly, including case, unlike the engine's lookup. The pointer refers into the
// station's own list, so it must not be kept across a change to that list; it is null when no
// series has the name.
const core::StationSeries* findSeries(const core::Station& s, const QString& name)
{
    for (const auto& x : s.series)
        if (x.name == name)
            return &x;
    return nullptr;
}

// The scalar written into channel `name` at each station; NaN where none was written.
QList<double> written(const core::ProjectDataset& ds, const QString& name)
{
    QList<double> out;
    // Reads the first line of the dataset alone, which is enough for what lineOf() builds.
    for (const core::Station& s : ds.lines.first().stations) {
        const core::StationSeries* x = findSeries(s, name);
        // A skipped station must stay distinguishable from one whose result is NaN, hence a number
        // that no case expects as a result. The case with Alt missing at station 1 expects {11,
        // -12345, 13}.
        if (!x) {
            out.append(-12345);  // marks "not written"
            continue;
        }
        // Checks the form of a scalar result along with its value: kind 2, one sample at x = 0,
        // the generator's mark, and no time list. Array results have another form and are checked
        // directly in their case.
        EXPECT_EQ(x->kind, 2);
        EXPECT_EQ(x->samples.size(), 1);
        EXPECT_EQ(x->samples.first().x(), 0.0);
        EXPECT_EQ(x->metadata.value(QStringLiteral("generated_by")).toString(), QStringLiteral("field_calculator"));
        EXPECT_FALSE(x->metadata.contains(QStringLiteral("times_msec")));
        out.append(x->samples.isEmpty() ? kNaN : x->samples.first().y());
    }
    return out;
}

void expectNumbers(const QList<double>& actual, const QList<double>& expected)
{
    // A fatal assertion returns from this function alone, so the calling check carries on after a
    // size mismatch. It keeps the loop below from indexing past the shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        // NaN compares unequal to everything, so it needs a branch of its own. For numbers the
        // tolerance is relative above 1: an expected 4e13 allows a difference of 4e4, while -8
        // allows 8e-9.
        if (std::isnan(expected.at(i)))
            EXPECT_TRUE(std::isnan(actual.at(i))) << "station " << i << " is " << actual.at(i);
        else
            EXPECT_NEAR(actual.at(i), expected.at(i), 1e-9 * std::max(1.0, std::abs(expected.at(i)))) << "station " << i;
    }
}

// One row of the table. An empty firstIssue requires that no issue was recorded, and an empty
// check means the counters and the text say enough.
struct Case {
    const char* name;
    core::ProjectDataset dataset;
    CalculateFieldsOperation operation;
    int modified;
    int skipped;
    const char* firstIssue;
    std::function<void(const core::ProjectDataset&)> check;
};

TEST(CalculateFieldsEngine, OperationsOverStations)
{
    // Station 1 gets 21 gates in EM_Z. Its case asks for a B that no station has, so both stations
    // are skipped for the absent field, and that text is the one expected.
    core::ProjectDataset mismatched = lineOf({1, 2});
    mismatched.lines[0].stations[1].series[1] = series(QStringLiteral("EM_Z"), gates(21, 1), 0);
    core::ProjectDataset twoArrays = lineOf({1, 2});
    for (core::Station& s : twoArrays.lines[0].stations)
        s.series.append(series(QStringLiteral("EM_X"), gates(20, 2)));
    // The three divisors probe the limit near zero: 4 / 1e-13 must still give 4e13, 4 / -0.5 gives
    // -8, and an exact 0 gives NaN. The zero divisor still counts as modified, not skipped.
    core::ProjectDataset divisors = lineOf({4, 4, 4});
    divisors.lines[0].stations[0].series.append(series(QStringLiteral("B"), {1e-13}));
    divisors.lines[0].stations[1].series.append(series(QStringLiteral("B"), {-0.5}));
    divisors.lines[0].stations[2].series.append(series(QStringLiteral("B"), {0}));
    // Station 0 has B but no Alt, station 1 has neither, station 2 has Alt but no B. The expected
    // {7, NaN, 3} shows that having neither input writes NaN and does not skip the station.
    core::ProjectDataset prefer = lineOf({kNaN, kNaN, 3});
    prefer.lines[0].stations[0].series.append(series(QStringLiteral("B"), {7}));
    core::ProjectDataset upper = lineOf({1, 2});
    for (core::Station& s : upper.lines[0].stations)
        s.series.append(series(QStringLiteral("RESULT"), {0}));
    // The NaN sample is left out of the sum instead of spoiling it: 3 * 3 + 4 * 4 = 25.
    core::ProjectDataset energy = lineOf({1});
    energy.lines[0].stations[0].series.append(series(QStringLiteral("T"), {3, kNaN, 4}));
    // With Alt = 2, U = 0.1 and a parameter of 0.025, the expected terms are (2 * 0.1)^2 = 0.04
    // and (2 * 0.025)^2 = 0.0025, added under the root.
    core::ProjectDataset noise = lineOf({2});
    noise.lines[0].stations[0].series.append(series(QStringLiteral("U"), {0.1}));
    // Station 1 has two Alt samples where its neighbours have one. Just that station is skipped;
    // the other two are still written.
    core::ProjectDataset mixedShape = lineOf({1, 2, 3});
    mixedShape.lines[0].stations[1].series[0] = series(QStringLiteral("Alt"), {1, 2});
    core::ProjectDataset shapeB = lineOf({1, 2});

    // Columns are name, dataset, operation, modified, skipped, first issue and check. A station
    // whose result is NaN counts as modified, as in the fourth difference of four values, where no
    // station has two neighbours on both sides. The Fraser case on 1 to 5 expects (3 + 4) - (1 +
    // 2) = 4 at index 1 and (4 + 5) - (2 + 3) = 4 at index 2, with NaN where the four values run
    // out.
    const Case cases[] = {
        {"add a constant", lineOf({1, 2, 3}), withConstant(basic("plus10", "Alt", Op::Add), 10), 3, 0, "",
         [](const core::ProjectDataset& ds) {
             expectNumbers(written(ds, QStringLiteral("plus10")), {11, 12, 13});
             // A scalar result carries no channel entry, while the array result in the next case
             // must have one.
             EXPECT_FALSE(findSeries(ds.lines[0].stations[0], QStringLiteral("plus10"))->metadata.contains(
                 QStringLiteral("channel")));
         }},
        {"array plus array", twoArrays, basic("sum", "att:EM_Z", Op::Add, "em_x"), 2, 0, "",
         [](const core::ProjectDataset& ds) {
             // The inputs are written "att:EM_Z" and "em_x", so this case also covers the prefix
             // and a name in another case.
             const core::StationSeries* x = findSeries(ds.lines[0].stations[1], QStringLiteral("sum"));
             ASSERT_TRUE(x);
             EXPECT_EQ(x->kind, 0);
             ASSERT_EQ(x->samples.size(), 20);
             // Station 1 has scale 2 in both arrays, so gate 3 is 0.5 + 0.5 = 1. The gate position
             // must come through unchanged as well.
             EXPECT_DOUBLE_EQ(x->samples[3].y(), 2.0 / 4 + 2.0 / 4);
             EXPECT_DOUBLE_EQ(x->samples[3].x(), 0.04);
             EXPECT_EQ(x->metadata.value(QStringLiteral("times_msec")).toList().size(), 20);
             EXPECT_EQ(x->metadata.value(QStringLiteral("component")).toString(), QStringLiteral("sum"));
             EXPECT_EQ(x->metadata.value(QStringLiteral("channel")).toString(), QStringLiteral("sum"));
         }},
        {"B missing everywhere", mismatched, basic("sum", "EM_Z", Op::Add, "att:em_z_other"), 0, 2,
         "Field 'em_z_other' is not available on this station.", {}},
        {"divide", divisors, basic("q", "Alt", Op::Divide, "B"), 3, 0, "",
         [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("q")), {4e13, -8, kNaN}); }},
        {"prefer a else b", prefer, basic("p", "Alt", Op::PreferAElseB, "B"), 3, 0, "",
         [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("p")), {7, kNaN, 3}); }},
        {"prefer ignores a constant", prefer, withConstant(basic("p", "Alt", Op::PreferAElseB, "nothing"), 5), 3, 0, "",
         [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("p")), {kNaN, kNaN, 3}); }},
        {"a missing on a station", lineOf({1, kNaN, 3}), withConstant(basic("plus10", "Alt", Op::Add), 10), 2, 1,
         "Field 'Alt' is not available on this station.",
         [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("plus10")), {11, -12345, 13}); }},
        {"write easting", lineOf({1, 2}), basic("easting", "Alt", Op::Assign), 2, 0, "",
         [](const core::ProjectDataset& ds) {
             EXPECT_EQ(ds.lines[0].stations[1].easting, 2.0);
             // The value went into the station's built-in field, so the series are still just Alt
             // and EM_Z.
             EXPECT_EQ(ds.lines[0].stations[1].series.size(), 2);
             // The line's extent follows; its numbering stays.
             EXPECT_EQ(ds.lines[0].minEasting, 1.0);
             // lineOf() sets no extent, so 1 and 2 come from the operation, which has to refresh
             // the line after changing its stations.
             EXPECT_EQ(ds.lines[0].maxEasting, 2.0);
             EXPECT_EQ(ds.lines[0].stations[1].fid, 1.0);
         }},
        {"array into easting", lineOf({1, 2}), basic("Easting", "EM_Z", Op::Assign), 0, 2,
         "Array results cannot be assigned to built-in scalar fields.", {}},
        {"reuse a channel in other case", upper, basic("att:Result", "Alt", Op::Assign), 2, 0, "",
         [](const core::ProjectDataset& ds) {
             // Still Alt, EM_Z and one result: the existing RESULT is reused, not joined by a
             // second channel. written() matches case exactly, so it also proves that the channel
             // took the target's spelling.
             EXPECT_EQ(ds.lines[0].stations[0].series.size(), 3);
             expectNumbers(written(ds, QStringLiteral("Result")), {1, 2});
         }},
        {"fourth difference of 4", lineOf({1, 2, 3, 4}), advanced("d4", Alg::FourthDifference, "Alt"), 4, 0, "",
         [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("d4")), {kNaN, kNaN, kNaN, kNaN}); }},
        {"fourth difference of 7", lineOf({0, 0, 0, 1, 0, 0, 0}), advanced("d4", Alg::FourthDifference, "Alt"), 7, 0, "",
         [](const core::ProjectDataset& ds) {
             // A single 1 at index 3 brings out the weights 1, -4, 6, -4, 1 one at a time. The two
             // stations at each end lack neighbours and get NaN.
             expectNumbers(written(ds, QStringLiteral("d4")), {kNaN, kNaN, -4, 6, -4, kNaN, kNaN});
         }},
        {"fraser", lineOf({1, 2, 3, 4, 5}), advanced("fr", Alg::FraserFilter, "Alt"), 5, 0, "",
         [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("fr")), {kNaN, 4, 4, kNaN, kNaN}); }},
        {"deviation run of 800", lineOf({30, 30, 30, 50}, {0, 400, 800, 1200}),
         advanced("dev", Alg::DeviationSpan, "Alt", "", 45, 10, 1000), 4, 0, "",
         [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("dev")), {0, 0, 0, 0}); }},
        {"deviation run of 1200", lineOf({30, 30, 30, 30, 50}, {0, 400, 800, 1200, 1600}),
         advanced("dev", Alg::DeviationSpan, "Alt", "", 45, 10, 1000), 5, 0, "",
         [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("dev")), {1, 1, 1, 1, 0}); }},
        {"deviation on arrays", lineOf({1, 2, 3}), advanced("dev", Alg::DeviationSpan, "EM_Z", "", 45, 10, 1000), 0, 3,
         "Deviation Span currently supports scalar input fields only.", {}},
        {"total energy", energy, advanced("e", Alg::TotalEnergy, "T"), 1, 0, "",
         [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("e")), {25}); }},
        {"noise", noise, advanced("n", Alg::Noise, "Alt", "U", 0.025), 1, 0, "",
         [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("n")), {std::sqrt(0.04 + 0.0025)}); }},
        {"vector magnitude without C", lineOf({3}), [] {
             // No third input is set, so the magnitude has two terms: sqrt(3 * 3 + 3 * 3) =
             // sqrt(18).
             auto o = advanced("m", Alg::VectorMagnitude, "Alt", "Alt");
             return o;
         }(),
         1, 0, "", [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("m")), {std::sqrt(18.0)}); }},
        {"sample interval", lineOf({1, 2, 3}), advanced("si", Alg::SampleInterval, ""), 3, 0, "",
         [](const core::ProjectDataset& ds) { expectNumbers(written(ds, QStringLiteral("si")), {kNaN, 10, 10}); }},
        {"shape changes along the line", mixedShape, advanced("d", Alg::VectorMagnitude, "Alt"), 2, 1,
         "Advanced algorithm requires a consistent input shape per line.", {}},
        {"B of another shape", shapeB, advanced("d", Alg::VectorMagnitude, "Alt", "EM_Z"), 0, 2,
         "Advanced inputs must share the same shape.", {}},
        {"fraser over a missing input", lineOf({kNaN, kNaN}), advanced("fr", Alg::FraserFilter, "Alt"), 0, 2,
         "Field 'Alt' is not available on this station.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine writes into the dataset it is given, and the table is const, so each case
        // works on its own copy.
        core::ProjectDataset ds = c.dataset;
        const FieldReferenceMap map = buildFieldReferenceMap(ds);
        QString error;
        // An empty id list selects every line of the dataset.
        const QList<int> lines = resolveLineIndices(ds, {}, &error);
        CalculateFieldsStats stats;
        const bool ok = c.operation.advanced ? applyAdvancedOperation(ds, c.operation, lines, map, stats)
                                             : applyBasicOperation(ds, c.operation, lines, map, stats);
        // True even when every station was skipped; false is for an operation that cannot run at
        // all, as CannotRunWithoutTargetOrSource shows. Being fatal, a failure here also ends the
        // cases that follow.
        ASSERT_TRUE(ok);
        EXPECT_EQ(stats.modified, c.modified);
        EXPECT_EQ(stats.skipped, c.skipped);
        EXPECT_EQ(stats.firstIssue, QString::fromUtf8(c.firstIssue));
        if (c.check)
            c.check(ds);
    }
}

TEST(CalculateFieldsEngine, MismatchedArraysSkipWithTheirText)
{
    core::ProjectDataset ds = lineOf({1, 2});
    // Alt is at index 0, so index 1 is EM_Z. Station 1 now pairs 21 gates with 20 and is skipped,
    // while station 0 still gets its sum.
    ds.lines[0].stations[1].series[1] = series(QStringLiteral("EM_Z"), gates(21, 1), 0);
    for (core::Station& s : ds.lines[0].stations)
        s.series.append(series(QStringLiteral("EM_X"), gates(20, 2)));
    CalculateFieldsStats stats;
    ASSERT_TRUE(applyBasicOperation(ds, basic("sum", "EM_Z", Op::Add, "EM_X"), {0}, buildFieldReferenceMap(ds), stats));
    EXPECT_EQ(stats.modified, 1);
    EXPECT_EQ(stats.skipped, 1);
    EXPECT_EQ(stats.firstIssue, QStringLiteral("Array fields have mismatched lengths."));
}

TEST(CalculateFieldsEngine, CannotRunWithoutTargetOrSource)
{
    core::ProjectDataset ds = lineOf({1});
    CalculateFieldsStats stats;
    // A target made of a space counts as missing, and the call itself fails instead of counting
    // skipped stations.
    EXPECT_FALSE(applyBasicOperation(ds, basic(" ", "Alt", Op::Assign), {0}, buildFieldReferenceMap(ds), stats));
    EXPECT_EQ(stats.firstIssue, QStringLiteral("Missing target_field or source_a."));
}

TEST(CalculateFieldsEngine, ReferencesAndLineSelection)
{
    core::ProjectDataset ds = lineOf({1});
    // A channel with the name of a built-in field wins over it: " EASTING " resolves to this
    // channel, while "northing", with no such channel, resolves to the built-in "__north".
    ds.lines[0].stations[0].series.append(series(QStringLiteral("Easting"), {1}));
    ds.lines[0].stations[0].series.append(series(QStringLiteral("mag"), {1}));
    core::Line second;
    second.id = QStringLiteral("L200");
    second.name = QStringLiteral("Tie 1");
    ds.lines.append(second);

    const FieldReferenceMap map = buildFieldReferenceMap(ds);
    EXPECT_EQ(resolveFieldReference(QStringLiteral(" EASTING "), map), QStringLiteral("att:Easting"));
    EXPECT_EQ(resolveFieldReference(QStringLiteral("northing"), map), QStringLiteral("__north"));
    EXPECT_EQ(resolveFieldReference(QStringLiteral("MAG"), map), QStringLiteral("att:mag"));
    // An unknown name comes back unchanged and not as an error; a blank one gives an empty string.
    EXPECT_EQ(resolveFieldReference(QStringLiteral("created_later"), map), QStringLiteral("created_later"));
    EXPECT_EQ(resolveFieldReference(QStringLiteral("  "), map), QString());

    // Ids and names both match, whatever their case, and the result follows the order of the
    // request. "l200" and "TIE 1" are the same line and yield index 1 once, and the blank entry is
    // ignored. One unknown entry empties the whole result, even though L100 exists.
    const struct {
        QStringList ids;
        QList<int> expected;
        const char* error;
    } cases[] = {
        {{}, {0, 1}, ""},
        {{"tie 1"}, {1}, ""},
        {{"l200", "TIE 1", " ", "L100"}, {1, 0}, ""},
        {{"L100", "L999"}, {}, "Unknown line id/name: L999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids.join(QLatin1Char('|')).toStdString());
        QString error;
        EXPECT_EQ(resolveLineIndices(ds, c.ids, &error), c.expected);
        EXPECT_EQ(error, QString::fromUtf8(c.error));
    }
    QString error;
    // Having no lines is an error even when nothing specific was asked for.
    EXPECT_TRUE(resolveLineIndices(core::ProjectDataset{}, {}, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Dataset has no lines."));
}

} // namespace
