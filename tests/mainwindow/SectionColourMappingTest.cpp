/*
 * Checks how the cell values of a section line, the display settings and a palette turn into a
 * colour scale, or into an error text when no scale can be made. Plain lines hold conductivity
 * that is shown as log10 resistivity, while product lines carry values used as they stand and
 * choose their colours through metadata on their first series. The tests settle which range wins
 * (manual, project or data), when equalisation and the logarithmic style change the palette, and
 * that the batch call agrees with single calls. The last test covers parsing of display type names
 * and the background colours.
 */
#include "core/Line.h"
#include "core/StationSeries.h"
#include "mainwindow/SectionColourMapping.h"
#include "settings/SettingsGroups.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>

using mainwindow::computeSectionColourScale;

namespace {

// Three distinct colours are enough to tell the cases apart: the ends show a reversal and the
// middle entry shows a remapping.
const LutColourTable kPalette = {qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 0, 0)};

// Without a product the station has no series and the cells count as stored conductivity. With
// one, the series metadata tells the scale code the product, colour style and inversion, and the
// cells are flagged as product values.
core::Line sectionLineWithValues(const QList<double>& values, const QString& product = {}, int colourStyle = 0,
                                 bool invert = false)
{
    core::Line line;
    core::Station station;
    station.station = 0;
    if (!product.isEmpty()) {
        core::StationSeries series;
        series.kind = 2;
        series.name = product;
        // Any product other than SCT is filed as CDI, so "DOI_CDI" keeps its series name but has
        // "CDI" in the metadata.
        series.metadata.insert(QStringLiteral("sectionProduct"), product == QLatin1String("SCT") ? product : QStringLiteral("CDI"));
        series.metadata.insert(QStringLiteral("colourStyle"), colourStyle);
        series.metadata.insert(QStringLiteral("invertColour"), invert);
        station.series.append(series);
    }
    line.stations.append(station);
    for (int i = 0; i < values.size(); ++i) {
        heatmap::HeatmapCell c;
        c.x = i;
        c.y = 0;
        c.width = 1;
        c.height = 1;
        c.value = values[i];
        // The flag keeps the value from being converted: a product value of 2 stays 2, whereas an
        // unflagged 0.1 becomes log10(1 / 0.1) = 1.
        c.productValue = !product.isEmpty();
        line.cells.append(c);
    }
    return line;
}

// Equal limits, such as the default 0 and 0, mean that no manual range is set.
settings::SectionSettings sectionSettings(double dataMin = 0, double dataMax = 0, bool global = false,
                                          bool equalised = false)
{
    settings::SectionSettings s;
    s.dataMin = dataMin;
    s.dataMax = dataMax;
    s.histogramGlobal = global;
    s.histogramEqualized = equalised;
    s.displayDataType = settings::section::LogResistivity;
    return s;
}

settings::CdiDataSettings cdiSettings()
{
    settings::CdiDataSettings c;
    c.dataType = settings::section::Conductivity;
    return c;
}

}  // namespace

TEST(SectionColourMapping, RangeRulesForCdiValues)
{
    const core::Line cdi = sectionLineWithValues({0.1, 0.01});  // log10 resistivity 1 and 2
    struct Case {
        const char* name;
        settings::SectionSettings section;
        double projectMin, projectMax;
        double min, max;  // NaN: fails
        const char* error;
    };
    // A manual range comes first, then the project range in global mode, then the data. Global
    // mode does not fall back to the data when the project limits are 0 and 0; it fails with a
    // message. Limits of 10 and 10 are not a range either, so the data range 1 to 2 applies.
    const Case cases[] = {
        {"data range", sectionSettings(), 0, 0, 1.0, 2.0, ""},
        {"10/10 is no manual range", sectionSettings(10, 10), 0, 0, 1.0, 2.0, ""},
        {"manual range", sectionSettings(0.5, 3), 0, 0, 0.5, 3.0, ""},
        {"global with project range", sectionSettings(0, 0, true), -1, 4, -1.0, 4.0, ""},
        {"global without histogram", sectionSettings(0, 0, true), 0, 0, NAN, NAN,
         "Project CDI minimum and maximum are required in global range mode."},
        {"manual range beats global", sectionSettings(0.5, 3, true), 0, 0, 0.5, 3.0, ""},
    };
    for (const Case& c : cases) {
        QString error;
        const auto scale = computeSectionColourScale(cdi, c.section, cdiSettings(), kPalette, c.projectMin,
                                                     c.projectMax, &error);
        // NaN in the expected minimum marks a case that must fail, and only then is the error text
        // compared.
        if (std::isnan(c.min)) {
            EXPECT_FALSE(scale) << c.name;
            EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.name;
            continue;
        }
        ASSERT_TRUE(scale) << c.name << ": " << error.toStdString();
        EXPECT_NEAR(scale->minimum, c.min, 1e-9) << c.name;
        EXPECT_NEAR(scale->maximum, c.max, 1e-9) << c.name;
    }
}

