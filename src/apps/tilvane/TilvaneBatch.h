#pragma once

// Tilvane's batch operations on the grid window: the grids named on the command line, their
// display settings, the GeoTIFF export of the displayed grids, the multiband combine, the IP
// preset and the run of them in the start-up's order. All run on the GUI thread before the
// window shows; each returns false with its message in `error` (may be null).

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TilvaneWindow;

namespace tilvane {

struct GridDisplayOptions;
struct TilvaneCommandLineOptions;

// Picks the requested grids (file name, base name or path) among the loaded ones, adding files
// that are not listed yet. A name matches a file name or base name exactly first; a match that
// ignores case is taken only when it is the only one. The first chosen grid becomes current and
// exactly the chosen rows are selected.
bool selectRequestedGrids(TilvaneWindow& window, const QStringList& requested, QList<int>* chosen, QString* error,
                          QStringList* chosenPaths);
// Selects exactly the rows of those records without running the window's selection handlers.
void selectRecordRows(TilvaneWindow& window, const QList<int>& recordIndices);

// The palette file of that name among the default section palette, the favourites and the
// palette folder; empty with the reason when none or two different ones match.
QString findColourTableByName(const QString& name, QString* error);

// Palette, range and focus, sun shading, then stretch, invert and percent clip, on the selected
// grids (else the current one).
bool applyDisplayOptions(TilvaneWindow& window, const GridDisplayOptions& options, QString* error);
bool applyPercentClip(TilvaneWindow& window, std::optional<bool> histogram, std::optional<bool> invert,
                      std::optional<double> percent, QString* error);

// Makes the preset at the zero-based index (or the first of that name, ignoring case) the active
// one, stores the choice when it changes, and applies its rules to every loaded grid.
bool selectIpPresetByIndex(TilvaneWindow& window, int index, QString* error);
bool selectIpPresetByName(TilvaneWindow& window, const QString& name, QString* error);

// The selected (else visible) grids as displayed, one GeoTIFF each, with their colour bars and
// histograms in "ColourBar" beside them and, when asked, a ".tilvane.json" processing sidecar.
// `requested`, when not empty, is the grids named on the command line in the order given: they
// are exported, and numbered, in that order.
bool exportDisplayedGeoTiffs(TilvaneWindow& window, const QString& outputName, std::optional<qint32> epsg,
                             QString* summary, QString* error, bool writeProcessingSidecar,
                             const QList<int>& requested = {});

// The chosen grids stacked into one ER Mapper file, in their order; listResult loads it into the
// window's list (for the exports that follow it).
bool combineMultibandErs(TilvaneWindow& window, const QList<int>& chosen, const QString& outputName, bool stripPrefix,
                         std::optional<qint32> epsg, QString* writtenPath, QString* error, bool listResult);

// The grid among `recordIndices` one of whose files (header, data, sidecars) `outputFiles` would
// replace, links resolved; empty when none. Outputs never overwrite the grids they are made from.
QString clashingGridPath(const TilvaneWindow& window, const QList<int>& recordIndices, const QStringList& outputFiles);

// The start-up's batch operations in order. Returns the exit code when the run ends here, or
// nothing when the window is to be shown.
std::optional<int> runBatchOperations(TilvaneWindow& window, const TilvaneCommandLineOptions& options);

}  // namespace tilvane
