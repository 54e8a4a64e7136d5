#pragma once

// The colour-bar and histogram SVGs written beside an exported GeoTIFF of a grid, shared by the
// grid window's export and Tilvane's batch export.

#include "grid/PublishStagedOutputs.h"

#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace grid {

struct GridRecord;

// The RGB triangle legend of a three-band composite (band ranges, else each band's sampled
// extent). A failure adds "<svg file>: <reason>" to `warnings`.
void writeRgbCompositeColourBar(const GridRecord& record, const QString& colourBarPath, QStringList* warnings);

// The colour bar and histogram of a scalar grid drawn through `colourTable`. False, with nothing
// written, when the record gives no colours to draw; a writer's failure adds "<svg file>:
// <reason>" to `warnings`.
bool writeScalarColourBars(const GridRecord& record, const QList<QRgb>& colourTable, bool horizontal,
                           const QString& colourBarPath, const QString& histogramPath, QStringList* warnings);

// One grid's GeoTIFF export staged in a folder beside the image and published as one set: the
// image (with what its writer puts beside it), its colour bars and any further companion. Nothing
// reaches a final path before publish(), and a link in a file's place is replaced by the rename,
// never written through; a companion folder (ColourBar) that is a link is refused.
class GeoTiffExportStage {
public:
    explicit GeoTiffExportStage(const QString& tiffPath);
    // Empty while the stage can be used, else why not.
    QString failure() const { return m_failure; }
    // Where to write the image.
    QString stagedTiff() const;
    // Where to write the companion that is to end up at `target`, under the same file name.
    QString stagedCompanion(const QString& target);
    // Puts every staged file that was written in place, with the replaced image's side files;
    // empty on success, else what failed (nothing changed). A companion whose place is taken by
    // a folder is left out with a warning "<file>: <folder> is a folder".
    QString publish(QStringList* warnings);

private:
    QString m_tiffPath;
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_companionFolders;
    QList<processing::polygonclip::StagedFile> m_companions;
    QString m_failure;
};

}  // namespace grid
