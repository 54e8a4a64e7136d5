#pragma once

// The colours and value range each section line is painted with.

#include "mainwindow/SectionHeatmapTask.h"
#include "settings/SettingsGroups.h"
#include "ui/common/LutColourMath.h"

#include <QList>
#include <QString>

#include <optional>

namespace core {
struct Line;
}
namespace mainwindow {

// The section palette: "section/colourLutPath", else the application's default section
// palette; reversed when "section/invertLut" is on.
LutColourTable loadSectionPalette(const settings::SectionSettings& section, const QString& defaultSectionLut);

// True when a manual range is in force (maximum above minimum).
bool sectionManualRangeInForce(const settings::SectionSettings& section);
// Equalisation applies only outside global range mode.
bool sectionEqualised(const settings::SectionSettings& section);
// "hist" or "linear", as the pipeline logs it.
QString sectionLutModeText(const settings::SectionSettings& section);

// SCT grid values, the CDI index product and ordinary CDI values each follow their own rule.
// Empty, with the reason in *error, when no scale can be built. knownDisplayRange, when given, is
// the display range of all the line's cells (a render has just converted them) and saves
// converting them again.
std::optional<SectionColourScale> computeSectionColourScale(const core::Line& line,
                                                            const settings::SectionSettings& section,
                                                            const settings::CdiDataSettings& cdi,
                                                            const LutColourTable& palette, double projectMin,
                                                            double projectMax, QString* error,
                                                            const SectionValueRange* knownDisplayRange = nullptr);

// One line's colour scale, or the reason there is none.
struct SectionColourOutcome {
    std::optional<SectionColourScale> scale;
    QString error;
};

// computeSectionColourScale for each line, several lines side by side; a null line has
// `missing` as its reason. The lines must not change while this runs.
QList<SectionColourOutcome> computeSectionColourScales(const QList<const core::Line*>& lines,
                                                       const settings::SectionSettings& section,
                                                       const settings::CdiDataSettings& cdi,
                                                       const LutColourTable& palette, double projectMin,
                                                       double projectMax, const QString& missing);

// What the lines' colour scales are worked out from, read from the window on the GUI thread so
// that the work itself can run on a worker.
struct SectionColourInputs {
    settings::SectionSettings section;
    settings::CdiDataSettings cdi;
    LutColourTable palette;
    double projectMin = 0.0;
    double projectMax = 0.0;
};

// computeSectionColourScales with the window's inputs read beforehand.
QList<SectionColourOutcome> computeSectionColourScales(const QList<const core::Line*>& lines,
                                                       const SectionColourInputs& inputs, const QString& missing);

// Background gradient of the sections: the stored colours, or the theme's pair.
struct SectionBackground {
    QColor top;
    QColor bottom;
};
SectionBackground sectionBackgroundColours(const settings::SectionSettings& section, const QColor& windowColour);

}  // namespace mainwindow
