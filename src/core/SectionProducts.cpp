/*
 * Finds the SCT and CDI section products among the series of a station or a whole line. A series
 * counts only if both its name and its "sectionProduct" metadata match. The first match wins, and
 * the returned pointers refer into the station's own series, so they last only as long as those
 * do.
 */
#include "core/SectionProducts.h"

#include "core/Line.h"
#include "core/Station.h"

namespace core {

namespace {

bool isProduct(const StationSeries& series, const QString& product)
{
    return series.metadata.value(QStringLiteral("sectionProduct")).toString() == product;
}

}  // namespace

const StationSeries* findSctSectionProduct(const Station& station)
{
    const QString sct = QStringLiteral("SCT");
    for (const StationSeries& series : station.series) {
        if (series.name == sct && isProduct(series, sct))
            return &series;
    }
    return nullptr;
}

const StationSeries* Line::findSctSectionProduct() const
{
    for (const Station& station : stations) {
        // The core:: qualifier is needed, because the member function of the same name hides the
        // free one.
        if (const StationSeries* product = core::findSctSectionProduct(station))
            return product;
    }
    return nullptr;
}

bool Line::hasCdiSectionProduct() const
{
    for (const Station& station : stations) {
        if (findDoiCdiLayerSet(station))
            return true;
    }
    return false;
}

}  // namespace core

// Either series name is accepted, but the metadata must read "CDI" for both.
const core::StationSeries* findDoiCdiLayerSet(const core::Station& station)
{
    const QString cdi = QStringLiteral("CDI");
    const QString doiCdi = QStringLiteral("DOI_CDI");
    for (const core::StationSeries& series : station.series) {
        if ((series.name == doiCdi || series.name == cdi) &&
            series.metadata.value(QStringLiteral("sectionProduct")).toString() == cdi)
            return &series;
    }
    return nullptr;
}