TEST(SectionColourMapping, EqualisationOnlyOutsideGlobalMode)
{
    // The values are uneven, three at 1 and one at 2 after conversion, so that equalising has
    // something to shift in the palette.
    const core::Line cdi = sectionLineWithValues({0.1, 0.1, 0.1, 0.01});
    EXPECT_EQ(mainwindow::sectionLutModeText(sectionSettings(0, 0, false, true)), QStringLiteral("hist"));
    // Global mode overrides the equalisation flag, in the mode text here and in the colours below.
    EXPECT_EQ(mainwindow::sectionLutModeText(sectionSettings(0, 0, true, true)), QStringLiteral("linear"));
    const auto global = computeSectionColourScale(cdi, sectionSettings(0, 0, true, true), cdiSettings(), kPalette, 0,
                                                  5, nullptr);
    ASSERT_TRUE(global);
    // In global mode the palette must come back untouched although equalisation is switched on.
    EXPECT_EQ(global->colours, kPalette);
    const auto equalised = computeSectionColourScale(cdi, sectionSettings(0, 0, false, true), cdiSettings(), kPalette,
                                                     0, 0, nullptr);
    ASSERT_TRUE(equalised);
    EXPECT_NE(equalised->colours, kPalette);
}

TEST(SectionColourMapping, ProductLinesIgnoreGlobalMode)
{
    QString error;
    const core::Line product = sectionLineWithValues({0.2, 0.7}, QStringLiteral("DOI_CDI"));
    // Global mode with project limits of 0 and 0 would fail for a plain line. Success here shows
    // that a product line takes its range from its own values.
    const auto cdiProduct = computeSectionColourScale(product, sectionSettings(0, 0, true), cdiSettings(), kPalette, 0,
                                                      0, &error);
    ASSERT_TRUE(cdiProduct) << error.toStdString();
    EXPECT_DOUBLE_EQ(cdiProduct->minimum, 0.0);
    EXPECT_DOUBLE_EQ(cdiProduct->maximum, 1.0);  // below 1: 0 to 1
    // The upper limit of 1 is a least value, not a cap: a maximum of 3.5 is kept.
    const core::Line larger = sectionLineWithValues({0.2, 3.5}, QStringLiteral("CDI"));
    EXPECT_DOUBLE_EQ(computeSectionColourScale(larger, sectionSettings(), cdiSettings(), kPalette, 0, 0, nullptr)->maximum,
                     3.5);

    const core::Line sct = sectionLineWithValues({2, 8}, QStringLiteral("SCT"));
    const auto sctScale = computeSectionColourScale(sct, sectionSettings(0, 0, true), cdiSettings(), kPalette, 0, 0,
                                                    &error);
    ASSERT_TRUE(sctScale) << error.toStdString();
    // SCT keeps its own minimum of 2 instead of starting at 0 as the CDI product does.
    EXPECT_DOUBLE_EQ(sctScale->minimum, 2.0);
    EXPECT_DOUBLE_EQ(sctScale->maximum, 8.0);

    const core::Line inverted = sectionLineWithValues({2, 8}, QStringLiteral("SCT"), 0, true);
    const auto reversed = computeSectionColourScale(inverted, sectionSettings(), cdiSettings(), kPalette, 0, 0, nullptr);
    ASSERT_TRUE(reversed);
    // The inversion flag in the metadata reverses the palette, so the first colour is now red.
    EXPECT_EQ(reversed->colours.first(), kPalette.last());
}

