// The run record's status writer, template rendering and gate window texts.

#include "processing/external/RunPackage.h"

#include "RunFolderFixture.h"

#include "core/StationSeries.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace processing::external;

namespace {

// Exercises three separate pieces of a run package: the status update in run.json, the filling of
// placeholders in template text, and the conversion of gate timing in milliseconds into window
// texts. The status tests work on real files in a temporary folder and check that other members
// survive and that a failed update changes nothing. The other two are mostly tables of cases, in
// which a case gives either the expected text or the expected error. Their output is preset to
// "untouched", so a refused call must be seen to leave it alone.
TEST(RunStatusTest, ConvertsLegacyStampAndKeepsOtherMembers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("run.json");
    ASSERT_TRUE(runfixture::writeJson(path, QJsonObject{{"status", "preparing"},
                                                        {"createdUtc", "2026-01-31T14:05:09.123Z"},
                                                        {"records", QJsonArray{1, 2}}}));
    QString error;
    ASSERT_TRUE(writeRunStatus(dir.path(), "prepared", &error)) << error.toStdString();
    // The second update meets a record that has already been converted, and has to keep the
    // creation time that the first one wrote.
    ASSERT_TRUE(writeRunStatus(dir.path(), "running", &error)) << error.toStdString();
    const QJsonObject record = runfixture::readJson(path);
    EXPECT_EQ(record.value("status").toString(), "running");
    EXPECT_FALSE(record.contains("createdUtc"));
    const QDateTime created = QDateTime::fromString(record.value("createdLocal").toString(), Qt::ISODateWithMs);
    // The stored text has no zone and is read as local time, while the original is in UTC.
    // Comparing the two as moments makes the check hold in whatever time zone the test runs.
    EXPECT_EQ(created, QDateTime::fromString("2026-01-31T14:05:09.123Z", Qt::ISODateWithMs));
    EXPECT_EQ(record.value("createdLocal").toString().size(), 23);  // no zone designator
    // The update time is different on each run, so it only has to be present and readable.
    EXPECT_TRUE(QDateTime::fromString(record.value("updatedLocal").toString(), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(record.value("records").toArray(), (QJsonArray{1, 2}));
}

TEST(RunStatusTest, FailuresWriteNothing)
{
    QTemporaryDir dir;
    QString error;
    // There is no run.json yet. A status update changes an existing record and does not start a
    // new one.
    EXPECT_FALSE(writeRunStatus(dir.path(), "failed", &error));
    EXPECT_TRUE(error.startsWith("Cannot read " + dir.filePath("run.json") + ": ")) << error.toStdString();
    // Even a temporary file left behind would show up in this listing.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    const QString path = dir.filePath("run.json");
    // The status alone could be replaced, but the old time stamp cannot be read as a time. The
    // whole update is refused, so the record never holds a new status next to a stamp that was
    // lost.
    const QByteArray legacy = R"({"status": "running", "updatedUtc": "yesterday"})";
    ASSERT_TRUE(runfixture::writeBytes(path, legacy));
    EXPECT_FALSE(writeRunStatus(dir.path(), "failed", &error));
    EXPECT_EQ(error, "Cannot convert the stored updatedUtc timestamp to local time.");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), legacy);
}

TEST(RunJsonFileTest, WritesIndentedIntoNewFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a/b/job.json");
    QString error;
    // Neither "a" nor "a/b" exists beforehand; the writer creates both.
    ASSERT_TRUE(writeJsonObjectFile(path, QJsonObject{{"name", "x"}}, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{\n    \"name\": \"x\"\n}\n");
}

// One template and its outcome. Exactly one of expected and error is set, and the loop decides by
// expected which of the two to check.
struct RenderCase {
    const char* what;
    const char* text;
    bool labelMode;
    const char* expected;  // nullptr: the error below
    const char* error;
};

// A placeholder takes the token's value before its own default, and an unknown name without a
// default is an error. Malformed placeholders are looked for after the unresolved ones: "${1x}
// ${nope}" reports nope, although the malformed part stands first.
TEST(RenderTemplateTest, Cases)
{
    // Numbers and booleans are written as text, and null becomes empty. The token "inner" holds
    // placeholder text itself, to show that an inserted value is not filled in a second time, not
    // even in label mode.
    const QJsonObject tokens{{"A", "alpha"}, {"n", 5},         {"flag", true},          {"x", 0.25},
                             {"nul", QJsonValue::Null},        {"inner", "${A} {A}"},   {"ABC", "abc"},
                             {"multi", "one\ntwo"},            {"cr", "a\rb"}};
    // Some cases turn on where a placeholder ends. "${B:x}y}" stops at the first closing brace and
    // gives x followed by the plain text y}. In "$${A}{", taking the placeholder out would bring
    // "$" and "{" together, which is refused as malformed. In label mode "${ABC}" is one
    // placeholder and gives abc, not a dollar sign followed by the label's value.
    const RenderCase cases[] = {
        {"plain text", "no placeholders { } $ here", false, "no placeholders { } $ here", nullptr},
        {"token", "[${A}]", false, "[alpha]", nullptr},
        {"token over default", "[${A:zzz}]", false, "[alpha]", nullptr},
        {"default", "[${B:beta}]", false, "[beta]", nullptr},
        {"empty default", "[${B:}]", false, "[]", nullptr},
        {"default ends at brace", "${B:x}y}", false, "xy}", nullptr},
        {"number", "${n} ${x}", false, "5 0.25", nullptr},
        {"boolean and null", "${flag}|${nul}|", false, "true||", nullptr},
        {"values never rescanned", "${inner}", true, "${A} {A}", nullptr},
        {"label ignored in name mode", "{ABC} {NOPE}", false, "{ABC} {NOPE}", nullptr},
        {"label in label mode", "{ABC}-${A}", true, "abc-alpha", nullptr},
        {"lower-case braces stay text", "{abc}", true, "{abc}", nullptr},
        {"dollar label is one placeholder", "${ABC}", true, "abc", nullptr},
        {"unresolved label", "{NOPE}", true, nullptr, "Unresolved template label {NOPE}."},
        {"unresolved name", "${nope}", false, nullptr, "Unresolved template label {nope}."},
        {"unresolved before malformed", "${1x} ${nope}", false, nullptr, "Unresolved template label {nope}."},
        {"digit name", "${1x}", false, nullptr, "Malformed ${name} placeholder."},
        {"missing brace", "${A", false, nullptr, "Malformed ${name} placeholder."},
        {"empty name", "${}", true, nullptr, "Malformed ${name} placeholder."},
        {"line break in default", "${B:a\nb}", false, nullptr, "Malformed ${name} placeholder."},
        {"joined by removal", "$${A}{", false, nullptr, "Malformed ${name} placeholder."},
        {"line feed in value", "${multi}", false, nullptr,
         "Value of ${multi} contains a line break; it cannot be written into a playbook file."},
        {"carriage return in value", "${cr}", false, nullptr,
         "Value of ${cr} contains a line break; it cannot be written into a playbook file."},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.what);
        QString output = "untouched";
        QString error = "untouched";
        // The mode decides about bare braces only: {ABC} is replaced in label mode and is plain
        // text otherwise, while the dollar form works in both.
        const bool ok = renderTemplate(QString::fromUtf8(c.text), tokens, &output, &error, c.labelMode);
        if (c.expected) {
            EXPECT_TRUE(ok) << error.toStdString();
            EXPECT_EQ(output, QString::fromUtf8(c.expected));
            // A success must not touch the error text, so callers cannot use it to tell whether
            // the call worked.
            EXPECT_EQ(error, "untouched");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, QString::fromUtf8(c.error));
            EXPECT_EQ(output, "untouched");
        }
    }
}

// The last argument lists the tokens whose values may contain line feeds. It lifts the ban for
// that one character only: a carriage return or a null character is refused even in a listed
// token.
TEST(RenderTemplateTest, LineFeedsOnlyInNamedTokens)
{
    const QJsonObject tokens{{"z", QString(QChar(u'\0'))}, {"rows", "1\t2\n3\t4"}, {"cr", "1\r\n2"}};
    QString output;
    QString error;
    EXPECT_FALSE(renderTemplate("${z}", tokens, &output, &error, false, {"z"}));
    EXPECT_EQ(error, "Value of ${z} contains a line break; it cannot be written into a playbook file.");
    EXPECT_FALSE(renderTemplate("${cr}", tokens, &output, &error, false, {"cr"}));
    EXPECT_EQ(error, "Value of ${cr} contains a line break; it cannot be written into a playbook file.");
    // The list names a different token, so the line feed in rows is refused just as it would be
    // with no list.
    EXPECT_FALSE(renderTemplate("${rows}", tokens, &output, &error, false, {"other"}));
    ASSERT_TRUE(renderTemplate("[${rows}]", tokens, &output, &error, false, {"rows"})) << error.toStdString();
    EXPECT_EQ(output, "[1\t2\n3\t4]");
}

// The x of each sample is a gate centre in milliseconds; the y is the same throughout, as the
// window texts are built from times alone. The name Z is the one that appears in the expected
// messages.
core::StationSeries component(const QList<double>& times, const QVariantMap& metadata = {})
{
    core::StationSeries series;
    series.name = "Z";
    for (double t : times)
        series.samples.append(QPointF(t, 1.0));
    series.metadata = metadata;
    return series;
}

// Metadata holds lists of variants, so plain doubles have to be wrapped one by one.
QVariantList numbers(const QList<double>& values)
{
    QVariantList list;
    for (double v : values)
        list.append(v);
    return list;
}

// A request for the gates first to last, counted from 1 with both ends included, together with the
// optional width text and the output mode.
struct GateCase {
    const char* what;
    core::StationSeries series;
    int first;
    int last;
    const char* widths;
    const char* mode;
    const char* expected;  // nullptr: the error below
    const char* error;
};

// Widths can come from the width text, from stored start and end times, or from stored widths, and
// the first of these that is present wins. Start and end times must also agree with the centres,
// unless the width text takes their place.
TEST(GateWindowTest, Cases)
{
    // Centres 1, 2, 4 with widths 1, 1, 2 make the windows 0.5 to 1.5, 1.5 to 2.5 and 3 to 5 ms.
    // In seconds the first becomes 0.0005 and 0.0015.
    const auto stored = component({1, 2, 4}, {{"widths_msec", numbers({1, 1, 2})}});
    // Has no stored widths, so modes that need them depend on the width text. "1; 2 3" holds three
    // widths: they fit gates 2 to 4, where the last ends at 8 + 1.5 = 9.5 ms, but neither the two
    // gates 1 to 2 nor all four.
    const auto four = component({1, 2, 4, 8});
    // The bounds 0 and 2 put the centre at 1. A centre of 1.0000001 still passes as rounding,
    // 1.001 does not. The stored width of 7 contradicts the bounds on purpose, so a result of 2 ms
    // shows which one was used.
    const auto bounded = [](double centre) {
        return component({centre}, {{"starts_msec", numbers({0})}, {"ends_msec", numbers({2})},
                                    {"widths_msec", numbers({7})}});
    };
    // Half of 3 ms before a centre at 1 ms starts at -0.5 ms. That is refused where the start is
    // written out, but accepted where only centre and width are.
    const auto wide = component({1}, {{"widths_msec", numbers({3})}});
    // The fault lies in gates 1 and 2 while the case asks for 3 and 4: the order is checked from
    // the first gate up to the last one requested, and not beyond it.
    const auto decreasing = component({2, 1, 3, 4}, {{"widths_msec", numbers({1, 1, 1, 1})}});
    // With the override flag set, the stored times 10 and 20 replace the sample positions 1 and 2.
    // Their number has to match the number of samples.
    const auto overridden = component({1, 2}, {{"times_msec_override", true}, {"times_msec", numbers({10, 20})}});
    const QString noWidths = "Component 'Z' has centres but no matching gate widths. Supply widths in milliseconds in "
                             "the timing row's value column; widths are not inferred from centre spacing.";
    // The table keeps a plain pointer into this string, so it must be a named variable that
    // outlives the loop; a temporary would be gone before the first case ran.
    const std::string noWidthsText = noWidths.toStdString();
    // Modes ending in Ms write milliseconds separated by commas, the others seconds. Pairs are
    // split by a tab, with one gate to a line. Seventeen digits are written so that a double reads
    // back unchanged, which is why 0.0005 appears as 0.00050000000000000001. A bad width text is
    // refused even for centres, which do not use it.
    const GateCase cases[] = {
        {"window times, 17 digits", stored, 1, 3, "", "windowTimes",
         "0.00050000000000000001\t0.0015\n0.0015\t0.0025000000000000001\n0.0030000000000000001\t0.0050000000000000001",
         nullptr},
        {"centres in ms need no widths", four, 1, 4, "", "windowCentresMs", "1, 2, 4, 8", nullptr},
        {"centres in s", stored, 2, 3, "", "windowCentres", "0.002 0.0040000000000000001", nullptr},
        {"widths in s", stored, 1, 3, "", "windowWidths", "0.001 0.001 0.002", nullptr},
        {"centre widths", stored, 3, 3, "", "windowCentreWidths", "0.0040000000000000001\t0.002", nullptr},
        {"starts and ends in ms", stored, 1, 3, "", "windowStartsMs", "0.5, 1.5, 3", nullptr},
        {"unknown mode writes widths", stored, 1, 1, "", "other", "0.001", nullptr},
        {"widths per range", four, 2, 4, "1; 2 3", "windowEndsMs", "2.5, 5, 9.5", nullptr},
        {"widths neither per range nor per gate", four, 1, 2, "1; 2 3", "windowWidths", nullptr,
         noWidthsText.c_str()},
        {"bad width text", four, 1, 4, "1,x", "windowCentresMs", nullptr,
         "Window widths must be finite positive milliseconds."},
        {"zero width text", four, 1, 4, "0", "windowCentresMs", nullptr,
         "Window widths must be finite positive milliseconds."},
        {"bad stored widths", component({1}, {{"widths_msec", QVariantList{"x"}}}), 1, 1, "", "windowCentres", nullptr,
         "Component 'Z' has invalid widths_msec metadata."},
        {"bounds near centre", bounded(1.0000001), 1, 1, "", "windowTimes", "0\t0.002", nullptr},
        {"bounds away from centre", bounded(1.001), 1, 1, "", "windowTimes", nullptr,
         "Component 'Z' has gate boundaries inconsistent with its centres. Set its start/end timing again."},
        {"width text wins over bounds", bounded(1.001), 1, 1, "1", "windowWidths", "0.001", nullptr},
        {"bounds win over stored widths", bounded(1), 1, 1, "", "windowWidths", "0.002", nullptr},
        {"bounds of the wrong length", component({1, 2}, {{"starts_msec", numbers({0})}}), 1, 2, "", "windowCentres",
         nullptr, "Component 'Z' has mismatched start/end gate counts."},
        {"start not below end", component({1}, {{"starts_msec", numbers({1})}, {"ends_msec", numbers({1})}}), 1, 1, "",
         "windowCentres", nullptr, "Component 'Z' has invalid start/end gate times."},
        {"before time zero", wide, 1, 1, "", "windowTimes", nullptr, "A window starts before time zero for component 'Z'."},
        {"before time zero, starts", wide, 1, 1, "", "windowStartsMs", nullptr,
         "A window starts before time zero for component 'Z'."},
        {"centre widths may start early", wide, 1, 1, "", "windowCentreWidths", "0.001\t0.0030000000000000001", nullptr},
        {"gates before first are checked", decreasing, 3, 4, "", "windowWidths", nullptr,
         "Component 'Z' needs increasing positive gate centres in milliseconds."},
        {"gates after last are not", component({1, 2, 1}), 1, 2, "", "windowCentresMs", "1, 2", nullptr},
        {"overriding centres", overridden, 1, 2, "", "windowCentresMs", "10, 20", nullptr},
        {"overriding centres of the wrong length",
         component({1, 2}, {{"times_msec_override", true}, {"times_msec", numbers({10})}}), 1, 2, "", "windowCentresMs",
         nullptr, "Component 'Z' has mismatched overridden gate centres."},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.what);
        QString output = "untouched";
        QString error = "untouched";
        const bool ok = computeGateWindowValue(c.series, c.first, c.last, QString::fromUtf8(c.widths),
                                               QString::fromUtf8(c.mode), &output, &error);
        if (c.expected) {
            EXPECT_TRUE(ok) << error.toStdString();
            EXPECT_EQ(output.toStdString(), c.expected);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.toStdString(), c.error);
            // A refusal halfway through the gates must not leave a partly written text behind.
            EXPECT_EQ(output, "untouched");
        }
    }
}

}  // namespace
