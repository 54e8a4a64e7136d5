/*
 * Checks a list of position and value pairs that keeps its data in one of several storage forms:
 * empty, a single inline pair, floats over shared gates, or full pairs of doubles. Each form must
 * read back the same bits through the iterator, the accessors and toList. Lists may share a block
 * with neighbours or copies, so the edit tests change one list and then read the others again.
 * Negating lists together has its own test, because there the kept lists may move to a new block
 * along with the flipped ones.
 */
#include "core/SampleList.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPointF>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace samplelist_test {

using core::SampleList;
using Form = SampleList::Form;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Comparing with == would fail for a NaN against itself and would let -0 pass for 0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every read path must give the expected pairs bit for bit (NaN payloads and -0 included).
void expectPairs(const SampleList& s, const QList<QPointF>& want, const std::string& what)
{
    SCOPED_TRACE(what);
    // A wrong size has to end the helper here, because the loop below indexes want by the position
    // in s.
    ASSERT_EQ(s.size(), want.size());
    EXPECT_EQ(s.isEmpty(), want.isEmpty());
    qsizetype i = 0;
    // One pass compares the iterator with the indexed accessors, so a form that handles only one
    // of those paths correctly still fails.
    for (const QPointF p : s) {
        EXPECT_TRUE(sameBits(p.x(), want[i].x()) && sameBits(p.y(), want[i].y())) << "iterated " << i;
        EXPECT_TRUE(sameBits(s.at(i).x(), want[i].x()) && sameBits(s[i].y(), want[i].y())) << "at " << i;
        EXPECT_TRUE(sameBits(s.valueAt(i), want[i].y()) && sameBits(s.positionAt(i), want[i].x())) << i;
        ++i;
    }
    // Shows that the iterator ends where size() says, rather than stopping early.
    EXPECT_EQ(i, want.size());
    const QList<QPointF> list = s.toList();
    ASSERT_EQ(list.size(), want.size());
    // A QPointF is two doubles without padding, so comparing raw memory compares exactly the
    // coordinates.
    EXPECT_EQ(std::memcmp(list.constData(), want.constData(), sizeof(QPointF) * std::size_t(want.size())), 0);
    // An empty list has no first or last element to ask for.
    if (!want.isEmpty()) {
        EXPECT_TRUE(sameBits(s.first().y(), want.first().y()) && sameBits(s.constLast().x(), want.last().x()));
        EXPECT_TRUE(sameBits(s.end()[-1].y(), want.last().y()));
    }
}

// A station's block of float values as a line file gives it, and the component's gates.
struct FloatStation {
    core::SampleGates gates;
    core::SampleValueBlock block;
    QList<QPointF> expected;

    // There must be at least as many times as values. The offset shifts only where the values lie
    // in the block; the gates are still read from the first one on.
    FloatStation(const QList<float>& times, const QList<float>& values, qsizetype offset = 0)
        : block(offset + values.size())
    {
        QList<double> positions;
        for (float t : times)
            positions.append(double(t));
        gates = core::SampleGates(positions.constData(), positions.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            block.data()[offset + i] = values[i];
            // Widening a float to double is exact but does not give the decimal literal: 0.1f
            // becomes about 0.100000001, so the expected pairs must start from the floats too.
            expected.append(QPointF(double(times[i]), double(values[i])));
        }
    }
};