TEST(SectionColourMapping, LogarithmicSctColours)
{
    QString error;
    // Style 3 selects the logarithmic colours. Just 1 and 100 can take part, because the logarithm
    // needs positive values.
    const core::Line sct = sectionLineWithValues({-5, 0, 1, 100}, QStringLiteral("SCT"), 3);
    const auto scale = computeSectionColourScale(sct, sectionSettings(), cdiSettings(), kPalette, 0, 0, &error);
    ASSERT_TRUE(scale) << error.toStdString();
    EXPECT_DOUBLE_EQ(scale->minimum, 1.0);  // zero and negatives ignored
    EXPECT_DOUBLE_EQ(scale->maximum, 100.0);
    ASSERT_EQ(scale->colours.size(), 3);
    // The colours are remapped, not the values. The middle of three entries stands for the linear
    // value 1 + 0.5 * 99 = 50.5, whose logarithmic position is ln 50.5 / ln 100, about 0.85, so it
    // takes a colour near the red end. The minimum of 1 has logarithm 0 and drops out of the
    // formula.
    const QColor expected = lutColourAt(kPalette, std::log(50.5) / std::log(100.0));
    EXPECT_EQ(QColor(scale->colours[1]).name(), expected.name());
    // The ends stay fixed, since their positions are exactly 0 and 1.
    EXPECT_EQ(scale->colours[0], kPalette[0]);
    EXPECT_EQ(scale->colours[2], kPalette[2]);

    const core::Line noPositive = sectionLineWithValues({-5, 0}, QStringLiteral("SCT"), 3);
    EXPECT_FALSE(computeSectionColourScale(noPositive, sectionSettings(), cdiSettings(), kPalette, 0, 0, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid section data range."));
    // A manual range that starts at 0 is a valid range but has no logarithm at its lower end, so
    // it gets its own message instead of the general one above.
    EXPECT_FALSE(computeSectionColourScale(sct, sectionSettings(0, 10), cdiSettings(), kPalette, 0, 0, &error));
    EXPECT_EQ(error, QStringLiteral("Logarithmic SCT colours require a positive data range."));

    EXPECT_FALSE(computeSectionColourScale(sct, sectionSettings(), cdiSettings(), {}, 0, 0, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid section colours."));
}

// Many lines at once (several threads): each outcome is that line's own scale or reason, in order.
TEST(SectionColourMapping, ManyLinesGiveEachLinesOwnScale)
{
    // Four kinds of line alternate, including one without values, so a result stored at the wrong
    // index would show up as a different scale or reason.
    QList<core::Line> lines;
    for (int i = 0; i < 40; ++i) {
        switch (i % 4) {
        case 0: lines << sectionLineWithValues({0.01 * (i + 1), 0.5 * (i + 1), 3.0 + i}); break;
        case 1: lines << sectionLineWithValues({1.0 + i, 2.0 + 2 * i}, QStringLiteral("CDI")); break;
        case 2: lines << sectionLineWithValues({}); break;  // no values: no scale, a reason
        default: lines << sectionLineWithValues({10.0 + i, 100.0 + i}, QStringLiteral("SCT"), 1); break;
        }
    }
    // The pointers refer to elements of the list above, so that list must not grow or be copied on
    // write while they are in use.
    QList<const core::Line*> given;
    for (const core::Line& line : lines)
        given << &line;
    // A null pointer in the middle takes up a slot of its own: the outcomes number 41 and those
    // after it stay aligned with their lines.
    given.insert(7, nullptr);
    const struct {
        settings::SectionSettings section;
        double projectMin;
        double projectMax;
    } cases[] = {{sectionSettings(), 0, 0}, {sectionSettings(0, 0, false, true), 0, 0}, {sectionSettings(0, 0, true), 0.5, 2.5}};
    for (const auto& c : cases) {
        const QList<mainwindow::SectionColourOutcome> outcomes = mainwindow::computeSectionColourScales(
            given, c.section, cdiSettings(), kPalette, c.projectMin, c.projectMax, QStringLiteral("missing"));
        ASSERT_EQ(outcomes.size(), given.size());
        for (qsizetype i = 0; i < given.size(); ++i) {
            SCOPED_TRACE(i);
            if (!given[i]) {
                EXPECT_FALSE(outcomes[i].scale);
                EXPECT_EQ(outcomes[i].error, QStringLiteral("missing"));
                continue;
            }
            QString error;
            // The single call is the reference. A fresh error string per line keeps an earlier
            // reason from leaking into the comparison.
            const std::optional<SectionColourScale> one = mainwindow::computeSectionColourScale(
                *given[i], c.section, cdiSettings(), kPalette, c.projectMin, c.projectMax, &error);
            // This has to stop the test on a mismatch, because the checks below dereference both
            // results.
            ASSERT_EQ(outcomes[i].scale.has_value(), one.has_value());
            EXPECT_EQ(outcomes[i].error, error);
            if (!one)
                continue;
            EXPECT_EQ(outcomes[i].scale->valid, one->valid);
            EXPECT_EQ(outcomes[i].scale->colours, one->colours);
            // Compared without a tolerance: the batch has to run the same arithmetic as the single
            // call.
            EXPECT_EQ(outcomes[i].scale->minimum, one->minimum);
            EXPECT_EQ(outcomes[i].scale->maximum, one->maximum);
        }
    }
}

TEST(SectionColourMapping, DisplayTypeTextsAndBackgrounds)
{
    // Surrounding blanks and letter case are ignored, but a space inside the name is not: "Log
    // Conductivity" is unknown and falls back to Resistivity.
    EXPECT_EQ(settings::section::displayDataTypeFromString(QStringLiteral("  logconductivity ")),
              settings::section::LogConductivity);
    EXPECT_EQ(settings::section::displayDataTypeFromString(QStringLiteral("Log Conductivity")),
              settings::section::Resistivity);

    settings::SectionSettings s;
    s.themeBased = true;
    // With theme-based colours both ends of the gradient are derived from the theme colour passed
    // in, and a dark theme and a light one give different pairs.
    auto dark = mainwindow::sectionBackgroundColours(s, QColor(40, 40, 40));
    EXPECT_EQ(dark.top, QColor(67, 67, 67));
    EXPECT_EQ(dark.bottom, QColor(0, 0, 0));
    auto light = mainwindow::sectionBackgroundColours(s, QColor(240, 240, 240));
    EXPECT_EQ(light.top, QColor(255, 255, 255));
    EXPECT_EQ(light.bottom, QColor(230, 235, 240));
    s.themeBased = false;
    s.top = QColor(QStringLiteral("#C0DCC0"));
    s.bottom = QColor(QStringLiteral("#C0F8C0"));
    // With theme colours off, the stored colour is returned and the same dark theme colour has no
    // effect.
    EXPECT_EQ(mainwindow::sectionBackgroundColours(s, QColor(40, 40, 40)).top, QColor(QStringLiteral("#C0DCC0")));
}
