/*
 * Checks placeholder expansion in report text with a table of templates, each run through
 * ui::expandReportText and compared with the exact string expected. Project, line number and date
 * are the same for every case, while the report data, azimuth and direction vary. That separates
 * values taken from the line being drawn from values looked up in the layout's report data.
 */
#include "report/ReportText.h"

#include <QDate>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Passed as the azimuth when there is no line azimuth. NaN is unequal even to itself, so code that
// receives it has to test with an isnan check and not with ==.
const double kNoLine = std::numeric_limits<double>::quiet_NaN();

QJsonObject data(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// An empty direction falls back to the stored lineDirection, and without that to arrows worked out
// from the stored lineAz: 270 gives "<<<<".
struct TextCase {
    const char* name;
    const char* text;
    const char* reportData;
    double azimuth;
    const char* direction;
    const char* expected;
};

TEST(ReportTextPlaceholders, ExpandsForOneLine)
{
    // The date, project and lineNumber entries are decoys: the arguments of the call must win over
    // them. The empty key holding another empty key serves "${.}", which splits into two empty
    // names and so reaches "hidden".
    const char* reportData = R"({"dateFormat": "dd/MM/yyyy", "date": "stale", "project": "Template project",
        "lineNumber": "Selected line", "amount": 2500.4, "count": 7, "flag": true, "empty": null,
        "list": [1, 2], "client": {"name": "Client Pty Ltd", "site": {"code": "K7"}}, "plain": "text",
        "": {"": "hidden"}})";
    // An azimuth gets one decimal unless told otherwise, so 87.26 with ":05" becomes 87.3 and is
    // then zero padded to five characters, 087.3. Other numbers keep their own decimals: 2500.4
    // with ":05" already has six characters and stays as it is. A name that cannot be resolved
    // leaves the whole placeholder in the text, format included, whereas null, arrays and objects
    // expand to nothing.
    const TextCase cases[] = {
        {"braces and parentheses alike", "Line ${lineNumber} / $(lineNumber) / ${lineNumber)", reportData, 87.26, "",
         "Line L1001 / L1001 / L1001"},
        {"project and date from the line being drawn", "${project}, ${date}", reportData, 87.26, "",
         "Survey North, 05/03/2026"},
        {"inside trimmed", "${ project }|$( amount : .0 )", reportData, kNoLine, "", "Survey North|2500"},
        {"azimuth, default one decimal", "${lineAz}", reportData, 87.26, "", "87.3"},
        {"azimuth, two decimals", "${lineAz:2}", reportData, 87.26, "", "87.26"},
        {"azimuth, zero padded", "${lineAz:05}", reportData, 87.26, "", "087.3"},
        {"azimuth, padded with decimals", "${lineAz:06.2}", reportData, 87.26, "", "087.26"},
        {"azimuth, no decimals", "${lineAz:.0f}", reportData, 87.26, "", "87"},
        {"azimuth, unmatched format keeps the default", "${lineAz:x}", reportData, 87.26, "", "87.3"},
        {"no line and no lineAz", "[${lineAz}][${lineDirection}]", reportData, kNoLine, "", "[][]"},
        {"lineAz and lineDirection from the report data", "${lineAz:1} ${lineDirection}",
         R"({"dateFormat": "yyyy", "lineAz": 270.04, "lineDirection": "west"})", kNoLine, "", "270.0 west"},
        {"direction from the stored azimuth", "${lineDirection}", R"({"dateFormat": "yyyy", "lineAz": 270})", kNoLine,
         "", "<<<<"},
        {"the line's direction wins", "${lineDirection}", R"({"dateFormat": "yyyy", "lineDirection": "west"})", 87.26,
         ">>>>", ">>>>"},
        {"dotted name", "${client.name} at ${client.site.code}", reportData, kNoLine, "", "Client Pty Ltd at K7"},
        {"dotted name through a non-object", "${plain.name}", reportData, kNoLine, "", "${plain.name}"},
        {"missing key", "$(client.phone:05)", reportData, kNoLine, "", "$(client.phone:05)"},
        {"empty parts are keys", "${.}", reportData, kNoLine, "", "hidden"},
        {"number, .0", "${amount:.0}", reportData, kNoLine, "", "2500"},
        {"number, 3 decimals", "${amount:3}", reportData, kNoLine, "", "2500.400"},
        {"number, padding alone", "${amount:05}", reportData, kNoLine, "", "2500.4"},
        {"number, padded with decimals", "${count:06.1}", reportData, kNoLine, "", "0007.0"},
        {"number, unmatched format", "${amount:1.2.3}", reportData, kNoLine, "", "2500.4"},
        {"number without format", "${count}", reportData, kNoLine, "", "7"},
        {"format on text is ignored", "${plain:3}", reportData, kNoLine, "", "text"},
        {"boolean, null, array, object", "${flag}|${empty}|${list}|${client}", reportData, kNoLine, "", "true|||"},
        {"lone dollar signs", "Cost $5 and $ {project} and $", reportData, kNoLine, "", "Cost $5 and $ {project} and $"},
        {"no closing mark", "Total ${amount", reportData, kNoLine, "", "Total ${amount"},
        {"empty placeholder", "${}${amount}", reportData, kNoLine, "", "${}2500.4"},
        {"dollar before a placeholder", "$${count}", reportData, kNoLine, "", "$7"},
        {"multi-line text", "Line: ${lineNumber}\nAz: ${lineAz:.0}°", reportData, 87.26, "", "Line: L1001\nAz: 87°"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The strings go through fromUtf8 because one case contains a degree sign, which takes two
        // bytes in UTF-8.
        EXPECT_EQ(ui::expandReportText(QString::fromUtf8(c.text), data(c.reportData), QStringLiteral("Survey North"),
                                       QStringLiteral("L1001"), QDate(2026, 3, 5), c.azimuth,
                                       QString::fromUtf8(c.direction)),
                  QString::fromUtf8(c.expected));
    }
}

}  // namespace
