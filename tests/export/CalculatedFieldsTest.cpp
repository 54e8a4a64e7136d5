/*
 * Runs the field calculator on stations built in memory, following a value from the list of
 * offered fields, through reading it off a station and combining or filtering it, to writing it
 * back as a channel. Small builders make the channels, scalars and arrays, and one comparison that
 * counts NaN as equal to NaN judges the results. Several tests are tables whose rows give the
 * input, the expected success flag and either a value or the exact error text. In the assigning
 * test the order of the writes matters, because later ones work on what earlier ones left.
 */
#include "export/CalculatedFields.h"

#include "core/ProjectDataset.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include "core/Nan.h"

namespace {

using core::kNaN;

// Samples whose index lies past the end of the axis take the index as abscissa, so channel("x",
// {5, 6}, {0.1}) holds (0.1, 5) and (1, 6). Kind is 2 whatever the number of samples.
core::StationSeries channel(const QString& name, const QList<double>& values, const QList<double>& axis = {})
{
    core::StationSeries s;
    s.kind = 2;
    s.name = name;
    for (int i = 0; i < values.size(); ++i)
        s.samples.append(QPointF(i < axis.size() ? axis.at(i) : double(i), values.at(i)));
    return s;
}

CalculatedFieldValue scalar(double v)
{
    CalculatedFieldValue r;
    r.scalar = v;
    return r;
}

// An omitted axis becomes 100, 101, 102 and so on, which differs from the sample indices 0, 1, 2,
// so a result whose axis was replaced by indices cannot pass for one that kept it. A given axis is
// stored as it is, even when shorter than the values.
CalculatedFieldValue array(const QList<double>& values, QList<double> axis = {})
{
    CalculatedFieldValue r;
    r.isArray = true;
    r.values = values;
    if (axis.isEmpty())
        for (int i = 0; i < values.size(); ++i)
            axis.append(100.0 + i);
    r.axis = axis;
    return r;
}

// NaN-aware comparison of a value's numbers.
void expectValue(const CalculatedFieldValue& actual, const CalculatedFieldValue& expected)
{
    ASSERT_EQ(actual.isArray, expected.isArray);
    // The tolerance is 1e-9 absolute for expected values up to 1 in size and relative above that:
    // 2e12 may be off by just under 2000. Two infinities do not match, since their difference is
    // NaN and the comparison fails.
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::abs(a - b) < 1e-9 * std::max(1.0, std::abs(b)); };
    if (!expected.isArray) {
        EXPECT_TRUE(same(actual.scalar, expected.scalar)) << actual.scalar << " vs " << expected.scalar;
        return;
    }
    ASSERT_EQ(actual.values.size(), expected.values.size());
    for (int i = 0; i < expected.values.size(); ++i)
        EXPECT_TRUE(same(actual.values.at(i), expected.values.at(i))) << "sample " << i;
    // The axis is compared exactly, so it has to come through a calculation unaltered. Scalars
    // return earlier and their axis is not looked at.
    EXPECT_EQ(actual.axis, expected.axis);
}

