#pragma once

// The profile panel of a report page: the line's TEM channels along the page, with Tau curves,
// decay-analysis shading and a legend when asked, and the entries of a profile legend item.

#include "heatmap/ColourTable.h"
#include "report/widgets/ReportLegends.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>

#include <optional>
#include <utility>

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
struct TauSeries;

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

// Finite Tau values with no finite neighbour: no line reaches them, so they are drawn as dots.
QList<QPointF> isolatedTauPoints(const QList<QPointF>& points);
// The Tau axis: the finite values' span (one value widened by 0.5 each way), padded by a tenth of
// it but at least 0.1; none without a finite value.
std::optional<std::pair<double, double>> tauAxisRange(const QList<TauSeries>& taus);

bool drawProfileItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error);
bool drawProfileLegendItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item,
                           QString* error);

}  // namespace ui
