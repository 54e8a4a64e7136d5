/*
 * Checks plot point, n, pseudo-depth and sense computed from two current and two potential
 * electrode positions.
 */
#include "quorrel/IpTools.h"

#include <gtest/gtest.h>

using quorrel::computeIpPseudoSection;

TEST(QuorrelIpTools, PseudoSectionOfEachArrangement)
{
    // Second row: dipole centres 45 and 5 give plot point 25, the gap of 30 over length 10 gives n
    // = 3, and half the gap is the depth.
    const struct {
        double c1, c2, p1, p2;
        double plotPoint, n, depth;
        const char* sense;
    } cases[] = {
        {0, 10, 20, 30, 15, 1, 5, "C<P"},
        {40, 50, 0, 10, 25, 3, 15, "C>P"},
        {0, 20, 10, 30, 15, -0.5, -5, "Ovr"},
        {0, 10, 10, 20, 10, 0, 0, "Ovr"},      // touching
        {0, 10, 30, 30, 17.5, 2, 10, "C<P"},  // no P dipole: the C dipole's length
        {10, 0, 30, 20, 15, 1, 5, "C<P"},     // electrodes in either order
    };
    for (const auto& c : cases) {
        const auto row = computeIpPseudoSection(c.c1, c.c2, c.p1, c.p2);
        ASSERT_TRUE(row) << c.c1 << "," << c.c2 << "," << c.p1 << "," << c.p2;
        EXPECT_DOUBLE_EQ(row->plotPoint, c.plotPoint);
        EXPECT_DOUBLE_EQ(row->n, c.n);
        EXPECT_DOUBLE_EQ(row->pseudoDepth, c.depth);
        EXPECT_EQ(row->sense, QLatin1String(c.sense));
    }
    // Without any dipole length there is no n.
    EXPECT_FALSE(computeIpPseudoSection(5, 5, 7, 7));
}
