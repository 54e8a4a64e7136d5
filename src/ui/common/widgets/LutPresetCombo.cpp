/*
 * Fills a combo box with colour palettes, each with a small gradient preview, and keeps it up to
 * date with the user's favourites. populateLutCombo() resolves paths, gathers the palettes of a
 * folder and adds items in the order Default, favourites, folder entries and, if needed, a custom
 * one. Each item carries its stored and resolved path in item roles, which later selection
 * matching relies on. The combo's own properties hold the arguments of the last fill, so the event
 * filter can repeat it when the favourites have changed.
 */
#include "ui/common/widgets/LutPresetCombo.h"

#include "core/Paths.h"
#include "core/PerfLog.h"
#include "settings/AppSettings.h"
#include "ui/common/LutPalettes.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

const QString kResourceFolder = QStringLiteral(":/app/lut");
constexpr int kPreviewWidth = 96;
constexpr int kPreviewHeight = 14;

// The resource palettes, parsed once per run; lives as a child of the application object.
class BundledLutCache : public QObject {
public:
    BundledLutCache(QList<LutPreviewEntry> entries, QObject* parent)
        : QObject(parent), m_entries(std::move(entries))
    {
        setObjectName(QStringLiteral("BundledLutCache"));
    }
    const QList<LutPreviewEntry>& entries() const { return m_entries; }

private:
    QList<LutPreviewEntry> m_entries;
};

// The QPointer turns null when the application object deletes its child, so the cache is then
// rebuilt instead of leaving a dangling pointer.
QPointer<BundledLutCache>& bundledCache()
{
    static QPointer<BundledLutCache> cache;
    return cache;
}

// The palette of a resolved file, or the built-in table when the file gives no colour.
LutColourTable tableOrDefault(const QString& resolvedPath)
{
    LutColourTable table = resolvedPath.isEmpty() ? LutColourTable() : readLutFile(resolvedPath);
    if (table.isEmpty())
        table = heatmap::buildDefaultColourTable();
    return table;
}

QString displayNameOf(const QString& path)
{
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    return base.isEmpty() ? info.fileName() : base;
}

QString cleanedResolved(const QString& path, const QString& folder)
{
    const QString resolved = resolveLutPreviewPath(path, folder);
    return resolved.isEmpty() ? QString() : QDir::cleanPath(resolved);
}

void addPaletteItem(QComboBox* combo, const QString& text, const QPixmap& preview,
                    const QString& stored, const QString& resolved, const QString& toolTip)
{
    combo->addItem(QIcon(preview), text);
    const int index = combo->count() - 1;
    combo->setItemData(index, stored, kLutStoredPathRole);
    combo->setItemData(index, resolved, kLutResolvedPathRole);
    combo->setItemData(index, toolTip, Qt::ToolTipRole);
}

// Paths are case-sensitive here: "cet-l08.csv" is not "CET-L08.csv".
bool matchesSelection(const QComboBox* combo, int index, const QString& selected,
                      const QString& selectedResolved)
{
    // The stored text is compared first, so a palette whose file cannot be resolved can still be
    // found. Otherwise two different spellings match when they resolve to the same file.
    if (combo->itemData(index, kLutStoredPathRole).toString() == selected)
        return true;
    if (selectedResolved.isEmpty())
        return false;
    const QString resolved = combo->itemData(index, kLutResolvedPathRole).toString();
    return !resolved.isEmpty() && core::samePath(resolved, selectedResolved);
}

// Needs a table with at least one colour and t from 0 to 1. With 3 colours and t = 0.75 the
// position is 1.5, so entries 1 and 2 are mixed half and half. At t = 1 both indices are the last
// entry, so nothing is read past the end.
QRgb interpolated(const LutColourTable& table, double t)
{
    const int n = int(table.size());
    if (n == 1)
        return table.front() | 0xff000000u;
    const double position = (n - 1) * t;
    const int low = std::clamp(int(std::floor(position)), 0, n - 1);
    const int high = std::min(low + 1, n - 1);
    const double f = position - low;
    const auto mix = [f](int a, int b) { return int(std::lround(a + (b - a) * f)); };
    const QRgb a = table.at(low);
    const QRgb b = table.at(high);
    return qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

}  // namespace

QString resolveLutPreviewPath(const QString& path, const QString& folder)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A file in the given folder wins over whatever resolveLutPath() would find for the same
    // relative path. Absolute paths skip this step.
    if (!QDir::isAbsolutePath(trimmed) && !folder.isEmpty()) {
        const QFileInfo inFolder(QDir(folder).filePath(trimmed));
        if (inFolder.isFile())
            return QDir::cleanPath(inFolder.filePath());
    }
    return resolveLutPath(trimmed);
}