TEST(SampleList, EveryFormReadsBackBitForBit)
{
    // Together with -0 these are the values that a conversion or an arithmetic shortcut would most
    // easily alter: a negative zero, a NaN, both infinities and the smallest denormal.
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    FloatStation tem({0.01f, 0.02f, 0.04f, 0.08f, 0.16f, 0.32f}, {1.5f, -0.0f, fnan, finf, -finf, denormal});
    FloatStation shifted({0.1f, 0.2f}, {3.25f, 1e-30f}, 5);  // values further into a shared block

    // The list is built by a function, so each case starts from a fresh list over the common
    // block. The functions capture the stations and wide by reference, so those must outlive the
    // table.
    struct Case {
        const char* name;
        std::function<SampleList()> make;
        QList<QPointF> want;
        Form form;
    };
    // 1.0 / 3.0 has no exact float and 1e300 exceeds the float range, so this list cannot be held
    // as floats.
    const QList<QPointF> wide{{0.5, 1.0 / 3.0}, {kNaN, 1e300}, {-0.0, -kInf}, {kInf, kNaN}};
    // The form depends on the edits as well as the contents. Shortening or negating floats keeps
    // them floats, but writing 0.1, adding a pair or asking for the mutable array turns them into
    // pairs. A single pair is inline when built or replaced as such, yet a longer list cut to one
    // stays in the Points form.
    const Case cases[] = {
        {"empty", [] { return SampleList(); }, {}, Form::Empty},
        {"scalar from a list", [] { return SampleList(QList<QPointF>{{0, 2.5}}); }, {{0, 2.5}}, Form::Inline},
        {"scalar appended", [] { SampleList s; s.append({7, 1.0 / 7.0}); return s; }, {{7, 1.0 / 7.0}}, Form::Inline},
        {"scalar NaN", [] { return SampleList{QPointF(kNaN, -kNaN)}; }, {{kNaN, -kNaN}}, Form::Inline},
        {"TEM floats", [&] { return SampleList::fromFloats(tem.gates, tem.block, 0, 6); }, tem.expected, Form::Floats},
        {"floats at an offset", [&] { return SampleList::fromFloats(shifted.gates, shifted.block, 5, 2); },
         shifted.expected, Form::Floats},
        {"fewer values than gates", [&] { return SampleList::fromFloats(tem.gates, tem.block, 0, 3); },
         tem.expected.mid(0, 3), Form::Floats},
        {"values no float holds", [&] { return SampleList(wide); }, wide, Form::Points},
        {"floats shortened", [&] { SampleList s = SampleList::fromFloats(tem.gates, tem.block, 0, 6); s.resize(4); return s; },
         tem.expected.mid(0, 4), Form::Floats},
        {"floats negated", [&] { SampleList s = SampleList::fromFloats(tem.gates, tem.block, 0, 6); s.negateValues(); return s; },
         [&] { QList<QPointF> w = tem.expected; for (QPointF& p : w) p.setY(-p.y()); return w; }(), Form::Floats},
        {"floats with a value no float holds", [&] { SampleList s = SampleList::fromFloats(tem.gates, tem.block, 0, 6); s.setValue(1, 0.1); return s; },
         [&] { QList<QPointF> w = tem.expected; w[1].setY(0.1); return w; }(), Form::Points},
        {"floats appended to", [&] { SampleList s = SampleList::fromFloats(tem.gates, tem.block, 0, 6); s.append({0.64, 1e-300}); return s; },
         tem.expected + QList<QPointF>{{0.64, 1e-300}}, Form::Points},
        {"floats prepended to", [&] { SampleList s = SampleList::fromFloats(tem.gates, tem.block, 0, 2); s.prepend({0.005, 2.0}); return s; },
         QList<QPointF>{{0.005, 2.0}} + tem.expected.mid(0, 2), Form::Points},
        {"scalar grown", [] { SampleList s{QPointF(1, 2)}; s.append({3, 4}); s.append({5, kNaN}); return s; },
         {{1, 2}, {3, 4}, {5, kNaN}}, Form::Points},
        {"scalar replaced", [] { SampleList s{QPointF(1, 2)}; s.replace(0, {kInf, 0.1}); return s; }, {{kInf, 0.1}}, Form::Inline},
        {"list cut to one", [&] { SampleList s(wide); s.resize(1); return s; }, wide.mid(0, 1), Form::Points},
        {"filled", [] { SampleList s; s.fill({kNaN, kNaN}, 3); s.replace(2, {0.3, 0.7}); return s; },
         {{kNaN, kNaN}, {kNaN, kNaN}, {0.3, 0.7}}, Form::Points},
        {"written through its array", [&] { SampleList s = SampleList::fromFloats(tem.gates, tem.block, 0, 2); s.mutableData()[0].ry() = 0.2; return s; },
         [&] { QList<QPointF> w = tem.expected.mid(0, 2); w[0].setY(0.2); return w; }(), Form::Points},
        {"cleared", [&] { SampleList s(wide); s.clear(); return s; }, {}, Form::Empty},
    };
    for (const Case& c : cases) {
        const SampleList s = c.make();
        EXPECT_EQ(s.form(), c.form) << c.name;
        expectPairs(s, c.want, c.name);
        // The copy is read while the original is still alive, so both may be using the same
        // storage.
        const SampleList copy = s;
        expectPairs(copy, c.want, std::string(c.name) + ", copied");
    }
    // The station's block was not written by any edit above.
    expectPairs(SampleList::fromFloats(tem.gates, tem.block, 0, 6), tem.expected, "block after the edits");
}

