/*
 * Checks how maskNullValues turns missing readings into NaN, in place, for lists of float and
 * double. A value is masked when it falls in the dummy range and the caller has dummies switched
 * on, or when it lies close enough to the null value in force, which a column mapping can supply
 * instead of the caller. Whatever is not masked must come back exactly as it went in.
 */
#include "import/NullMasking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include "core/Nan.h"

using core::archive::ColumnMapping;
using qirdata::maskNullValues;

namespace {

using core::kNaN;
using core::kInf;

struct MaskCase {
    const char* name;
    double value;
    bool dummiesAreNull;
    std::optional<double> nullValue;
    bool masked;
};

}  // namespace

TEST(NullMasking, TableOnDoubleLists)
{
    // The dummy range ends between -99998.999999, which is masked, and -99998.9999, which is not.
    // The null test is relative, about 1e-5 wide at -9999, with an absolute 1e-9 at zero, where a
    // relative width would vanish.
    const MaskCase cases[] = {
        {"dummy -99999", -99999, true, std::nullopt, true},
        {"dummy -1e32", -1e32, true, std::nullopt, true},
        {"dummy threshold itself", -99998.999999, true, std::nullopt, true},
        {"just above the threshold", -99998.9999, true, std::nullopt, false},
        {"-50000 is a reading", -50000, true, std::nullopt, false},
        {"text sources have no dummies", -99999, false, std::nullopt, false},
        {"unless it is the column's null", -99999, false, -99999.0, true},
        {"null -9999", -9999, false, -9999.0, true},
        {"within 1e-9 relative of the null", -9999.000000001, false, -9999.0, true},
        {"-9998.99 is a reading", -9998.99, false, -9999.0, false},
        {"null 0 masks 0", 0.0, false, 0.0, true},
        {"null 0 masks 1e-9 absolute", 1e-9, false, 0.0, true},
        {"null 0 masks -5e-10", -5e-10, false, 0.0, true},
        {"2e-9 is beyond the tolerance of 0", 2e-9, false, 0.0, false},
        {"NaN stays", kNaN, true, -9999.0, false},
        {"+inf stays", kInf, true, -9999.0, false},
        {"-inf stays", -kInf, true, -kInf, false},
        {"a non-finite null value masks nothing", 5.0, false, kNaN, false},
        {"5 without null value", 5.0, false, std::nullopt, false},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        QList<double> values{c.value};
        maskNullValues(&values, nullptr, c.dummiesAreNull, c.nullValue);
        ASSERT_EQ(values.size(), 1);
        if (c.masked) {
            EXPECT_TRUE(std::isnan(values[0]));
        } else if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(values[0]));
        } else {
            // An unmasked value is compared exactly, so even a rounding change fails. NaN needs
            // its own branch because it never equals itself.
            EXPECT_EQ(values[0], c.value);
        }
    }
}

TEST(NullMasking, SinglePrecisionValuesAreWidenedBeforeTheNullTest)
{
    // -9999.99 as a float is -9999.990234375: 2.3e-4 away from the null, far beyond 1e-9 relative.
    QList<float> floats{-9999.99f, -99999.0f, 1.5f};
    maskNullValues(&floats, nullptr, true, -9999.99);
    EXPECT_EQ(floats[0], -9999.99f);
    EXPECT_TRUE(std::isnan(floats[1]));
    EXPECT_EQ(floats[2], 1.5f);

    // As doubles, both sides are the identical number and match. Dummies are off, so only the null
    // can mask it.
    QList<double> doubles{-9999.99};
    maskNullValues(&doubles, nullptr, false, -9999.99);
    EXPECT_TRUE(std::isnan(doubles[0]));
}

TEST(NullMasking, ColumnNullOverridesTheGivenNullOnlyWhenEnabledAndFinite)
{
    ColumnMapping own;
    own.auxNullEnabled = true;
    own.auxNullValue = -1.0;
    QList<double> values{-1.0, -9999.0};
    maskNullValues(&values, &own, false, -9999.0);
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_EQ(values[1], -9999.0);

    ColumnMapping disabled = own;
    disabled.auxNullEnabled = false;
    ColumnMapping notFinite = own;
    notFinite.auxNullValue = kNaN;
    ColumnMapping absent = own;
    absent.auxNullValue.reset();
    // In each of the three the mapping's -1 drops out and the caller's -9999 takes over.
    for (const ColumnMapping* mapping : {&disabled, &notFinite, &absent}) {
        QList<double> list{-1.0, -9999.0};
        maskNullValues(&list, mapping, false, -9999.0);
        EXPECT_EQ(list[0], -1.0);
        EXPECT_TRUE(std::isnan(list[1]));
    }
}

TEST(NullMasking, ListsKeepTheirLengthAndSharedCopiesAreUntouched)
{
    QList<float> empty;
    maskNullValues(&empty, nullptr, true, 0.0);
    EXPECT_TRUE(empty.isEmpty());
    // The casts choose the element type, which a bare nullptr would leave open.
    maskNullValues(static_cast<QList<float>*>(nullptr), nullptr, true, 0.0);
    maskNullValues(static_cast<QList<double>*>(nullptr), nullptr, true, 0.0);

    const QList<float> original{1.0f, -99999.0f, 3.0f};
    // Qt lists share one buffer until a write, so masking has to detach copy first or original
    // would turn NaN as well.
    QList<float> copy = original;
    maskNullValues(&copy, nullptr, true, std::nullopt);
    ASSERT_EQ(copy.size(), 3);
    EXPECT_TRUE(std::isnan(copy[1]));
    EXPECT_EQ(original[1], -99999.0f);
}