QPixmap lutPreviewPixmap(const LutColourTable& table)
{
    QPixmap pixmap(kPreviewWidth, kPreviewHeight);
    // A new pixmap has undefined contents, so it is filled before painting; an empty table stays
    // plain grey.
    pixmap.fill(table.isEmpty() ? QColor(Qt::darkGray) : QColor(Qt::transparent));
    QPainter painter(&pixmap);
    if (!table.isEmpty()) {
        for (int x = 0; x < kPreviewWidth; ++x) {
            // Dividing by the width less one makes the last column, 95, land exactly on 1.0, the
            // end of the palette.
            painter.setPen(QColor(interpolated(table, double(x) / (kPreviewWidth - 1))));
            painter.drawLine(x, 0, x, kPreviewHeight - 1);
        }
    }
    painter.setPen(QColor(0, 0, 0, 60));
    painter.setBrush(Qt::NoBrush);
    // drawRect() covers one pixel more than the given size, so this frame spans columns 1 to 94
    // and rows 1 to 12, one pixel in from each edge.
    painter.drawRect(QRect(1, 1, kPreviewWidth - 3, kPreviewHeight - 3));
    return pixmap;
}

QIcon lutPreviewIcon(const QString& storedPath, const QString& folder)
{
    return QIcon(lutPreviewPixmap(tableOrDefault(resolveLutPreviewPath(storedPath, folder))));
}