// Station channels follow five built-in fields in the list. Names are trimmed and then told apart
// by case, so " Alt " and "alt" give two entries and the blank name none: with mag that makes
// eight.
TEST(CalculatedFields, InputFieldListAndIds)
{
    core::ProjectDataset ds;
    core::Line line;
    core::Station a;
    a.series = {channel(QStringLiteral(" Alt "), {1}), channel(QStringLiteral("mag"), {1})};
    core::Station b;
    b.series = {channel(QStringLiteral("alt"), {1}), channel(QStringLiteral("  "), {1})};
    line.stations = {a, b};
    ds.lines = {line};

    const auto fields = calculateFieldsInputFields(ds);
    QStringList ids;
    for (const auto& f : fields)
        ids.append(f.first);
    ASSERT_EQ(ids.size(), 8);
    EXPECT_EQ(ids.mid(0, 5), QStringList({"__station", "__logical_index", "__east", "__north", "__rl"}));
    EXPECT_EQ(fields.at(2).second, QStringLiteral("Easting"));
    EXPECT_TRUE(ids.contains(QStringLiteral("att:Alt")));
    EXPECT_TRUE(ids.contains(QStringLiteral("att:alt")));
    EXPECT_TRUE(ids.contains(QStringLiteral("att:mag")));
    EXPECT_EQ(calculateFieldsInputFields(core::ProjectDataset{}).size(), 5);

    // Channels repeated, moved, dropped and added from one station to the next are all listed once.
    const auto stationOf = [](const QStringList& names) {
        core::Station station;
        for (const QString& name : names)
            station.series.append(channel(name, {1}));
        return station;
    };
    core::ProjectDataset varied;
    core::Line first;
    first.stations = {stationOf({"A", "B"}), stationOf({"A", "B"}), stationOf({"B", "C"}), stationOf({"A"}),
                      stationOf({"A", "B", "D"})};
    core::Line second;
    second.stations = {stationOf({"E", "B"}), stationOf({"E", "B"})};
    varied.lines = {first, second};
    QStringList labels;
    for (const auto& f : calculateFieldsInputFields(varied).mid(5))
        labels.append(f.second);
    EXPECT_EQ(labels, QStringList({"A", "B", "C", "D", "E"}));

    // Making a key trims the typed name. Stripping accepts the prefix in lower case alone and
    // trims what follows it, so ATT:mag comes back whole.
    EXPECT_EQ(attributeFieldKey(QStringLiteral(" Calc 1 ")), QStringLiteral("att:Calc 1"));
    EXPECT_EQ(stripAttributePrefix(QStringLiteral("att: mag ")), QStringLiteral("mag"));
    EXPECT_EQ(stripAttributePrefix(QStringLiteral("ATT:mag")), QStringLiteral("ATT:mag"));
    EXPECT_TRUE(isBuiltinStationField(QStringLiteral("__rl")));
    EXPECT_FALSE(isBuiltinStationField(QStringLiteral("__RL")));
    EXPECT_FALSE(isBuiltinStationField(QStringLiteral(" __rl")));
}

