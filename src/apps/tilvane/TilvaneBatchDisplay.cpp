// The grids named on Tilvane's command line and their display settings.

#include "apps/tilvane/TilvaneBatch.h"
#include "apps/tilvane/TilvaneBatchSupport.h"
#include "core/Paths.h"

#include "apps/tilvane/cli/TilvaneOptions.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridBands.h"
#include "gridrecord/GridLoad.h"
#include "settings/AppSettings.h"
#include "ui/common/ColourRangeMath.h"
#include "ui/common/LutPalettes.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace tilvane {

namespace {

// A requested name against the listed grids: the first exact file-name or base-name match; else
// the one grid whose name matches ignoring case (on Linux A.grd and a.grd are two files, so an
// ambiguous spelling picks neither).
int matchLoadedGrid(const QList<grid::GridRecord>& records, const QString& name)
{
    // The whole list is searched for an exact match before case is ignored, so with A.grd listed
    // before a.grd the name "a.grd" picks the second.
    for (int i = 0; i < records.size(); ++i) {
        const QFileInfo info(records[i].path);
        if (info.fileName() == name || info.completeBaseName() == name)
            return i;
    }
    int found = -1;
    // Ambiguity is judged by spelling, not by the number of matches. For "mag.grd", two grids both
    // called Mag.grd in different folders give the first one, while Mag.grd and MAG.grd give -1.
    QString spelling;
    for (int i = 0; i < records.size(); ++i) {
        const QFileInfo info(records[i].path);
        QString matched;
        if (info.fileName().compare(name, Qt::CaseInsensitive) == 0)
            matched = info.fileName();
        else if (info.completeBaseName().compare(name, Qt::CaseInsensitive) == 0)
            matched = info.completeBaseName();
        else
            continue;
        if (found < 0) {
            found = i;
            spelling = matched;
        } else if (matched != spelling) {
            return -1;
        }
    }
    return found;
}

// The grids a display change works on: the selected records in ascending order, else the current
// one if its index is valid. The result is empty when there is neither, and callers must treat
// that as an error.
QList<int> displayTargets(const TilvaneWindow& window)
{
    QList<int> targets = window.selectedRecordIndices();
    std::sort(targets.begin(), targets.end());
    if (targets.isEmpty() && window.currentIndex() >= 0 && window.currentIndex() < window.records().size())
        targets.append(window.currentIndex());
    return targets;
}

// Tells a palette name to look up from a path to read: "viridis" is a name, while "viridis.lut"
// and "luts/viridis" are paths.
bool isPaletteName(const QString& value)
{
    if (value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\')))
        return false;
    for (const char* suffix : {".csv", ".lut", ".txt"}) {
        if (value.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// The next double above `low` when `high` is not above it.
std::pair<double, double> strictlyIncreasing(double low, double high)
{
    // Written as a negation so that a NaN also takes this branch. A constant band with 5 and 5
    // becomes 5 and the next double above it.
    if (!(high > low))
        high = std::nextafter(low, std::numeric_limits<double>::infinity());
    return {low, high};
}

void clipBandsToPercent(grid::GridRecord* r, double percent)
{
    const qsizetype bands = r->bandValues.size();
    // At least three slots, so the loop below can write its index without a check. Two bands give
    // 3 slots and four bands give 4, of which only the first three are recomputed.
    const qsizetype slotCount = std::max<qsizetype>(bands, 3);
    while (r->bandRangeMin.size() < slotCount)
        r->bandRangeMin.append(0.0);
    while (r->bandRangeMax.size() < slotCount)
        r->bandRangeMax.append(0.0);
    for (int b = 0; b < std::min<qsizetype>(bands, 3); ++b) {
        // The fallback is a float widened to double, so it equals a single-precision no-data value
        // widened the same way; the plain double -1.0e32 would not.
        const double noData = b < r->bandNullValues.size() ? r->bandNullValues[b] : double(-1.0e32f);
        const QList<double> values = grid::finiteValuesExcluding(r->bandValues[b], noData);
        std::optional<ui::ValueRange> range;
        if (percent < 100.0) {
            // At 100 percent the plain minimum and maximum are used. The empty test there is
            // needed because minmax_element on an empty list returns end iterators, which must not
            // be dereferenced.
            range = ui::computeCentralPercentileRange(values, percent);
        } else if (!values.isEmpty()) {
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            range = ui::ValueRange{*low, *high};
        }
        // A band without usable values keeps its earlier range, or the 0 to 0 it was padded with.
        if (!range)
            continue;
        const auto [low, high] = strictlyIncreasing(range->first, range->second);
        r->bandRangeMin[b] = low;
        r->bandRangeMax[b] = high;
    }
    // Once, after the last band, so the composite image is built from the new ranges of all of
    // them.
    grid::rebuildRgbCompositeImage(r);
}

}  // namespace

bool selectRequestedGrids(TilvaneWindow& window, const QStringList& requested, QList<int>* chosen, QString* error,
                          QStringList* chosenPaths)
{
    if (chosen)
        chosen->clear();
    if (error)
        error->clear();
    if (chosenPaths)
        chosenPaths->clear();
    QStringList names;
    for (const QString& entry : requested) {
        if (!entry.trimmed().isEmpty())
            names.append(entry.trimmed());
    }
    // A list of blank entries counts as no request: it succeeds, and the selection and current
    // grid stay as they were.
    if (names.isEmpty())
        return true;
    const QDir base(batch::baseFolder(window));
    QList<int> picked;
    QStringList notFound;
    // The listed grid of that path, added (and queued for loading) when it is not listed yet.
    const auto gridOfPath = [&window](const QString& path) {
        int index = window.indexOfGridPath(path);
        if (index < 0) {
            window.addGridRecord(grid::initialiseRecordForPath(path, window.defaultHistogramEqualized()), false);
            // The index is looked up again by path rather than assumed to be the last. If the path
            // is still not listed, the negative index sends the caller on to its not-found
            // handling.
            index = window.indexOfGridPath(path);
            if (index >= 0)
                window.enqueueHydration(window.records()[index].recordId);
        }
        return index;
    };
    for (const QString& name : names) {
        // A FIFO or a device is no grid: reading it would block, and "not found" would mislead.
        for (const QString& path : {QFileInfo(name).absoluteFilePath(), base.filePath(name)}) {
            // Folders pass this check, because a name such as "mag" can be a folder here and also
            // the base name of a listed grid.
            if (!QFileInfo(path).isDir()) {
                if (const QString notRegular = core::notRegularFileText(path); !notRegular.isEmpty())
                    return batch::fail(error, notRegular);
            }
        }
        // A name that is a file where the program was started is that file, even when a listed grid
        // of the start folder bears the same name.
        const QFileInfo typed(name);
        // A name is tried as a file in the working folder, then against the listed grids, then as
        // a file in the base folder.
        int index = typed.isFile() ? gridOfPath(typed.absoluteFilePath()) : matchLoadedGrid(window.records(), name);
        if (index < 0 && QFileInfo(base.filePath(name)).isFile())
            index = gridOfPath(QFileInfo(base.filePath(name)).absoluteFilePath());
        if (index < 0) {
            // A grid in a folder this account may not search is not missing: say whose the folder is.
            for (const QString& path : {QFileInfo(name).absoluteFilePath(), base.filePath(name)}) {
                // This ends the call before the selection changes, but grids added for earlier
                // names stay listed.
                if (const QString hidden = core::unsearchableFolderText(path); !hidden.isEmpty())
                    return batch::fail(error, hidden);
            }
            notFound.append(name);
        }
        else if (!picked.contains(index))
            picked.append(index);
    }
    if (picked.isEmpty())
        return batch::fail(error, QStringLiteral("None of the requested grids were found: %1")
                                      .arg(names.join(QStringLiteral(", "))));
    // The picks are in the order typed and without duplicates, so the first name that was found
    // becomes the current grid.
    window.setCurrentGridIndex(picked.first());
    selectRecordRows(window, picked);
    if (chosen)
        *chosen = picked;
    if (chosenPaths) {
        for (int index : picked)
            chosenPaths->append(window.records()[index].path);
    }
    // Tested last, so a partial match still leaves the found grids selected and both output lists
    // filled. For "a, b, a" with b missing, a is chosen once and the call returns false naming b.
    if (!notFound.isEmpty())
        return batch::fail(error, QStringLiteral("Some requested grids were not found: %1")
                                      .arg(notFound.join(QStringLiteral(", "))));
    return true;
}

void selectRecordRows(TilvaneWindow& window, const QList<int>& recordIndices)
{
    QTableWidget* table = window.gridTable();
    QItemSelectionModel* selection = table ? table->selectionModel() : nullptr;
    if (!selection)
        return;
    // The earlier blocking state is kept and put back at the end, so a caller that already blocks
    // these signals is not unblocked here.
    const bool wasBlocked = selection->blockSignals(true);
    selection->clearSelection();
    for (int index : recordIndices) {
        if (index < 0 || index >= window.records().size())
            continue;
        const int id = window.records()[index].recordId;
        for (int row = 0; row < table->rowCount(); ++row) {
            // Rows are matched by record id, because a table row need not have the same position
            // as its record.
            if (window.recordIdForRow(row) != id)
                continue;
            // This flag adds to the selection; it is clearSelection above that drops the earlier
            // rows.
            selection->select(table->model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
            break;
        }
    }
    selection->blockSignals(wasBlocked);
}

QString findColourTableByName(const QString& name, QString* error)
{
    if (error)
        error->clear();
    QStringList candidates;
    settings::SettingsIO& io = settings::AppSettings::instance().io();
    candidates.append(
        io.value(settings::Scope::Application, QStringLiteral("application/defaultSectionLut")).toString());
    candidates.append(favouriteLutPaths(io));
    const QDir folder(lutDirectory());
    for (const QString& file :
         folder.entryList({QStringLiteral("*.csv"), QStringLiteral("*.lut"), QStringLiteral("*.txt")}, QDir::Files,
                          QDir::Name))
        candidates.append(folder.filePath(file));

    QString kept;
    for (const QString& candidate : candidates) {
        // Outside Windows, fromNativeSeparators leaves backslashes alone, so they are replaced
        // here as well. A stored "C:\luts\Viridis.lut" then has the base name Viridis on every
        // platform.
        const QString text = QDir::fromNativeSeparators(candidate.trimmed()).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (text.isEmpty() || QFileInfo(text).completeBaseName().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // A candidate that no longer resolves is skipped, so a stale favourite neither wins nor
        // makes the name ambiguous.
        const QString resolved = resolveLutPath(candidate.trimmed());
        if (resolved.isEmpty())
            continue;
        const QString cleaned = QDir::cleanPath(resolved);
        if (kept.isEmpty()) {
            kept = cleaned;
        } else if (cleaned.compare(kept, Qt::CaseInsensitive) != 0) {
            batch::fail(error, QStringLiteral("Colour table name '%1' is ambiguous: %2 and %3").arg(name, kept, cleaned));
            return {};
        }
    }
    if (kept.isEmpty())
        batch::fail(error, QStringLiteral("Unable to find colour table named '%1'.").arg(name));
    return kept;
}

// The palette, the loading of each target and the RGB test all come before the first record's
// display fields are written, so a failure in one of them leaves those fields unchanged.
bool applyDisplayOptions(TilvaneWindow& window, const GridDisplayOptions& options, QString* error)
{
    if (error)
        error->clear();
    QString lutPath;
    if (options.lut) {
        if (isPaletteName(*options.lut)) {
            QString lookupError;
            lutPath = findColourTableByName(*options.lut, &lookupError);
            if (lutPath.isEmpty())
                return batch::fail(error, lookupError);
        } else {
            lutPath = *options.lut;
        }
        if (readLutFile(lutPath).isEmpty())
            return batch::fail(error, QStringLiteral("Unable to read colour table: %1").arg(*options.lut));
    }
    const QList<int> targets = displayTargets(window);
    if (targets.isEmpty())
        return batch::fail(error, QStringLiteral("No selected grids available to apply display options."));
    // Sun shading, stretch, invert and percent are not in this test, so they are accepted for
    // image rasters too.
    const bool scalarOnly = options.lut || options.range || options.focusRange;
    for (int index : targets) {
        QString loadError;
        if (!window.hydrateGridRecord(index, &loadError))
            return batch::fail(error, loadError);
        // Asked after hydrating, since the record's kind is settled by loading it.
        if (scalarOnly && window.records()[index].imageRaster)
            return batch::fail(error,
                               QStringLiteral("Scalar LUT/range/focus options cannot be applied to RGB images."));
    }
    // applyPercentClip works out its targets again from the selection. Selecting them here gives
    // it the same grids, also when they came from the current grid alone.
    selectRecordRows(window, targets);
    for (int index : targets) {
        grid::GridRecord* r = window.record(index);
        if (options.lut)
            r->lutPath = lutPath;
        // Without a focus option the focus range is switched off, whereas palette and range keep
        // their earlier values when not given.
        r->focusRangeEnabled = options.focusRange.has_value();
        if (options.focusRange) {
            r->focusMin = options.focusRange->first;
            r->focusMax = options.focusRange->second;
        }
        if (options.range) {
            r->autoRange = false;
            r->rangeMin = options.range->first;
            r->rangeMax = options.range->second;
            // An explicit range replaces a percent clip. A leftover percentage would be written to
            // the processing sidecar in place of the range, because displayObject looks at it
            // first.
            r->clipPercent.reset();
        }
    }
    if (options.sunShade)
        window.setSunShading(*options.sunShade);
    // Called even when all three values are unset, because it also renders the visible grids with
    // the changes made above.
    return applyPercentClip(window, options.histogram, options.invert, options.percent, error);
}

bool applyPercentClip(TilvaneWindow& window, std::optional<bool> histogram, std::optional<bool> invert,
                      std::optional<double> percent, QString* error)
{
    if (error)
        error->clear();
    // 100 is accepted and 0 is not. The finite test is needed for NaN, which passes both
    // comparisons.
    if (percent && (!std::isfinite(*percent) || *percent <= 0.0 || *percent > 100.0))
        return batch::fail(error, QStringLiteral("Percent clip must be in the range (0, 100]."));
    const QList<int> targets = displayTargets(window);
    if (targets.isEmpty())
        return batch::fail(error, QStringLiteral("No selected grids available to apply display options."));
    // The loop below makes each target current in turn, so the user's current grid is noted here
    // and restored afterwards.
    const int remembered = window.currentIndex();
    for (int index : targets) {
        grid::GridRecord* r = window.record(index);
        if (histogram)
            r->equalize = *histogram;
        if (invert)
            r->invert = *invert;
    }
    if (percent) {
        for (int index : targets) {
            window.setCurrentGridIndex(index);
            grid::GridRecord* r = window.record(index);
            if (!r)
                continue;
            if (r->rgbComposite && !r->bandValues.isEmpty()) {
                // A composite is clipped band by band, each with its own range; other grids get
                // one range from the window. Where no range can be computed, the grid keeps its
                // settings.
                clipBandsToPercent(r, *percent);
            } else if (const auto range = window.percentileRange(r, *percent)) {
                r->autoRange = false;
                r->rangeMin = range->first;
                r->rangeMax = range->second;
                // Kept beside the range it produced, so the sidecar reports the percentage and not
                // the computed limits.
                r->clipPercent = *percent;
            }
        }
    }
    // With no valid current grid before the call, the first target becomes current.
    if (remembered >= 0 && remembered < window.records().size())
        window.setCurrentGridIndex(remembered);
    else
        window.setCurrentGridIndex(targets.first());
    // Set again after the changes of current grid, so exactly the targets are selected when the
    // call ends.
    selectRecordRows(window, targets);
    window.renderVisibleGrids();
    return true;
}

bool selectIpPresetByIndex(TilvaneWindow& window, int index, QString* error)
{
    if (error)
        error->clear();
    // Must come before the count is read, which the range test depends on.
    window.ensureIpPresets();
    const int count = int(window.ipTools().presets.size());
    // The message counts from one: index 7 with 5 presets reads "8 is out of range (1-5)". The sum
    // is done in 64 bits so the largest int does not overflow.
    if (index < 0 || index >= count)
        return batch::fail(error,
                           QStringLiteral("IP preset index %1 is out of range (1-%2)").arg(qint64(index) + 1).arg(count));
    if (index != window.ipTools().activeIndex) {
        // Activation stores the choice and applies the preset's rules.
        window.activateIpPreset(index);
        window.refreshIpPresetCombo();
    } else {
        // The preset is already active, so there is no choice to store, but its rules are still
        // applied to the grids loaded now.
        window.applyIpRulesToLoadedGrids(false);
    }
    return true;
}

bool selectIpPresetByName(TilvaneWindow& window, const QString& name, QString* error)
{
    if (error)
        error->clear();
    window.ensureIpPresets();
    // A name of blanks gets its own message instead of a failed search.
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return batch::fail(error, QStringLiteral("IP preset name is empty"));
    const QList<grid::IpPreset>& presets = window.ipTools().presets;
    for (int i = 0; i < presets.size(); ++i) {
        // The match is handed on by position, so names and indexes share one activation path and
        // presets with the same name resolve to the lowest index.
        if (presets[i].name.compare(wanted, Qt::CaseInsensitive) == 0)
            return selectIpPresetByIndex(window, i, error);
    }
    return batch::fail(error, QStringLiteral("IP preset '%1' was not found").arg(wanted));
}

}  // namespace tilvane
