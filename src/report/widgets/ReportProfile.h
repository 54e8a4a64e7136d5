#pragma once

// The profile panel of a report page: the line's TEM channels along the page, with Tau curves,
// decay-analysis shading and a legend when asked, and the entries of a profile legend item.

#include "heatmap/ColourTable.h"
#include "report/widgets/ReportLegends.h"

#include <QJsonObject>
#include <QList>

class QPainter;
class QString;
struct ProfileRowSettings;

namespace core {
struct SymmetricLogScale;
}

namespace ui {

struct ProfileAnalysisSettings;
struct ProfileSeries;
struct ReportPage;
struct SectionMapLayoutItem;

double transformAmplitude(int scaleMode, const core::SymmetricLogScale& scale, double value);
LutColourTable profileLineColourTable(const QJsonObject& options, const LutColourTable& defaultTable);
QList<int> profileChannelIndices(const QList<ProfileSeries>& series);
ProfileRowSettings profileSeriesFilter(const QJsonObject& options);
bool isProfileSeriesShown(const ProfileSeries& series, const QJsonObject& options);
QColor profileChannelColour(const ProfileSeries& series, const QJsonObject& options, const QList<int>& channels,
                            const LutColourTable& table);
bool isEmphasisedChannel(int channel, const QJsonObject& options);
QList<ReportLegendEntry> buildProfileLegendEntries(const QList<ProfileSeries>& series, const QJsonObject& options,
                                                   bool includeTau, const ProfileAnalysisSettings& analysis,
                                                   const LutColourTable& defaultTable);

bool drawProfileItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error);
bool drawProfileLegendItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item,
                           QString* error);

}  // namespace ui
