#include "web/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The writer's text reads back as the same document Qt's own writer gives, and its numbers
// round-trip exactly.
TEST(JsonWriter, ReadsBackAsTheSameDocument)
{
    const QJsonObject values{
        {"ascii", "plain text"},
        {"quotes", "say \"hi\" \\ back/slash"},
        {"controls", QString::fromUtf8("tab\tline\nbell\x07 nul-free")},
        {"unicode", QString::fromUtf8("Żółć 東京 😀")},
        {"integers", QJsonArray{0, -1, 42, 9007199254740991.0, -9007199254740991.0}},
        {"fractions", QJsonArray{0.1, -2.5e-7, 7000123.456789, 1e300, 5e-324}},
        {"big", 1e20},
        {"nested", QJsonObject{{"empty object", QJsonObject()}, {"empty array", QJsonArray()}, {"null", QJsonValue()}}},
        {"booleans", QJsonArray{true, false}},
        {"", "empty key"},
    };
    const QByteArray text = web::compactJson(values);
    QJsonParseError error;
    const QJsonDocument back = QJsonDocument::fromJson(text, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    EXPECT_EQ(back.object(), values);
    const QJsonArray fractions = back.object().value("fractions").toArray();
    EXPECT_EQ(fractions.at(2).toDouble(), 7000123.456789);
    EXPECT_EQ(fractions.at(4).toDouble(), 5e-324);
    EXPECT_FALSE(text.contains('\n')) << "compact";

    // Numbers that are not finite are written as null.
    EXPECT_EQ(web::compactJson(QJsonArray{std::nan(""), std::numeric_limits<double>::infinity()}), "[null,null]");
}
