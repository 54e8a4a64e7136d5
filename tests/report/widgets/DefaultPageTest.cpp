// The project's default page: a fixed A4-wide sheet whatever the line's length, its panels apart.

#include "PageTestSupport.h"
#include "common/TemProfileSeries.h"
#include "report/DefaultLayouts.h"
#include "views/ProfileRowSettings.h"

#include <gtest/gtest.h>

namespace {

using namespace pagetest;

TEST(DefaultSectionMapPage, KeepsItsSheetAndPanelsApartOnShortAndLongLines)
{
    QList<ProfileRowSettings> rows(2);
    rows[0].startChannel = 0;
    rows[0].endChannel = 9;
    rows[1].startChannel = 10;
    rows[1].endChannel = 19;
    const ui::SectionMapLayout layout = parse(ui::generateDefaultSectionMapLayout(rows, true));
    ASSERT_EQ(layout.pixelSize, QSize(1754, 1683));

    // Visible items never share pixels: the colour bar stays off the flight paths, the legends
    // off the profiles.
    QList<const ui::SectionMapLayoutItem*> visible;
    for (const ui::SectionMapLayoutItem& item : layout.items)
        visible.append(&item);
    for (qsizetype a = 0; a < visible.size(); ++a) {
        for (qsizetype b = a + 1; b < visible.size(); ++b) {
            EXPECT_FALSE(visible[a]->rect.intersects(visible[b]->rect))
                << visible[a]->item.value(QStringLiteral("id")).toString().toStdString() << " and "
                << visible[b]->item.value(QStringLiteral("id")).toString().toStdString();
        }
    }

    // The template's section takes its colour range from the whole project.
    const ui::SectionMapDisplayRangeCallback projectRange = [](settings::section::DisplayDataType) {
        return ui::SectionMapDisplayRange{0.5, 3.0};
    };
    struct Case {
        const char* name;
        int stations;
    };
    for (const Case& c : {Case{"short", 40}, Case{"long", 600}}) {
        std::unique_ptr<SurveyLine> survey(SurveyLine::make(1, c.stations));
        ASSERT_FALSE(survey->dataset.lines.isEmpty()) << survey->error.toStdString();
        QString error;
        const ui::SectionMapReport report = ui::renderSectionMapReport(
            layout, QStringLiteral("1001"), QStringLiteral("Survey"), survey->cells(), testsupport::temChannelSeries(survey->line(), 20),
            &error, &survey->dataset, 0, survey->doiPath(), projectRange, ui::initLayoutRenderContext());
        ASSERT_FALSE(report.picture.isNull()) << c.name << ": " << error.toStdString();
        EXPECT_EQ(report.pixelSize, QSize(1754, 1683)) << c.name;
        const QImage image = pageImage(report);
        // The section is drawn where the layout put it, under the profiles.
        const auto section = std::find_if(layout.items.cbegin(), layout.items.cend(),
                                          [](const ui::SectionMapLayoutItem& item) { return item.type == QLatin1String("section"); });
        ASSERT_NE(section, layout.items.cend());
        EXPECT_GT(inkShare(image, section->rect.adjusted(90, 20, -90, -60)), 0.5) << c.name;
        saveShot(image, QStringLiteral("section-map-default-page-%1").arg(QLatin1String(c.name)));
    }
}

}  // namespace