QList<LutPreviewEntry> scanLutFolder(const QString& folder)
{
    QList<LutPreviewEntry> entries;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return entries;
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(
        {QStringLiteral("*.csv"), QStringLiteral("*.lut"), QStringLiteral("*.txt")},
        QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    entries.reserve(files.size());
    for (const QFileInfo& file : files) {
        LutPreviewEntry entry;
        entry.displayName = displayNameOf(file.filePath());
        const QString relative = dir.relativeFilePath(file.filePath());
        // The path is stored relative to the folder, so that resolveLutPreviewPath() finds it
        // again with the same folder; one that would lead outside is reduced to the file name.
        entry.storedPath = relative.startsWith(QLatin1String("..")) ? file.fileName() : relative;
        entry.resolvedPath = QDir::cleanPath(file.filePath());
        // A file without readable colours is still listed, with the built-in palette as its
        // preview.
        entry.preview = lutPreviewPixmap(tableOrDefault(entry.resolvedPath));
        entries.append(entry);
    }
    return entries;
}

QList<LutPreviewEntry> collectLutEntries(const QString& folder)
{
    // Only the exact resource path uses the cache. Other folders are scanned and parsed on each
    // call, so changes to their files show up at the next fill.
    const bool bundled = folder == kResourceFolder;
    if (bundled && bundledCache()) {
        const perf::ScopedTimer timer(QStringLiteral("ui.lut.collectEntries"),
                                      QStringLiteral("bundled=1 cache=hit"));
        return bundledCache()->entries();
    }
    const perf::ScopedTimer timer(QStringLiteral("ui.lut.collectEntries"),
                                  QStringLiteral("bundled=%1 cache=miss").arg(bundled ? 1 : 0));
    QList<LutPreviewEntry> entries = scanLutFolder(folder);
    // An empty scan is not cached, so the next call tries again. Without an application object
    // there is no owner, and the entries are just returned.
    if (bundled && !entries.isEmpty() && QCoreApplication::instance())
        bundledCache() = new BundledLutCache(entries, QCoreApplication::instance());
    return entries;
}

void updateLutComboToolTip(QComboBox* combo)
{
    if (!combo)
        return;
    const int index = combo->currentIndex();
    const QString tip = index >= 0 ? combo->itemData(index, Qt::ToolTipRole).toString() : QString();
    combo->setToolTip(tip.isEmpty()
                          ? QCoreApplication::translate("ui", "Palettes load from %1 (Qt resource).")
                                .arg(kResourceFolder)
                          : tip);
}

void populateLutCombo(QComboBox* combo, const QString& folder, const QString& selectedPath,
                      const QString& defaultPath)
{
    if (!combo)
        return;
    const QString lutFolder = folder.trimmed();
    const QString selected = selectedPath.trimmed();
    const QString defaultStored = defaultPath.trimmed();
    const QString selectedResolved = cleanedResolved(selected, lutFolder);
    const QString defaultResolved = cleanedResolved(defaultStored, lutFolder);

    // The built-in palette stands in unless the default file resolves and yields colours.
    LutColourTable defaultTable = heatmap::buildDefaultColourTable();
    if (!defaultResolved.isEmpty()) {
        const LutColourTable table = readLutFile(defaultResolved);
        if (!table.isEmpty())
            defaultTable = table;
    }
    const QList<LutPreviewEntry> entries = collectLutEntries(lutFolder);
    const QStringList favourites = favouriteLutPaths(settings::AppSettings::instance().io());

    // Clearing and refilling would otherwise report index changes to listeners. The final choice
    // is silent too, so callers get no signal from a fill.
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->setIconSize(QSize(kPreviewWidth, kPreviewHeight));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    // The combo is filled repeatedly, also from within the filter itself; the property makes sure
    // the filter is installed once. The combo owns it as its parent.
    if (!combo->property("lutRefreshInstalled").toBool()) {
        combo->installEventFilter(new LutFavouritesRefreshFilter(combo));
        combo->setProperty("lutRefreshInstalled", true);
    }
    // These are what the event filter reads back: the folder and default path for the next fill,
    // and the favourites as a snapshot to compare with.
    combo->setProperty("lutDirectory", folder);
    combo->setProperty("lutDefaultPath", defaultPath);
    combo->setProperty("lutFavourites", favourites);

    const auto tr = [](const char* text) { return QCoreApplication::translate("ui", text); };
    QStringList defaultTip{tr("Use default palette")};
    if (defaultStored.isEmpty()) {
        defaultTip << tr("Uses built-in pseudocolor palette");
    } else {
        defaultTip << tr("Stored: %1").arg(defaultStored);
        if (!defaultResolved.isEmpty())
            defaultTip << tr("Resolved: %1").arg(defaultResolved);
    }
    addPaletteItem(combo, tr("Default"), lutPreviewPixmap(defaultTable), QString(), defaultResolved,
                   defaultTip.join(QLatin1Char('\n')));
    // Default is item 0 and has an empty stored path, so reading the selection back gives "no
    // palette chosen"; the actual default path sits in a role of its own.
    combo->setItemData(0, defaultStored, kLutDefaultPathRole);

    for (const QString& favourite : favourites) {
        const QString resolved = cleanedResolved(favourite, lutFolder);
        const QString name = QFileInfo(favourite).completeBaseName();
        addPaletteItem(combo, name, lutPreviewPixmap(tableOrDefault(resolved)), favourite, resolved,
                       QStringLiteral("%1\n%2").arg(name, resolved));
    }
    for (const LutPreviewEntry& entry : entries) {
        addPaletteItem(combo, entry.displayName, entry.preview, entry.storedPath, entry.resolvedPath,
                       QStringLiteral("%1\n%2").arg(entry.displayName, entry.resolvedPath));
    }

    // An empty selection means Default. The search for any other starts at 1, so Default is not
    // picked even if it resolves to the selected file, and a favourite wins over the same file in
    // the folder because it comes earlier.
    int chosen = 0;
    if (!selected.isEmpty()) {
        chosen = -1;
        for (int i = 1; i < combo->count(); ++i) {
            if (matchesSelection(combo, i, selected, selectedResolved)) {
                chosen = i;
                break;
            }
        }
        // A selection found nowhere in the list gets its own item rather than falling back to
        // Default, so refilling the combo does not lose the path.
        if (chosen < 0) {
            const QString tip =
                selectedResolved.isEmpty()
                    ? tr("Custom palette\nStored: %1").arg(selected)
                    : tr("Custom palette\nStored: %1\nResolved: %2").arg(selected, selectedResolved);
            addPaletteItem(combo, tr("Custom \u2013 %1").arg(displayNameOf(selected)),
                           lutPreviewPixmap(tableOrDefault(selectedResolved)), selected,
                           selectedResolved, tip);
            chosen = combo->count() - 1;
        }
    }
    combo->setCurrentIndex(chosen < combo->count() ? chosen : -1);
    // Default is always present, so the combo is usable only if there is at least one other item.
    combo->setEnabled(combo->count() > 1);
    updateLutComboToolTip(combo);
}

LutFavouritesRefreshFilter::LutFavouritesRefreshFilter(QComboBox* combo)
    : QObject(combo), m_combo(combo)
{
}

bool LutFavouritesRefreshFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Runs before the combo handles the press or key, so a popup it opens already shows the new
    // favourites.
    if (watched == m_combo
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
        const QStringList favourites = favouriteLutPaths(settings::AppSettings::instance().io());
        if (favourites != m_combo->property("lutFavourites").toStringList()) {
            // The selection is carried over by stored path, not by index, because added or removed
            // favourites shift the items after them.
            const int index = m_combo->currentIndex();
            const QString selected =
                index >= 0 ? m_combo->itemData(index, kLutStoredPathRole).toString() : QString();
            populateLutCombo(m_combo, m_combo->property("lutDirectory").toString(), selected,
                             m_combo->property("lutDefaultPath").toString());
        }
    }
    // The event is passed on after a refill as well, so the press or key still reaches the combo.
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
