#pragma once

#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <limits>

class QRegularExpression;

namespace core {
struct ProjectDataset;
}
namespace exporting {
struct LineSelection;
}

namespace processing {

// One survey line as the exports list it: key, label and plan bounds.
struct LineCatalogEntry {
    int index = 0;
    QString key;
    QString label;
    double azimuthDegrees = std::numeric_limits<double>::quiet_NaN();
    QRectF bounds;
    bool boundsValid = false;
};

// One entry per line or line path, whichever list is longer.
QList<LineCatalogEntry> collectLineCatalog(const core::ProjectDataset& dataset);
// The line's name, else its id, else its path's base name, else "line_<index + 1>".
QString lineKeyAt(const core::ProjectDataset& dataset, int index);
// The union of the valid line bounds; null when none is valid.
QRectF unitedLineBounds(const QList<LineCatalogEntry>& catalog);
// A wildcard (with * or ? and no regular-expression characters) matching whole keys, else a
// regular expression matching anywhere; both case-insensitive.
QRegularExpression lineFilterExpression(const QString& filter);

// Median of the plan distances between neighbouring located stations; 25 when there is none.
double estimateStationSpacing(const core::ProjectDataset& dataset);
// Median section-cell height; NaN when nothing can be measured.
double estimateSectionCellHeight(const core::ProjectDataset& dataset);
// Median section-cell width, the default plan-grid cell; NaN when nothing can be measured.
double estimateSectionCellWidth(const core::ProjectDataset& dataset);
// Median distance from each line to its nearest roughly parallel neighbour, measured across the
// line between the centres of their bounds; NaN with fewer than two placed lines.
double estimateLineSpacing(const QList<LineCatalogEntry>& catalog);
// The default plan-grid cell: a quarter of the estimated line spacing; NaN without one.
double defaultPlanGridCellSize(const QList<LineCatalogEntry>& catalog);
// Median of the finite positive values, else `fallback`.
double positiveMedian(QList<double> values, double fallback);

namespace plangrid {

// Catalog indices of the chosen lines; an empty set with `error` set on failure.
QSet<int> resolveLineSelection(const QList<LineCatalogEntry>& catalog, const exporting::LineSelection& selection,
                               QString* error = nullptr);

// A channel name made safe for a file name: spaces, path and shell characters (control characters
// too) become single underscores; "Channel" when nothing is left.
QString sanitizeChannelFileName(QString name);

// "<stem>_<channel><suffix><.ext>" in the base output's folder.
QString channelOutputPath(const QString& baseOutput, const QString& channel);
QString channelOutputPath(const QString& baseOutput, const QString& channel, const QString& suffix);

}  // namespace plangrid
}  // namespace processing