// Lists that share storage (a station's series share one block, copies share everything)
// behave as lists of their own when one of them is edited.
TEST(SampleList, EditsLeaveListsSharingStorageAlone)
{
    // The lists x and z take the values 1, 2 and 3, 4 from one block, and both start at gate 0.1f.
    FloatStation station({0.1f, 0.2f, 0.3f, 0.4f}, {1, 2, 3, 4});
    const SampleList x = SampleList::fromFloats(station.gates, station.block, 0, 2);
    SampleList z = SampleList::fromFloats(station.gates, station.block, 2, 2);
    // Taken before the negation, so z and zCopy start from the same values and then go separate
    // ways.
    SampleList zCopy = z;
    z.negateValues();
    zCopy.setValue(0, 9);
    // Each series reads the gates from the first on.
    const double t0 = double(0.1f), t1 = double(0.2f);
    expectPairs(x, station.expected.mid(0, 2), "neighbour");
    expectPairs(z, {{t0, -3.0}, {t1, -4.0}}, "negated");
    expectPairs(zCopy, {{t0, 9.0}, {t1, 4.0}}, "edited copy");
    expectPairs(SampleList::fromFloats(station.gates, station.block, 2, 2), {{t0, 3.0}, {t1, 4.0}}, "block");

    // A list alone grows in place; its earlier copy keeps what it had.
    SampleList grown;
    QList<QPointF> want;
    SampleList snapshot;
    for (int i = 0; i < 300; ++i) {
        // The snapshot holds the entries 0 to 99; the append that follows must not become visible
        // in it.
        if (i == 100)
            snapshot = grown;
        grown.append({double(i), -i / 3.0});
        want.append({double(i), -i / 3.0});
    }
    expectPairs(grown, want, "grown");
    expectPairs(snapshot, want.mid(0, 100), "snapshot");

    // A slice of a block of pairs, written to, is copied out first.
    core::SamplePointBlock pairs(4);
    for (int i = 0; i < 4; ++i)
        pairs.data()[i] = QPointF(i, i * 10);
    SampleList first = SampleList::fromPoints(pairs, 0, 2);
    SampleList second = SampleList::fromPoints(pairs, 2, 2);
    // Written in place, the new pair would land on (2, 20), the first pair of the other slice.
    first.append({9, 90});
    expectPairs(first, {{0, 0}, {1, 10}, {9, 90}}, "slice appended");
    expectPairs(second, {{2, 20}, {3, 30}}, "other slice");
}

