#pragma once

#include "heatmap/ColourTable.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>

class QComboBox;
class QIcon;

namespace ui {

// One palette file of a folder, with its preview.
struct LutPreviewEntry {
    QString displayName;
    QString storedPath;
    QString resolvedPath;
    QPixmap preview;
};

// Item roles of a palette combo: the stored path, its resolved file, and on item 0 the stored
// default palette path. The tool-tip role holds each item's tool tip.
inline constexpr int kLutStoredPathRole = 0x0100;  // Qt::UserRole
inline constexpr int kLutResolvedPathRole = kLutStoredPathRole + 1;
inline constexpr int kLutDefaultPathRole = kLutStoredPathRole + 2;

// Fills a palette combo: "Default", the favourites, the folder's palettes and, when the stored
// selection matches none of them, a custom item. Signals stay blocked while it works, and the
// combo refills itself when the favourites have changed the next time the user opens it.
void populateLutCombo(QComboBox* combo, const QString& folder, const QString& selectedPath,
                      const QString& defaultPath);
void updateLutComboToolTip(QComboBox* combo);

// The palettes of a folder; those of the resource folder are read once per run.
QList<LutPreviewEntry> collectLutEntries(const QString& folder);
// The palettes of a folder, read now.
QList<LutPreviewEntry> scanLutFolder(const QString& folder);

// A 96 x 14 ramp of the table (dark grey without colours).
QPixmap lutPreviewPixmap(const LutColourTable& table);
QIcon lutPreviewIcon(const QString& storedPath, const QString& folder);
// A relative path is looked for in the folder first; every other case is resolveLutPath's.
QString resolveLutPreviewPath(const QString& path, const QString& folder);

// Refills its combo on a click or key press when the favourite palettes have changed.
class LutFavouritesRefreshFilter : public QObject {
    Q_OBJECT
public:
    explicit LutFavouritesRefreshFilter(QComboBox* combo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* m_combo;
};

}  // namespace ui
