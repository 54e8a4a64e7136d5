/*
 * Pins down which layouts ui::parseSectionMapLayout accepts, the exact message it gives for those
 * it refuses, and the pixel geometry it produces. The helpers below extend those of layouttest, so
 * that a case starts from a valid layout and departs from it in a chosen point. A large table
 * covers acceptance and refusal; separate tests cover the embedded default layout, drawing order,
 * pages fitted to their contents and untouched output on failure. The last two call the pixel
 * limit check and the capped file reader directly.
 */
#include "LayoutTestData.h"

#include "report/LayoutFile.h"
#include "report/SectionMapLayout.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace layouttest;

// Uses EXPECT because the fatal ASSERT macros need a function returning void. If the file does not
// open, the result is an empty object and the caller's parse fails after this check has reported
// the path.
QJsonObject readResource(const char* path)
{
    QFile file(QString::fromLatin1(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Calling it twice with the default id gives the duplicate id case. At 150 dpi the item is 295 by
// 118 pixels, a height that is accepted for text but refused for a section panel.
QJsonObject text(const QString& id = QStringLiteral("t"))
{
    return item(QStringLiteral("text"), id, 10, 10, 50, 20);
}

// A scale other than 0 switches on the rules for scaled layouts: at least one profile, section or
// auxiliary panel must be present, and such panels must share X and width.
QJsonObject scaled(QJsonObject layoutObject)
{
    return withPage(std::move(layoutObject), QStringLiteral("horizontalScale"), 5000);
}

QJsonObject stretched(QJsonObject object)
{
    return with(std::move(object), QStringLiteral("stretch"), true);
}

// A hidden item still has its option names checked, but it is left out of the parsed items, may
// lack channels or a source, and cannot itself serve as the source of a colour bar.
QJsonObject hidden(QJsonObject object)
{
    return with(std::move(object), QStringLiteral("visible"), false);
}

// Names run ch0, ch1 and so on. They must differ, because a repeated name is refused with a
// message of its own and would hide the limit on the count.
QJsonArray channels(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(auxChannel(QStringLiteral("ch%1").arg(i)));
    return array;
}

// The ids are numbered for the same reason: equal ids would be refused whatever the count.
QJsonArray texts(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(text(QStringLiteral("t%1").arg(i)));
    return array;
}

// Replaces the whole reportData object, which is harmless here because layout() puts nothing but
// the date format in it.
QJsonObject withDateFormat(QJsonObject layoutObject, const char* format)
{
    layoutObject.insert(QLatin1String("reportData"),
                        QJsonObject{{QLatin1String("dateFormat"), QString::fromUtf8(format)}});
    return layoutObject;
}

// FitContents makes the page size follow from the items, with the grid size as margin, and
// restricts that grid size to 1, 2, 5 or 10 mm. On other pages a grid size of 3 passes. The
// parameter is a QJsonValue so that a case can also pass the number as text.
QJsonObject contentsPage(QJsonObject layoutObject, const QJsonValue& gridSize)
{
    layoutObject = withPage(std::move(layoutObject), QStringLiteral("size"), QStringLiteral("FitContents"));
    layoutObject.insert(QLatin1String("settings"), QJsonObject{{QLatin1String("gridSize"), gridSize}});
    return layoutObject;
}

// 254 dpi: ten pixels per millimetre, so pixel limits read directly in tenths of a millimetre.
QJsonObject colourBarPage(int ticks, const char* orientation, double width, double height)
{
    // The bar comes first and carries the size under test. 25.6 mm is exactly 256 pixels and 25.5
    // mm is 255, so neighbouring cases differ by a single pixel.
    QJsonObject bar = item(QStringLiteral("colourbar"), QStringLiteral("B"), 10, 10, width, height);
    bar = withOption(bar, QStringLiteral("tickCount"), ticks);
    bar = withOption(bar, QStringLiteral("orientation"), QString::fromLatin1(orientation));
    // The section is there because a visible colour bar needs a visible CDI section. At 1000 by
    // 500 pixels it is well above the panel minimum, so a refusal can only concern the bar.
    return layout({bar, item(QStringLiteral("section"), QStringLiteral("CDI section"), 10, 100, 100, 50)}, 297, 210,
                  254);
}

QJsonObject flightPathPage(double width)
{
    // The height stays at 10 mm, 100 pixels, which is enough in the accepted case, so the width
    // alone decides: 23.0 mm is 230 pixels and passes, 22.9 mm is 229 and fails.
    QJsonObject map = item(QStringLiteral("flightpath"), QStringLiteral("M"), 10, 10, width, 10);
    // Both options are set because the limit under test belongs to this combination: northing
    // labels of kind Both, written unrotated.
    map = withOption(map, QStringLiteral("northingLabels"), QStringLiteral("Both"));
    map = withOption(map, QStringLiteral("rotateNorthingLabels"), false);
    return layout({map}, 297, 210, 254);
}

// One row of the parse table. The layout is fully built when the table is initialised, so a row
// carries no link to the fixtures it was derived from.
struct ParseCase {
    const char* name;
    QJsonObject layout;
    const char* message;  // empty: the layout is accepted
};

// Each row goes through the parser once. The message is compared in full, so rewording one in the
// parser means changing it here as well. Where a layout could break several rules, the expected
// text also fixes which of them is reported.
TEST(SectionMapLayoutParse, AcceptsOrRefusesWithTheFirstFault)
{
    const QString P = QStringLiteral("profile");
    const QString S = QStringLiteral("section");
    const QString A = QStringLiteral("auxiliary");
    // 1181 by 384 pixels at 150 dpi, so it clears the 300 pixels that Tau requires. The Tau case
    // narrows it to 40 mm, which is 236 pixels.
    const QJsonObject profile = item(P, QStringLiteral("P"), 10, 10, 200, 65);
    // Given one channel because a visible auxiliary plot without channels is refused. Cases that
    // test the channel list replace it.
    const QJsonObject aux = withOption(item(A, QStringLiteral("A"), 10, 10, 200, 65), QStringLiteral("channels"),
                                       channels(1));
    // Deliberately close to the smallest panel: 34 by 21 mm is 201 by 124 pixels. Limits apply
    // after rounding, so 33.8 mm (199.6, rounded to 200) passes and 33.7 mm (199.02, rounded to
    // 199) fails. Lowering the height to 20 mm gives 118 pixels and fails too. The 124 pixels are
    // also short of the 170 that coordinate labels need.
    const QJsonObject section = item(S, QStringLiteral("S"), 10, 10, 34, 21);
    // Supplies the visible CDI section that the colour bar and histogram cases rely on. Hiding it
    // is enough to make the colour bar invalid.
    const QJsonObject cdiSection = item(S, QStringLiteral("CDI section"), 10, 40, 200, 65);
    const QJsonObject colourBar = item(QStringLiteral("colourbar"), QStringLiteral("B"), 10, 150, 60, 20);

    // Where a rule has a limit, rows sit on both sides of it: 100 and 101 items, 32 and 33
    // channels, 36 and 35 dpi. Page limits depend on size and dpi together. At 1200 dpi a 100 mm
    // square has about 22 million pixels and passes, while 297 by 210 mm has about 139 million and
    // exceeds the total. The scaled profiles at 130 and 130.05 mm pass because both round to pixel
    // 768; 131 mm rounds to 774 and is refused.
    const ParseCase cases[] = {
        {"dpi 35", withPage(layout({text()}), QStringLiteral("dpi"), 35), "Invalid value at layout.page.dpi."},
        {"dpi 36", layout({text()}, 297, 210, 36), ""},
        {"dpi 1200 on a small page", layout({text()}, 100, 100, 1200), ""},
        {"dpi 1201", layout({text()}, 100, 100, 1201), "Invalid value at layout.page.dpi."},
        {"dpi 1200 over the pixel total", layout({text()}, 297, 210, 1200),
         "Layout must be 200-16000 pixels per side and at most 6.4e+07 pixels."},
        {"page under the minimum side", layout({text()}, 30, 210, 150),
         "Layout must be 200-16000 pixels per side and at most 6.4e+07 pixels."},
        {"no items", withItems(layout({}), texts(0)), "Invalid value at layout.items."},
        {"100 items", withItems(layout({}), texts(100)), ""},
        {"101 items", withItems(layout({}), texts(101)), "Invalid value at layout.items."},
        {"extra top-level key", with(layout({text()}), QStringLiteral("foo"), 1), "Unknown attribute layout.foo."},
        {"extra page members", withPage(withPage(layout({text()}), QStringLiteral("size"), QStringLiteral("A3")),
                                        QStringLiteral("custom"), true),
         ""},
        {"extra item member", layout({with(text(), QStringLiteral("foo"), 1)}),
         "Unknown attribute layout.items[0].foo."},
        {"version 3", with(layout({text()}), QStringLiteral("version"), 3), "Invalid value at layout.version."},
        {"no date format", with(layout({text()}), QStringLiteral("reportData"), QJsonObject()),
         "Missing layout.reportData.dateFormat."},
        {"text with an option", layout({withOption(text(), QStringLiteral("x"), 1)}), "Unknown text option: x"},
        {"text with empty options", layout({with(text(), QStringLiteral("options"), QJsonObject())}), ""},
        {"profile without showLegend", layout({withoutOption(profile, QStringLiteral("showLegend"))}),
         "Missing P.options.showLegend."},
        {"profile option outside its enum", layout({withOption(profile, QStringLiteral("scaleMode"), QStringLiteral("Cubic"))}),
         "Invalid value at P.scaleMode."},
        {"end channel before start", layout({withOption(withOption(profile, QStringLiteral("startChannel"), 9),
                                                        QStringLiteral("endChannel"), 8)}),
         "Invalid profile channel/amplitude range for P."},
        {"manual amplitude range upside down",
         layout({withOption(withOption(profile, QStringLiteral("amplitudeAutoRange"), false),
                            QStringLiteral("amplitudeMax"), -1)}),
         "Invalid profile channel/amplitude range for P."},
        {"33 auxiliary channels", layout({withOption(aux, QStringLiteral("channels"), channels(33))}),
         "Invalid value at A.channels."},
        {"32 auxiliary channels", layout({withOption(aux, QStringLiteral("channels"), channels(32))}), ""},
        {"sixth channel member",
         layout({withOption(aux, QStringLiteral("channels"),
                            QJsonArray{with(auxChannel(QStringLiteral("x")), QStringLiteral("extra"), 1)})}),
         "Unknown attribute A.channels[0].extra."},
        {"channel names equal once trimmed",
         layout({withOption(aux, QStringLiteral("channels"),
                            QJsonArray{auxChannel(QStringLiteral("mag")), auxChannel(QStringLiteral(" mag "))})}),
         "Auxiliary A needs unique channel names and valid colours."},
        {"hidden auxiliary without channels",
         layout({text(), hidden(withOption(aux, QStringLiteral("channels"), QJsonArray()))}), ""},
        {"visible auxiliary without channels", layout({withOption(aux, QStringLiteral("channels"), QJsonArray())}),
         "Select at least one channel for auxiliary plot A."},
        {"hidden item with an unknown option", layout({text(), hidden(withOption(profile, QStringLiteral("foo"), 1))}),
         "Unknown profile option: foo"},
        {"duplicate id", layout({text(), text()}), "Duplicate/empty item id: t"},
        {"empty id", layout({text(QString())}), "Duplicate/empty item id: "},
        {"unknown type", layout({with(text(), QStringLiteral("type"), QStringLiteral("chart"))}),
         "Unsupported panel type: chart"},
        {"item beyond the pixel limits", layout({with(text(), QStringLiteral("x"), 3000)}),
         "Item t geometry exceeds the rendering pixel limits."},
        {"colour bar of a hidden section", layout({colourBar, hidden(cdiSection)}),
         "Colour bar must reference a visible CDI section."},
        {"hidden colour bar without source", layout({text(), hidden(colourBar)}), ""},
        {"colour bar of a visible section", layout({colourBar, cdiSection}), ""},
        {"legend of a missing profile",
         layout({withOption(item(QStringLiteral("profilelegend"), QStringLiteral("L"), 10, 10, 40, 20),
                            QStringLiteral("profileId"), QStringLiteral("P"))}),
         "Profile legend must reference a visible profile."},
        {"panel 34 mm wide", layout({section}), ""},
        {"panel 33.8 mm wide", layout({with(section, QStringLiteral("width"), 33.8)}), ""},
        {"panel 33.7 mm wide", layout({with(section, QStringLiteral("width"), 33.7)}),
         "Item S is too small at the selected DPI."},
        {"panel 20 mm high", layout({with(section, QStringLiteral("height"), 20)}),
         "Item S is too small at the selected DPI."},
        {"coordinate labels need 170 pixels", layout({withOption(section, QStringLiteral("showCoordinates"), true)}),
         "Item S needs at least 170 pixels of height for coordinate labels."},
        {"Tau needs 300 pixels", layout({withOption(with(profile, QStringLiteral("width"), 40), QStringLiteral("showTau"), true)}),
         "Profile P needs at least 300 pixels of width for Tau."},
        {"right axis needs 300 pixels",
         layout({withOption(with(aux, QStringLiteral("width"), 40), QStringLiteral("channels"),
                            QJsonArray{auxChannel(QStringLiteral("a"), true)})}),
         "Auxiliary A needs at least 300 pixels for the RHS axis."},
        {"small histogram",
         layout({item(QStringLiteral("cdihistogram"), QStringLiteral("H"), 10, 10, 40, 30), cdiSection}),
         "CDI histogram H needs at least 250 by 180 pixels."},
        {"small legend", layout({item(QStringLiteral("profilelegend"), QStringLiteral("L"), 10, 10, 20, 6)}),
         "Profile legend L needs at least 150 by 40 pixels."},
        {"colour bar, 5 ticks, 256 wide", colourBarPage(5, "Horizontal", 25.6, 8.5), ""},
        {"colour bar, 5 ticks, 255 wide", colourBarPage(5, "Horizontal", 25.5, 8.5),
         "Colour bar B is too small for its labels."},
        {"colour bar, 84 high", colourBarPage(5, "Horizontal", 25.6, 8.4), "Colour bar B is too small for its labels."},
        {"colour bar, 2 ticks, 100 wide", colourBarPage(2, "Horizontal", 10.0, 8.5), ""},
        {"colour bar, 2 ticks, 99 wide", colourBarPage(2, "Horizontal", 9.9, 8.5),
         "Colour bar B is too small for its labels."},
        {"colour bar, 3 ticks, 136 wide", colourBarPage(3, "Horizontal", 13.6, 8.5), ""},
        {"colour bar, 3 ticks, 135 wide", colourBarPage(3, "Horizontal", 13.5, 8.5),
         "Colour bar B is too small for its labels."},
        {"vertical bar, 11 ticks, 115 by 283", colourBarPage(11, "Vertical", 11.5, 28.3), ""},
        {"vertical bar, 114 wide", colourBarPage(11, "Vertical", 11.4, 28.3), "Colour bar B is too small for its labels."},
        {"vertical bar, 282 high", colourBarPage(11, "Vertical", 11.5, 28.2), "Colour bar B is too small for its labels."},
        {"unrotated Both labels, 230 wide", flightPathPage(23.0), ""},
        {"unrotated Both labels, 229 wide", flightPathPage(22.9), "Map M is too small for the selected coordinate axes."},
        {"scaled profiles at 130 and 131 mm",
         scaled(layout({stretched(with(profile, QStringLiteral("x"), 130)),
                        stretched(with(with(profile, QStringLiteral("x"), 131), QStringLiteral("id"), QStringLiteral("P2")))})),
         "Scaled profile, section, auxiliary and LCM panels must share X and Width. Align their geometry in Designer "
         "before exporting."},
        {"scaled profiles rounding to one pixel",
         scaled(layout({stretched(with(profile, QStringLiteral("x"), 130)),
                        stretched(with(with(profile, QStringLiteral("x"), 130.05), QStringLiteral("id"), QStringLiteral("P2")))})),
         ""},
        {"scaled layout without panels", scaled(layout({text()})),
         "Scaled layouts need a profile, section or auxiliary panel."},
        {"grid size 3 on a normal page", with(layout({text()}), QStringLiteral("settings"),
                                              QJsonObject{{QLatin1String("gridSize"), 3}}),
         ""},
        {"grid size 3 on a contents page", contentsPage(layout({text()}), 3),
         "Contents page grid size must be 1, 2, 5 or 10 mm."},
        {"grid size as text on a contents page", contentsPage(layout({text()}), QStringLiteral("5")),
         "Contents page grid size must be 1, 2, 5 or 10 mm."},
        {"grid size 10 on a contents page", contentsPage(layout({text()}), 10), ""},
        {"date yyyy-MM-dd", withDateFormat(layout({text()}), "yyyy-MM-dd"), ""},
        {"date dd/MM/yyyy", withDateFormat(layout({text()}), "dd/MM/yyyy"), ""},
        {"date yyyy MM", withDateFormat(layout({text()}), "yyyy MM"), ""},
        {"date dd.MM", withDateFormat(layout({text()}), "dd.MM"), ""},
        {"date yy-MM-dd", withDateFormat(layout({text()}), "yy-MM-dd"),
         "Date format must use yyyy, MM and dd with separators."},
        {"date with time", withDateFormat(layout({text()}), "yyyy-MM-ddTHH"),
         "Date format must use yyyy, MM and dd with separators."},
        {"date yyyy-MMM", withDateFormat(layout({text()}), "yyyy-MMM"),
         "Date format must use yyyy, MM and dd with separators."},
        {"empty date format", withDateFormat(layout({text()}), ""),
         "Date format must use yyyy, MM and dd with separators."},
    };
    for (const ParseCase& c : cases) {
        // Adds the row's name to a failure message, since all rows fail at the same source lines.
        SCOPED_TRACE(c.name);
        // A new object for every row, so a valid size can only come from this row's parse.
        ui::SectionMapLayout out;
        // Starts non-empty so that the comparison below also proves that a successful parse clears
        // the old message.
        QString error = QStringLiteral("stale");
        // An empty message marks acceptance, so the outcome is derived from it and the two cannot
        // contradict each other.
        const bool expected = *c.message == '\0';
        EXPECT_EQ(ui::parseSectionMapLayout(c.layout, &out, &error), expected);
        EXPECT_EQ(error, QString::fromUtf8(c.message));
        // A default QSize is -1 by -1 and therefore invalid. It must become valid on success and
        // stay invalid on failure.
        EXPECT_EQ(out.pixelSize.isValid(), expected);
    }
}

TEST(SectionMapLayoutParse, EmbeddedDefaultLayoutInDrawingOrder)
{
    // This local hides the layout() helper until the end of the test.
    ui::SectionMapLayout layout;
    QString error;
    // Fatal on failure, because the checks below index into the items and would run past the end
    // of an empty list.
    ASSERT_TRUE(ui::parseSectionMapLayout(readResource(":/layout-designer/default-layout.json"), &layout, &error))
        << error.toStdString();
    // 297 mm at 150 dpi is 1753.9 pixels, which rounds to 1754.
    EXPECT_EQ(layout.pixelSize, QSize(1754, 1683));
    EXPECT_EQ(layout.dpi, 150);
    // A fixed sheet: the default page does not widen with the line.
    EXPECT_EQ(layout.horizontalScale, 0.0);
    EXPECT_FALSE(layout.fitContents);
    // The pixel grid is filled in for pages fitted to their contents, and this one is not.
    EXPECT_EQ(layout.gridSizePixels, 0);
    EXPECT_EQ(layout.reportData.value(QLatin1String("dateFormat")).toString(), QStringLiteral("yyyy-MM-dd"));
    QStringList ids;
    // The id is read from the JSON object kept with each parsed item.
    for (const ui::SectionMapLayoutItem& item : layout.items)
        ids << item.item.value(QLatin1String("id")).toString();
    // This is the order of drawing, back to front, so the indices used below refer to it and not
    // to positions in the JSON file.
    EXPECT_EQ(ids, (QStringList{"Logo placeholder", "Title", "Flight paths", "Profile 1", "Profile 2", "CDI section",
                                "CDI colour bar", "rect-1", "rect-2", "text-3"}));
    // 130, 10, 160, 65 mm at 150 dpi, each value rounded on its own.
    EXPECT_EQ(layout.items.at(3).rect, QRect(768, 59, 945, 384));
    EXPECT_TRUE(layout.items.at(3).stretch);
    EXPECT_EQ(layout.items.at(3).options.value(QLatin1String("startChannel")).toInt(), 7);
    // The placeholders are still in place: parsing stores the text as written and does not expand
    // it.
    EXPECT_TRUE(layout.items.at(1).text.startsWith(QStringLiteral("${project}\nLine: ")));
    EXPECT_TRUE(layout.items.at(0).options.isEmpty());
}

// Needs a stable sort by z. With an unstable one, a and b could swap, and overlapping items would
// be drawn in a different order than the file gives.
TEST(SectionMapLayoutParse, EqualZKeepsFileOrderAndHiddenItemsAreDropped)
{
    // The z values in file order are 3, 2, 1 (hidden), 2, 1. Sorting puts d first, then a and b in
    // file order, then c; h disappears although its z would place it near the front of the list.
    const QJsonObject source = layout({item(QStringLiteral("text"), QStringLiteral("c"), 10, 10, 50, 20, 3),
                                       item(QStringLiteral("text"), QStringLiteral("a"), 10, 10, 50, 20, 2),
                                       hidden(item(QStringLiteral("text"), QStringLiteral("h"), 10, 10, 50, 20, 1)),
                                       item(QStringLiteral("text"), QStringLiteral("b"), 10, 10, 50, 20, 2),
                                       item(QStringLiteral("rectangle"), QStringLiteral("d"), 10, 10, 50, 20, 1)});
    ui::SectionMapLayout parsed;
    // The error argument is optional and left out here.
    ASSERT_TRUE(ui::parseSectionMapLayout(source, &parsed));
    QStringList ids;
    for (const ui::SectionMapLayoutItem& item : parsed.items)
        ids << item.item.value(QLatin1String("id")).toString();
    EXPECT_EQ(ids, (QStringList{"d", "a", "b", "c"}));
}

TEST(SectionMapLayoutParse, ContentsPageFitsItsItems)
{
    // 100 by 50 pixels of content at 150 dpi with a 5 mm (30 pixel) margin.
    QJsonObject source = contentsPage(layout({item(QStringLiteral("rectangle"), QStringLiteral("r"), 10, 10, 16.93, 8.47)},
                                             1, 1),
                                      5);
    // The 1 by 1 mm page in the source would be 6 pixels and far below the minimum side. It passes
    // because a contents page takes its size from the items instead.
    ui::SectionMapLayout parsed;
    QString error;
    ASSERT_TRUE(ui::parseSectionMapLayout(source, &parsed, &error)) << error.toStdString();
    EXPECT_TRUE(parsed.fitContents);
    EXPECT_EQ(parsed.gridSizePixels, 30);
    // Content plus margins is only 160 by 110 pixels, so both sides are raised to the 200 pixel
    // minimum.
    EXPECT_EQ(parsed.pixelSize, QSize(200, 200));
    // Fatal, to guard the index on the next line.
    ASSERT_EQ(parsed.items.size(), 1);
    // The item moves from 10 mm, pixel 59, to the margin at pixel 30. Its size does not change,
    // and the extra room lies to the right and below.
    EXPECT_EQ(parsed.items.at(0).rect, QRect(30, 30, 100, 50));

    // Content larger than the minimum keeps the margin on every side; fitting again is stable.
    source = contentsPage(layout({item(QStringLiteral("rectangle"), QStringLiteral("r"), 50, 40, 60, 40),
                                  item(QStringLiteral("text"), QStringLiteral("t"), 120, 100, 20, 10)},
                                 1, 1),
                          2);
    // Reuses the same destination, so the results of the first parse must be replaced completely.
    ASSERT_TRUE(ui::parseSectionMapLayout(source, &parsed, &error)) << error.toStdString();
    // 2 mm at 150 dpi is 11.8 pixels, rounded to 12.
    EXPECT_EQ(parsed.gridSizePixels, 12);
    EXPECT_EQ(parsed.items.at(0).rect.topLeft(), QPoint(12, 12));
    const QSize fitted = parsed.pixelSize;
    // Edges are rounded before they are subtracted. The items span x from 295 to 709 + 118 = 827,
    // which is 532 pixels, and y from 236 to 591 + 59 = 650, which is 414. The margin of 12 is
    // added on both sides.
    EXPECT_EQ(fitted, QSize(532 + 24, 414 + 24));
    // A second fit must find the content already at the margin. If it added the margin again, the
    // page would grow with every call.
    EXPECT_TRUE(parsed.fitPageToContents());
    EXPECT_EQ(parsed.pixelSize, fitted);
    EXPECT_EQ(parsed.items.at(0).rect.topLeft(), QPoint(12, 12));
}

TEST(SectionMapLayoutParse, FailureLeavesTheDestinationAlone)
{
    ui::SectionMapLayout out;
    // An unusual marker value, different from the 150 dpi in the source, so that any write to the
    // destination shows up.
    out.dpi = 77;
    QString error;
    // The layout is complete except for its items, so the parser gets past the page before it
    // refuses. The result therefore has to be assembled apart from the destination and handed over
    // only on success.
    EXPECT_FALSE(ui::parseSectionMapLayout(layout({}), &out, &error));
    EXPECT_EQ(out.dpi, 77);
    EXPECT_FALSE(out.pixelSize.isValid());
    // A missing destination is reported as an error even for a layout that is otherwise valid.
    EXPECT_FALSE(ui::parseSectionMapLayout(layout({text()}), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("No layout destination was supplied."));
    // With no error string supplied, a refusal must still return false without trying to store its
    // message.
    EXPECT_FALSE(ui::parseSectionMapLayout(QJsonObject(), &out, nullptr));
}

// The check takes sizes as doubles, before rounding, so 199.9 is refused although it would round
// to 200.
TEST(SectionMapLayoutParse, RenderPixelLimits)
{
    // 6.4e+07 is 64,000,000 in the short exponent form and is part of the expected text.
    const QString message = QStringLiteral("Layout must be 200-16000 pixels per side and at most 6.4e+07 pixels.");
    // 16000 by 4000 and 8000 by 8000 both hit the total of 64 million exactly and are allowed.
    // 16000.1 by 200 breaks only the side limit, while 8000 by 8000.1 is 64,000,800 pixels and
    // breaks only the total. NaN needs a case of its own because each ordered comparison with it
    // is false, so a check written as "refuse if below the minimum" would let it through.
    struct Case {
        double width;
        double height;
        bool ok;
    } cases[] = {{200, 200, true},     {199.9, 500, false}, {16000, 4000, true}, {16000.1, 200, false},
                 {8000, 8000, true},   {8000, 8000.1, false}, {qQNaN(), 500, false}, {500, qInf(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        QString error;
        EXPECT_EQ(ui::layoutRenderPixelLimits(c.width, c.height, &error), c.ok);
        // An accepted size must leave the error string empty.
        EXPECT_EQ(error, c.ok ? QString() : message);
    }
}

TEST(SectionMapLayoutParse, LayoutFilesAboveTheCapAreNotRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Setting the length writes no data, which makes a file of this size cheap to create. The
    // reader still returns that many bytes.
    ASSERT_TRUE(file.resize(ui::kMaxLayoutFileBytes));  // sparse
    // Closed before the reader opens the same path on its own.
    file.close();

    QByteArray bytes;
    QString error;
    // A file of exactly the cap is still allowed.
    EXPECT_TRUE(ui::readLayoutFileBytes(path, &bytes, &error)) << error.toStdString();
    EXPECT_EQ(bytes.size(), ui::kMaxLayoutFileBytes);

    // One byte more is enough to be refused, which fixes the comparison as strictly greater than
    // the cap.
    ASSERT_TRUE(QFile::resize(path, ui::kMaxLayoutFileBytes + 1));
    // Replaces the bytes from the first read, so the check below can tell an untouched buffer from
    // one that was cleared or filled.
    bytes = "kept";
    EXPECT_FALSE(ui::readLayoutFileBytes(path, &bytes, &error));
    EXPECT_EQ(error, QStringLiteral("Layout JSON exceeds 32 MB."));
    EXPECT_EQ(bytes, QByteArray("kept"));

    // The directory exists, so the refusal comes from the absent file and not from the path
    // leading to it.
    EXPECT_FALSE(ui::readLayoutFileBytes(dir.filePath(QStringLiteral("missing.json")), &bytes, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