// A station's lists flipped together: the flipped and kept float lists of one block end up in one
// copy of it (a range listed twice negated once), whatever else held the old block keeps its
// values, and uneven overlaps and other forms fall back to a block or list of their own.
TEST(SampleList, NegatedTogetherAStationKeepsOneBlock)
{
    // The value at index i is i + 1, so want can work out the expected values from the offset
    // alone.
    FloatStation station({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    auto slice = [&](qsizetype offset, qsizetype count) { return SampleList::fromFloats(station.gates, station.block, offset, count); };
    // A slice reads the gates from the first on.
    auto want = [&](qsizetype offset, qsizetype count, double sign = 1) {
        QList<QPointF> points;
        for (qsizetype i = 0; i < count; ++i)
            points.append({station.expected[i].x(), sign * (offset + i + 1)});
        return points;
    };
    // Meaningful only for lists in the Floats form, where the address can be read as a pointer to
    // the list's first value and differences count floats.
    auto valuesAt = [](const SampleList& s) { return static_cast<const float*>(s.storageAddress()); };
    // Refers to the values about to be flipped but takes no part in the call, so they may not be
    // negated where they are.
    const SampleList heldByAView = slice(3, 3);

    struct Case {
        const char* name;
        bool uneven;  // a flipped range overlapping a kept one
    };
    for (const Case c : {Case{"even", false}, Case{"uneven", true}}) {
        SampleList x = slice(0, 3), z = slice(3, 3), zAgain = slice(3, 3), y = slice(6, 3);
        // In the even case this repeats the range of y. In the uneven case it covers indices 5 and
        // 6, the last value of z and the first of y, so one value is needed both flipped and kept.
        SampleList across = slice(c.uneven ? 5 : 6, c.uneven ? 2 : 3);
        SampleList pairs{QPointF(1, 2), QPointF(3, 4)};
        // The first group is flipped and the second kept. The kept lists are passed too, so that
        // they can be pointed at the new block.
        SampleList::negateValuesTogether({&z, &zAgain, &pairs}, {&x, &y, &across});
        SCOPED_TRACE(c.name);
        expectPairs(x, want(0, 3), "kept");
        expectPairs(z, want(3, 3, -1), "flipped");
        expectPairs(zAgain, want(3, 3, -1), "flipped, listed twice");
        expectPairs(y, want(6, 3), "kept after");
        expectPairs(pairs, {{1, -2}, {3, -4}}, "pairs");
        expectPairs(heldByAView, want(3, 3), "the old block");
        EXPECT_EQ(z.form(), Form::Floats);
        EXPECT_NE(valuesAt(z), valuesAt(heldByAView));
        if (!c.uneven) {
            // The new block keeps the old layout: z begins 3 floats after x, and y begins 6 after
            // it. As z has left the old block, x must have moved as well.
            EXPECT_EQ(valuesAt(z), valuesAt(x) + 3);
            EXPECT_EQ(valuesAt(y), valuesAt(x) + 6);
            EXPECT_EQ(valuesAt(zAgain), valuesAt(z));
        } else {
            // With the uneven overlap the kept list stays on the original block.
            EXPECT_EQ(valuesAt(x), station.block.data());
            expectPairs(across, want(5, 2), "overlapping kept");
        }
    }
}

TEST(SampleList, ComparesAsListsOfPairsDo)
{
    // These numbers are exact as floats, so they equal the double literals below.
    FloatStation station({0.5f, 1.5f}, {2.0f, 0.25f});
    const SampleList floats = SampleList::fromFloats(station.gates, station.block, 0, 2);
    // Equality goes by contents: a list held as floats equals one built from pairs of doubles.
    EXPECT_TRUE(floats == SampleList(QList<QPointF>{{0.5, 2.0}, {1.5, 0.25}}));
    EXPECT_TRUE(floats == (QList<QPointF>{{0.5, 2.0}, {1.5, 0.25}}));
    EXPECT_FALSE(floats == SampleList(QList<QPointF>{{0.5, 2.0}}));
    EXPECT_FALSE(floats == SampleList(QList<QPointF>{{0.5, 2.0}, {1.5, 0.3}}));
    EXPECT_TRUE(SampleList() == QList<QPointF>());
}

}  // namespace samplelist_test
