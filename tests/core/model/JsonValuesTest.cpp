/*
 * Pins how loosely typed JSON values become trimmed strings, string lists and flags, and how the
 * message for an unsupported value reads. The tables hold JSON text, which parseValue turns into a
 * QJsonValue before the reader under test sees it, and SCOPED_TRACE names the row that failed.
 */
#include "core/JsonValues.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Text that does not parse gives an Undefined value, because a null document has an empty object.
QJsonValue parseValue(const char* json)
{
    // Wrapped so scalars parse too.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("{\"v\":") + json + "}");
    return doc.object().value(QStringLiteral("v"));
}

TEST(JsonValues, TrimmedStringTakesOnlyStrings)
{
    const struct {
        const char* json;
        const char* expected;
    } cases[] = {
        {"\"  ERS \"", "ERS"}, {"\"\"", ""}, {"12", ""}, {"true", ""}, {"null", ""}, {"[\"a\"]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        QJsonObject object;
        object.insert(QStringLiteral("k"), parseValue(c.json));
        EXPECT_EQ(readJsonTrimmedString(object, QStringLiteral("k")), QString::fromUtf8(c.expected));
    }
    EXPECT_TRUE(readJsonTrimmedString(QJsonObject(), QStringLiteral("missing")).isEmpty());
}

TEST(JsonValues, StringListFromArrayOrCommaText)
{
    // Array entries are trimmed, then blanks, non-strings and repeats are dropped in order.
    // Comparison is case-sensitive, so "l1" stays beside "L1". A bare number is not a list.
    const struct {
        const char* json;
        QStringList expected;
    } cases[] = {
        {"[\" L1 \", \"L2\", \"\", \"L1\", 5, \"l1\"]", {"L1", "L2", "l1"}},
        {"\"L1, L2,, L1 ,\"", {"L1", "L2"}},
        {"\" , \"", {}},
        {"[1, 2]", {}},
        {"7", {}},
        {"null", {}},
        {"{\"a\":\"b\"}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readJsonStringList(parseValue(c.json)), c.expected);
    }
}

TEST(JsonValues, FlagReadsBooleansNumbersAndWords)
{
    // Numbers are true when they round away from 0: 0.4 is false, -0.6 is true. An unknown word
    // such as "maybe" is false whatever the default; null, arrays and objects give the default.
    const struct {
        const char* json;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {"true", false, true},   {"false", true, false}, {"1", false, true},      {"0.4", true, false},
        {"-0.6", false, true},   {"\" Yes \"", false, true}, {"\"ON\"", false, true}, {"\"1\"", false, true},
        {"\"no\"", true, false}, {"\"maybe\"", true, false}, {"null", true, true},    {"[1]", true, true},
        {"{}", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readJsonFlag(parseValue(c.json), c.defaultValue), c.expected);
    }
    EXPECT_TRUE(readJsonFlag(QJsonValue(QJsonValue::Undefined), true));
}

TEST(JsonValues, InvalidValueMessage)
{
    EXPECT_EQ(formatInvalidValueMessage(QStringLiteral("format"), QStringLiteral("Tiff"),
                                        {QStringLiteral("ERS"), QStringLiteral("GRD")}),
              QStringLiteral("Invalid value for 'format': 'Tiff'. Supported values: ERS, GRD."));
}

} // namespace