// A project large enough to be read in parts side by side lists the names of every part once.
TEST(CalculatedFields, InputFieldsOfALargeProjectReadInParts)
{
    // Eight lines of 60000 stations make 480000. Common occurs on all lines and must come out of
    // the joined parts as one entry, while an L name comes from a single line.
    core::ProjectDataset ds;
    for (int l = 0; l < 8; ++l) {
        core::Station station;
        station.series = {channel(QStringLiteral("Common"), {1}), channel(QStringLiteral("L%1").arg(l), {1})};
        core::Line line;
        line.stations = QList<core::Station>(60000, station);
        ds.lines.append(line);
    }
    // A name held by just the very last station shows that the reading reaches the end of the last
    // line.
    ds.lines.last().stations.last().series.append(channel(QStringLiteral("Last"), {1}));
    QStringList labels;
    for (const auto& f : calculateFieldsInputFields(ds).mid(5))
        labels.append(f.second);
    EXPECT_EQ(labels, QStringList({"Common", "L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "Last"}));
}

TEST(CalculatedFields, ReadingStationValues)
{
    // Covers a channel with a single sample, one with 64 samples and their own times, and one with
    // none. The single sample reads as a scalar and the 64 as an array, though both channels have
    // kind 2.
    core::Station st;
    st.easting = kNaN;
    st.rl = 312.5;
    QList<double> gates, times;
    for (int i = 0; i < 64; ++i) {
        gates.append(1.0 / (i + 1));
        times.append(0.01 * (i + 1));
    }
    st.series = {channel(QStringLiteral("MAG"), {42.0}), channel(QStringLiteral("EM_Z"), gates, times),
                 channel(QStringLiteral("Empty"), {})};

    // Channel names match whatever their case, with or without the att: prefix, so att:mag and mag
    // both find MAG. The prefix itself is case-sensitive, which is why ATT:mag fails. The message
    // for a missing field quotes the id as given, the one for an empty channel quotes the
    // channel's own name.
    const struct {
        const char* id;
        bool ok;
        CalculatedFieldValue expected;
        const char* error;
    } cases[] = {
        {"__east", true, scalar(kNaN), ""},
        {"__rl", true, scalar(312.5), ""},
        {"att:mag", true, scalar(42.0), ""},
        {"mag", true, scalar(42.0), ""},
        {"att:em_z", true, array(gates, times), ""},
        {"ATT:mag", false, {}, "Field 'ATT:mag' is not available on this station."},
        {"att:empty", false, {}, "Field 'Empty' has no samples on this station."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CalculatedFieldValue out;
        QString error;
        EXPECT_EQ(readStationFieldValues(st, QString::fromUtf8(c.id), &out, &error), c.ok);
        if (c.ok)
            expectValue(out, c.expected);
        else
            EXPECT_EQ(error, QString::fromUtf8(c.error));
    }
    QString error;
    // A null output pointer makes even a valid field fail with a message.
    EXPECT_FALSE(readStationFieldValues(st, QStringLiteral("__rl"), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Internal calculation error."));
}

TEST(CalculatedFields, CombiningValues)
{
    using Op = CalculatedFieldOperator;
    // ten holds 0 to 9, tenPlusOne 1 to 10 and eleven 0 to 10. The first two have equal length, so
    // array() gives them the same axis, 100 to 109, and the broadcast rows check that this axis is
    // kept on either side of the operator.
    QList<double> ten, eleven, tenPlusOne;
    for (int i = 0; i < 11; ++i) {
        eleven.append(i);
        if (i < 10) {
            ten.append(i);
            tenPlusOne.append(i + 1);
        }
    }
    // A result that is not finite turns into NaN: infinity times 3, or 1e300 / 1e-300, which
    // overflows a double. PreferAElseB treats an infinite left value as missing, just like NaN, so
    // infinity with a NaN right side gives NaN.
    const struct {
        const char* name;
        CalculatedFieldValue left;
        // Left empty for a missing operand, which Assign accepts and Add refuses.
        std::optional<CalculatedFieldValue> right;
        Op op;
        bool ok;
        CalculatedFieldValue expected;
        const char* error;
    } cases[] = {
        {"add scalars", scalar(2), scalar(3), Op::Add, true, scalar(5), ""},
        {"subtract", scalar(2), scalar(3), Op::Subtract, true, scalar(-1), ""},
        {"multiply inf", scalar(INFINITY), scalar(3), Op::Multiply, true, scalar(kNaN), ""},
        // dB/dt values in V/A/m^4 are often far below 1e-12: only zero is no divisor.
        {"divide dB/dt", scalar(3e-14), scalar(1.5e-15), Op::Divide, true, scalar(20), ""},
        {"divide tiny", scalar(1), scalar(5e-13), Op::Divide, true, scalar(2e12), ""},
        {"divide zero", scalar(1), scalar(0), Op::Divide, true, scalar(kNaN), ""},
        {"divide negative zero", scalar(1), scalar(-0.0), Op::Divide, true, scalar(kNaN), ""},
        {"divide nan", scalar(1), scalar(kNaN), Op::Divide, true, scalar(kNaN), ""},
        {"divide overflowing", scalar(1e300), scalar(1e-300), Op::Divide, true, scalar(kNaN), ""},
        {"divide negative", scalar(1), scalar(-0.5), Op::Divide, true, scalar(-2), ""},
        {"prefer b", scalar(kNaN), scalar(2), Op::PreferAElseB, true, scalar(2), ""},
        {"prefer inf then nan", scalar(INFINITY), scalar(kNaN), Op::PreferAElseB, true, scalar(kNaN), ""},
        {"broadcast keeps axis", array(ten), scalar(1), Op::Add, true, array(tenPlusOne), ""},
        {"scalar left takes right axis", scalar(1), array(ten), Op::Add, true, array(tenPlusOne), ""},
        {"mismatched", array(ten), array(eleven), Op::Add, false, {}, "Array fields have mismatched lengths."},
        {"empty array", array({}), scalar(1), Op::Add, false, {}, "Array calculation has no samples."},
        {"assign without right", array(ten), std::nullopt, Op::Assign, true, array(ten), ""},
        {"add without right", scalar(1), std::nullopt, Op::Add, false, {}, "Right-hand operand is missing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalculatedFieldValue out;
        QString error;
        EXPECT_EQ(evaluateArrayOperation(c.left, c.right, int(c.op), &out, &error), c.ok);
        if (c.ok)
            expectValue(out, c.expected);
        else
            EXPECT_EQ(error, QString::fromUtf8(c.error));
    }
    // An axis of the wrong length falls back to indices.
    CalculatedFieldValue shortAxis = array({1, 2, 3}, {5});
    CalculatedFieldValue out;
    // Three values with the one-element axis {5} give the axis 0, 1, 2. The error pointer may be
    // null.
    ASSERT_TRUE(evaluateArrayOperation(shortAxis, scalar(1), int(Op::Add), &out, nullptr));
    EXPECT_EQ(out.axis, QList<double>({0, 1, 2}));
}

// At station i the filter gives (v[i+1] + v[i+2]) - (v[i-1] + v[i]), so it needs one station
// before and two after. For 1, 2, 4, 8, 16 station 1 gives (4 + 8) - (1 + 2) = 9 and station 2
// gives (8 + 16) - (2 + 4) = 18; the first and the last two are NaN.
TEST(CalculatedFields, FraserFilter)
{
    const auto scalars = [](const QList<double>& v) {
        QList<CalculatedFieldValue> r;
        for (double x : v)
            r.append(scalar(x));
        return r;
    };
    const struct {
        const char* name;
        QList<CalculatedFieldValue> inputs;
        // One mark per input; a list of another length is refused. With the third of five marks
        // false, both possible windows, stations 0 to 3 and 1 to 4, contain that station, so the
        // call succeeds with NaN throughout.
        QList<bool> valid;
        bool ok;
        QList<double> expected;
        const char* error;
    } cases[] = {
        {"ramp", scalars({1, 2, 3, 4, 5}), {true, true, true, true, true}, true, {kNaN, 4, 4, kNaN, kNaN}, ""},
        {"doubling", scalars({1, 2, 4, 8, 16}), {true, true, true, true, true}, true, {kNaN, 9, 18, kNaN, kNaN}, ""},
        {"third invalid", scalars({1, 2, 4, 8, 16}), {true, true, false, true, true}, true,
         {kNaN, kNaN, kNaN, kNaN, kNaN}, ""},
        {"three stations", scalars({1, 2, 3}), {true, true, true}, true, {kNaN, kNaN, kNaN}, ""},
        {"none valid", scalars({1, 2}), {false, false}, false, {}, "Fraser filter has no valid station values."},
        {"marks differ", scalars({1, 2}), {true}, false, {}, "Fraser filter input is invalid."},
        {"mixed shapes", {scalar(1), array({1, 2})}, {true, true}, false, {},
         "Fraser filter requires a consistent input shape per line."},
        {"empty array", {array({}), array({})}, {true, true}, false, {}, "Fraser filter input has no samples."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<CalculatedFieldValue> out;
        QString error;
        EXPECT_EQ(applyFraserFilter(c.inputs, c.valid, &out, &error), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, QString::fromUtf8(c.error));
            continue;
        }
        ASSERT_EQ(out.size(), c.expected.size());
        for (int i = 0; i < out.size(); ++i)
            expectValue(out.at(i), scalar(c.expected.at(i)));
    }
    // Arrays: per sample, with the station's own axis.
    QList<CalculatedFieldValue> arrays;
    // Station k holds {k, 10k}. Station 1 then gives (2 + 3) - (0 + 1) = 4 for the first sample
    // and (20 + 30) - (0 + 10) = 40 for the second.
    for (int k = 0; k < 4; ++k)
        arrays.append(array({double(k), 10.0 * k}));
    QList<CalculatedFieldValue> out;
    ASSERT_TRUE(applyFraserFilter(arrays, {true, true, true, true}, &out, nullptr));
    expectValue(out.at(1), array({4, 40}));
    // A station without a full window still gets an array of two NaNs on its axis, not a scalar
    // NaN.
    expectValue(out.at(0), array({kNaN, kNaN}));
}

TEST(CalculatedFields, AssigningResults)
{
    core::Station st;
    QString error;
    // Built-ins take scalars only, NaN included.
    EXPECT_FALSE(assignCalculatedField(st, QStringLiteral("__rl"), QString(), array({1, 2}), &error));
    EXPECT_EQ(error, QStringLiteral("Array results cannot be assigned to built-in scalar fields."));
    // Starts from a real number so that the NaN checked below must come from the write.
    st.rl = 5;
    EXPECT_TRUE(assignCalculatedField(st, QStringLiteral("__rl"), QString(), scalar(kNaN), &error));
    EXPECT_TRUE(std::isnan(st.rl));
    EXPECT_FALSE(assignCalculatedField(st, QStringLiteral("att: "), QStringLiteral("  "), scalar(1), &error));
    EXPECT_EQ(error, QStringLiteral("Output field name is empty."));

    // The bare prefix takes the typed name; a later id in other case reuses and renames it.
    ASSERT_TRUE(assignCalculatedField(st, QStringLiteral("att:"), QStringLiteral("Calc 1"), scalar(3), &error));
    ASSERT_EQ(st.series.size(), 1);
    EXPECT_EQ(st.series.at(0).name, QStringLiteral("Calc 1"));
    // A scalar is stored as one sample at abscissa 0 with kind 2, and without times_msec.
    EXPECT_EQ(st.series.at(0).kind, 2);
    EXPECT_EQ(st.series.at(0).samples, QList<QPointF>({QPointF(0, 3)}));
    EXPECT_EQ(st.series.at(0).metadata.value(QStringLiteral("generated_by")).toString(),
              QStringLiteral("field_calculator"));
    EXPECT_FALSE(st.series.at(0).metadata.contains(QStringLiteral("times_msec")));

    // Two entries the calculator did not write are planted: the next assignment has to drop
    // updated_at_utc and keep units.
    st.series[0].metadata.insert(QStringLiteral("updated_at_utc"), QStringLiteral("2020-01-01"));
    st.series[0].metadata.insert(QStringLiteral("units"), QStringLiteral("nT"));
    // The NaN in the axis is replaced by its sample index, 1, giving 0.1, 1, 0.3 both in the
    // samples and in times_msec.
    ASSERT_TRUE(assignCalculatedField(st, QStringLiteral("att:calc 1"), QString(),
                                      array({1, 2, 3}, {0.1, kNaN, 0.3}), &error));
    ASSERT_EQ(st.series.size(), 1);
    // A reference into st.series, so it is read before the next assignment may change the list.
    const core::StationSeries& arr = st.series.at(0);
    EXPECT_EQ(arr.name, QStringLiteral("calc 1"));
    // Kind follows the last value written: 0 for an array, 2 again once a scalar replaces it.
    EXPECT_EQ(arr.kind, 0);
    EXPECT_EQ(arr.samples, QList<QPointF>({QPointF(0.1, 1), QPointF(1, 2), QPointF(0.3, 3)}));
    EXPECT_EQ(arr.metadata.value(QStringLiteral("component")).toString(), QStringLiteral("calc 1"));
    EXPECT_EQ(arr.metadata.value(QStringLiteral("channel")).toString(), QStringLiteral("calc 1"));
    EXPECT_EQ(arr.metadata.value(QStringLiteral("times_msec")).toList(), QVariantList({0.1, 1.0, 0.3}));
    EXPECT_FALSE(arr.metadata.contains(QStringLiteral("updated_at_utc")));
    EXPECT_EQ(arr.metadata.value(QStringLiteral("units")).toString(), QStringLiteral("nT"));

    // A write followed by a read gives the values and axis back.
    CalculatedFieldValue back;
    ASSERT_TRUE(readStationFieldValues(st, QStringLiteral("att:CALC 1"), &back, nullptr));
    expectValue(back, array({1, 2, 3}, {0.1, 1, 0.3}));

    // A scalar over the array drops the array's metadata but keeps "component".
    ASSERT_TRUE(assignCalculatedField(st, QStringLiteral("att:calc 1"), QString(), scalar(7), &error));
    EXPECT_EQ(st.series.at(0).kind, 2);
    EXPECT_EQ(st.series.at(0).samples, QList<QPointF>({QPointF(0, 7)}));
    EXPECT_FALSE(st.series.at(0).metadata.contains(QStringLiteral("times_msec")));
    EXPECT_FALSE(st.series.at(0).metadata.contains(QStringLiteral("channel")));
    EXPECT_TRUE(st.series.at(0).metadata.contains(QStringLiteral("component")));
}

// Stations written one after another (as a whole line is): each gets the metadata of its own write,
// whatever the station before it got.
TEST(CalculatedFields, ConsecutiveStationsGetTheirOwnMetadata)
{
    QVariantMap loaded;
    loaded.insert(QStringLiteral("units"), QStringLiteral("nT"));
    loaded.insert(QStringLiteral("updated_at_utc"), QStringLiteral("2020-01-01"));
    struct Case {
        const char* field;
        CalculatedFieldValue value;
        bool existing;  // the station already has the channel with the loaded metadata
        QVariantList times;
    };
    // The order matters: neighbouring rows change the values, then the axis, then the field name,
    // then the shape, and later whether metadata was there before, so something carried over from
    // the previous station can show.
    const Case cases[] = {
        {"A", array({1, 2}, {1, 2}), false, {1.0, 2.0}},
        {"A", array({5, 6}, {1, 2}), false, {1.0, 2.0}},
        {"A", array({5, 6}, {1, 3}), false, {1.0, 3.0}},
        {"B", array({5, 6}, {1, 3}), false, {1.0, 3.0}},
        {"B", scalar(4), false, {}},
        {"B", array({5, 6}, {1, 3}), true, {1.0, 3.0}},
        {"B", array({7, 8}, {1, 3}), true, {1.0, 3.0}},
        {"B", scalar(4), true, {}},
        {"B", scalar(4), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.field)).arg(c.times.size()).toStdString());
        core::Station st;
        if (c.existing) {
            st.series.append(channel(QLatin1String(c.field), {0}));
            st.series[0].metadata = loaded;
        }
        QString error;
        ASSERT_TRUE(assignCalculatedField(st, QLatin1String(c.field), QString(), c.value, &error)) << error.toStdString();
        ASSERT_EQ(st.series.size(), 1);
        const QVariantMap& m = st.series.at(0).metadata;
        EXPECT_EQ(m.value(QStringLiteral("times_msec")).toList(), c.times);
        EXPECT_EQ(m.contains(QStringLiteral("channel")), c.value.isArray);
        if (c.value.isArray) {
            EXPECT_EQ(m.value(QStringLiteral("component")).toString(), QLatin1String(c.field));
        }
        // A key that is absent reads as an empty string, so units left over from another station
        // would fail here.
        EXPECT_EQ(m.value(QStringLiteral("units")).toString(), c.existing ? QStringLiteral("nT") : QString());
        EXPECT_FALSE(m.contains(QStringLiteral("updated_at_utc")));
        EXPECT_EQ(m.value(QStringLiteral("generated_by")).toString(), QStringLiteral("field_calculator"));
    }
    // The loaded map the stations started from is left as it was.
    EXPECT_EQ(loaded.size(), 2);

    // A new channel on a copy of a station leaves the original's channels whole.
    core::Station original;
    original.series.append(channel(QStringLiteral("A"), {1, 2}));
    core::Station copy = original;
    QString error;
    ASSERT_TRUE(assignCalculatedField(copy, QStringLiteral("B"), QString(), scalar(1), &error));
    ASSERT_EQ(original.series.size(), 1);
    EXPECT_EQ(original.series.at(0).name, QStringLiteral("A"));
    EXPECT_EQ(original.series.at(0).samples, QList<QPointF>({QPointF(0, 1), QPointF(1, 2)}));
    ASSERT_EQ(copy.series.size(), 2);
    EXPECT_EQ(copy.series.at(0).samples, original.series.at(0).samples);
    EXPECT_EQ(copy.series.at(1).name, QStringLiteral("B"));
}

} // namespace
