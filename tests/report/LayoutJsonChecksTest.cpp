/*
 * Runs two tables of cases through ui::validateJsonAgainstSchema and ui::validateScaledLayout and
 * compares both the verdict and the exact message. The schema table fixes which keywords count,
 * which rule is reported first and how the path in a message grows. The scaled table fixes which
 * panels have to line up. Rows share no changing state: schema, layout and error string are built
 * afresh in each pass of the loops.
 */
#include "LayoutTestData.h"

#include "report/LayoutJsonChecks.h"
#include "report/SectionMapLayout.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using layouttest::json;

// Returns [0, 1, ..., count - 1], and an empty array for 0. The rows using it have no items rule,
// so the length alone decides.
QJsonArray numbers(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(i);
    return array;
}

// One row of the schema table. The value is already parsed, so a row can hold a null or a built
// array, while the schema stays JSON text that the loop parses.
struct SchemaCase {
    const char* name;
    QJsonValue value;
    const char* schema;
    // Name of the value being checked; the validator appends .member and [index] to it.
    const char* path;
    bool valid;
    const char* message;  // expected when invalid
};

TEST(SectionMapLayoutJsonChecks, ValuesAgainstSchemas)
{
    // Both the outer object and the item objects refuse unlisted members. The page has a type but
    // no member rules, so {} is enough for it, and an item may leave out x because nothing
    // requires it.
    const QJsonObject layoutSchema = json(R"({"type": "object",
        "required": ["contract", "page", "items"],
        "properties": {"contract": {"type": "string"}, "page": {"type": "object"},
                       "items": {"type": "array", "items": {"type": "object",
                           "properties": {"x": {"type": "number", "minimum": 0}},
                           "additionalProperties": false}}},
        "additionalProperties": false})").toObject();
    // The rows keep bare char pointers into this array, so it has to outlive them; a temporary in
    // its place would leave them dangling.
    const QByteArray layoutSchemaText = QJsonDocument(layoutSchema).toJson(QJsonDocument::Compact);

    // With page missing and aaa unlisted, the message is about page, so required keys come before
    // extra ones. In the row with five items the first four pass, index 4 has x = -1 below the
    // minimum of 0, and the path is built up as layout, .items, [4], .x. A bound that isn't a
    // number reads as 0, which is why -1 fails against "high". A pattern that can't compile
    // rejects strings but leaves numbers alone.
    const SchemaCase cases[] = {
        {"no keywords accept null", QJsonValue(QJsonValue::Null), "{}", "v", true, ""},
        {"unknown type imposes nothing", json("\"x\""), R"({"type": "colour"})", "v", true, ""},
        {"non-string type imposes nothing", json("3"), R"({"type": 5})", "v", true, ""},
        {"minimum ignored without a type", json("0"), R"({"minimum": 1})", "v", true, ""},
        {"minimum under number", json("0"), R"({"type": "number", "minimum": 1})", "v", false, "Invalid value at v."},
        {"maximum", json("7"), R"({"type": "integer", "maximum": 6})", "v", false, "Invalid value at v."},
        {"exclusive minimum equal", json("0"), R"({"type": "number", "exclusiveMinimum": 0})", "v", false,
         "Invalid value at v."},
        {"non-numeric bound reads as 0", json("-1"), R"({"type": "number", "minimum": "high"})", "v", false,
         "Invalid value at v."},
        {"integer accepts 4", json("4"), R"({"type": "integer"})", "v", true, ""},
        {"integer accepts 4.0", json("4.0"), R"({"type": "integer"})", "v", true, ""},
        {"integer rejects 4.5", json("4.5"), R"({"type": "integer"})", "v", false, "Invalid value at v."},
        {"number accepts 4.5", json("4.5"), R"({"type": "number"})", "v", true, ""},
        {"number rejects text", json("\"4\""), R"({"type": "number"})", "v", false, "Invalid value at v."},
        {"boolean rejects 1", json("1"), R"({"type": "boolean"})", "v", false, "Invalid value at v."},
        {"string rejects true", json("true"), R"({"type": "string"})", "v", false, "Invalid value at v."},
        {"const equal as numbers", json("4"), R"({"const": 4.0})", "v", true, ""},
        {"const differs", json("3"), R"({"const": 4})", "v", false, "Invalid value at v."},
        {"enum member", json("\"Log\""), R"({"enum": ["Linear", "Log"]})", "v", true, ""},
        {"enum is case-sensitive", json("\"log\""), R"({"enum": ["Linear", "Log"]})", "v", false,
         "Invalid value at v."},
        {"pattern searched unanchored", json("\"abc\""), R"({"type": "string", "pattern": "b"})", "v", true, ""},
        {"anchored pattern fails", json("\"abc\""), R"({"type": "string", "pattern": "^b"})", "v", false,
         "Invalid value at v."},
        {"pattern applies without a type", json("\"abc\""), R"({"pattern": "^x"})", "v", false, "Invalid value at v."},
        {"uncompilable pattern rejects strings", json("\"[\""), R"({"pattern": "["})", "v", false,
         "Invalid value at v."},
        {"uncompilable pattern ignores numbers", json("5"), R"({"pattern": "["})", "v", true, ""},
        {"missing required key", json(R"({"contract": "c", "items": []})"), layoutSchemaText.constData(), "layout",
         false, "Missing layout.page."},
        {"missing key before extra key", json(R"({"contract": "c", "aaa": 1, "items": []})"),
         layoutSchemaText.constData(), "layout", false, "Missing layout.page."},
        {"unknown member of an item", json(R"({"contract": "c", "page": {}, "items": [{"foo": 1}]})"),
         layoutSchemaText.constData(), "layout", false, "Unknown attribute layout.items[0].foo."},
        {"extra member allowed when not closed", json(R"({"foo": 1})"), R"({"properties": {}})", "o", true, ""},
        {"innermost path reported",
         json(R"({"contract": "c", "page": {}, "items": [{"x": 1}, {"x": 2}, {}, {}, {"x": -1}]})"),
         layoutSchemaText.constData(), "layout", false, "Invalid value at layout.items[4].x."},
        {"required without object rules checks nothing", json(R"({"a": 1})"),
         R"({"required": ["b"], "additionalProperties": false})", "o", true, ""},
        {"properties demand an object even under type array", json("[1]"),
         R"({"type": "array", "properties": {}})", "a", false, "Invalid value at a."},
        {"object type rejects an array", json("[]"), R"({"type": "object"})", "o", false, "Invalid value at o."},
        {"array type rejects an object", json("{}"), R"({"type": "array"})", "a", false, "Invalid value at a."},
        {"100 elements within maxItems", numbers(100), R"({"type": "array", "maxItems": 100})", "layout.items", true,
         ""},
        {"101 elements over maxItems", numbers(101), R"({"type": "array", "maxItems": 100})", "layout.items", false,
         "Invalid value at layout.items."},
        {"minItems", numbers(0), R"({"type": "array", "minItems": 1})", "layout.items", false,
         "Invalid value at layout.items."},
        {"array elements checked in order", json(R"([1, "two", "three"])"),
         R"({"type": "array", "items": {"type": "number"}})", "a", false, "Invalid value at a[1]."},
    };
    for (const SchemaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject schema = json(c.schema).toObject();
        // A marker rather than an empty string, so that a validator which cleared or wrote the
        // message on success would be noticed.
        QString error = QStringLiteral("untouched");
        EXPECT_EQ(ui::validateJsonAgainstSchema(c.value, schema, &error, QString::fromUtf8(c.path)), c.valid);
        if (c.valid)
            EXPECT_EQ(error, QStringLiteral("untouched"));
        else
            EXPECT_EQ(error, QString::fromUtf8(c.message));
        // A null error pointer changes nothing but the message.
        EXPECT_EQ(ui::validateJsonAgainstSchema(c.value, schema, nullptr, QString::fromUtf8(c.path)), c.valid);
    }
}

// Sets the three fields that the cases vary; the others keep the defaults of SectionMapLayoutItem.
ui::SectionMapLayoutItem panel(const char* type, QRect rect, bool stretch)
{
    ui::SectionMapLayoutItem item;
    item.type = QString::fromLatin1(type);
    item.rect = rect;
    item.stretch = stretch;
    return item;
}

struct ScaledCase {
    const char* name;
    double scale;
    QList<ui::SectionMapLayoutItem> items;
    const char* message;  // empty: passes
};

// The rules as the rows show them: a scale of 0 switches them off; otherwise a plot panel has to
// exist, the plots have to stretch, and they have to share X and width.
TEST(SectionMapLayoutJsonChecks, ScaledLayoutRules)
{
    const char* shareMessage = "Scaled profile, section, auxiliary and LCM panels must share X and Width. Align "
                               "their geometry in Designer before exporting.";
    // X and width decide: {59, 10, 1181, 300} and {59, 400, 1181, 500} agree although Y and height
    // differ, while an X of 60 or a width of 1180 is already a mismatch. Neither text nor
    // flightpath counts as a plot, but a linecontextmap alone is enough. The row with both faults,
    // a profile without stretch and X at 10 against 90, expects the stretch message, so that rule
    // is checked first.
    const ScaledCase cases[] = {
        {"shared x and width", 5000,
         {panel("profile", {59, 10, 1181, 300}, true), panel("text", {0, 0, 30, 30}, false),
          panel("section", {59, 400, 1181, 500}, true)},
         ""},
        {"section one pixel off", 5000,
         {panel("profile", {59, 10, 1181, 300}, true), panel("section", {60, 400, 1181, 500}, true)}, shareMessage},
        {"section one pixel narrower", 5000,
         {panel("profile", {59, 10, 1181, 300}, true), panel("section", {59, 400, 1180, 500}, true)}, shareMessage},
        {"lone line context map", 5000, {panel("linecontextmap", {10, 10, 400, 200}, true)}, ""},
        {"stretch reported before geometry", 5000,
         {panel("profile", {10, 10, 400, 200}, false), panel("auxiliary", {90, 10, 300, 200}, true)},
         "Scaled plots must enable Grow with line length."},
        {"later panel without stretch", 5000,
         {panel("profile", {10, 10, 400, 200}, true), panel("auxiliary", {10, 300, 400, 200}, false)},
         "Scaled plots must enable Grow with line length."},
        {"decorations only", 5000, {panel("text", {0, 0, 30, 30}, false), panel("flightpath", {0, 0, 300, 300}, false)},
         "Scaled layouts need a profile, section or auxiliary panel."},
        {"not scaled, no panels", 0, {}, ""},
        {"not scaled, mismatched panels", 0,
         {panel("profile", {10, 10, 400, 200}, false), panel("section", {90, 10, 300, 200}, true)}, ""},
    };
    for (const ScaledCase& c : cases) {
        SCOPED_TRACE(c.name);
        ui::SectionMapLayout layout;
        layout.horizontalScale = c.scale;
        layout.items = c.items;
        QString error;
        const bool expected = *c.message == '\0';
        EXPECT_EQ(ui::validateScaledLayout(layout, &error), expected);
        // Passing rows compare with an empty message, which also shows that nothing is written to
        // error on success.
        EXPECT_EQ(error, QString::fromUtf8(c.message));
    }
}

}  // namespace
