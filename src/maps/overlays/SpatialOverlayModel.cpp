/*
 * Keeps an ordered list of overlay files and turns it into JSON and back. A change checks its
 * index, edits m_entries and then emits: entriesReset when entries come, go or move, entryChanged
 * when one entry's values change. A call that finds nothing to change returns false and emits
 * nothing. Palette colours are handed out here both to added files and to stored entries without a
 * readable colour.
 */
#include "maps/overlays/SpatialOverlayModel.h"

#include "core/ErrorOut.h"
#include "core/Paths.h"
#include "core/SpatialFiles.h"
#include "grid/GdalFileGuard.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace core {

namespace {

// The values carry no alpha byte; QColor built from a QRgb ignores alpha and is opaque.
const QRgb kPalette[10] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd,
                           0x8c564b, 0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf};

// Wraps past the tenth colour: index 12 gives kPalette[2]. The index must not be negative.
QColor paletteColour(qsizetype index)
{
    return QColor(kPalette[index % 10]);
}

// Works on the text of the path: "a/../b.shp" becomes "b.shp" under the current directory, while
// symbolic links are not followed.
QString cleanedAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A stored file is offered to the readers only when they would open it; why not, for a file
// that is there.
bool isUsableStoredFile(const QString& path, QString* why)
{
    if (!hasSpatialFileSuffix(path)) {
        *why = SpatialOverlayModel::tr("%1 is not a supported spatial file.").arg(QFileInfo(path).fileName());
        return false;
    }
    return isOpenableGdalFile(path, why);
}

}  // namespace

SpatialOverlayModel::SpatialOverlayModel(QObject* parent) : QObject(parent) {}

// Takes the first palette colour no entry has, so the colour of a removed entry is handed out
// again. With all ten in use it goes by count: 10 entries give index 0, 11 give index 1.
QColor SpatialOverlayModel::nextColour() const
{
    for (int i = 0; i < 10; ++i) {
        const QColor candidate = paletteColour(i);
        const bool used = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                      [&](const SpatialOverlayEntry& e) { return e.colour == candidate; });
        if (!used)
            return candidate;
    }
    return paletteColour(m_entries.size());
}

bool SpatialOverlayModel::addEntry(const QString& path, QString* error)
{
    const QString trimmed = path.trimmed();
    auto refuse = [error](const QString& text) { return fail(error, text); };
    if (trimmed.isEmpty())
        return refuse(tr("The spatial file path is empty."));
    if (!hasSpatialFileSuffix(trimmed))
        return refuse(tr("%1 is not a supported spatial file.").arg(trimmed));
    const QString absolute = cleanedAbsolute(trimmed);
    // Stored paths are cleaned again for the comparison because loadFromJson keeps an absolute
    // path as it was written.
    for (const SpatialOverlayEntry& entry : m_entries)
        if (samePath(cleanedAbsolute(entry.path), absolute))
            return refuse(tr("%1 is already in the overlay list.").arg(trimmed));
    if (!QFileInfo::exists(absolute))
        return refuse(tr("%1 does not exist.").arg(trimmed));
    // The new entry goes last; nextColour runs before the append, so it sees the old list.
    m_entries.append({absolute, nextColour(), true, true});
    emit entriesReset();
    return true;
}

bool SpatialOverlayModel::removeEntry(int index)
{
    if (index < 0 || index >= m_entries.size())
        return false;
    m_entries.removeAt(index);
    emit entriesReset();
    return true;
}

bool SpatialOverlayModel::moveEntry(int index, MoveKind kind)
{
    if (index < 0 || index >= m_entries.size())
        return false;
    const int last = int(m_entries.size()) - 1;
    int target = index;
    switch (kind) {
    case Up: target = index - 1; break;
    case Down: target = index + 1; break;
    case Top: target = 0; break;
    case Bottom: target = last; break;
    }
    // Up on the first entry gives -1, clamped back to 0, which equals index: the call returns
    // false without a signal.
    target = std::clamp(target, 0, last);
    if (target == index)
        return false;
    m_entries.move(index, target);
    emit entriesReset();
    return true;
}

// The member pointer lets one body serve both switches. The range test must stay first, as it
// guards the m_entries[index] after it.
bool SpatialOverlayModel::setEntryFlag(int index, bool SpatialOverlayEntry::*flag, bool value)
{
    if (index < 0 || index >= m_entries.size() || m_entries[index].*flag == value)
        return false;
    m_entries[index].*flag = value;
    emit entryChanged(index);
    return true;
}

bool SpatialOverlayModel::setEntryEnabled(int index, bool enabled)
{
    return setEntryFlag(index, &SpatialOverlayEntry::enabled, enabled);
}

bool SpatialOverlayModel::setEntryAvailable(int index, bool available)
{
    // The reason is cleared before the flag changes, so a listener to entryChanged finds the two
    // in agreement.
    if (available && index >= 0 && index < m_entries.size())
        m_entries[index].unreadable.clear();
    return setEntryFlag(index, &SpatialOverlayEntry::available, available);
}

bool SpatialOverlayModel::setEntryUnreadable(int index, const QString& reason)
{
    if (index < 0 || index >= m_entries.size())
        return false;
    SpatialOverlayEntry& entry = m_entries[index];
    // A different reason for an entry that is already unavailable still gets through and is
    // signalled.
    if (!entry.available && entry.unreadable == reason)
        return false;
    entry.available = false;
    entry.unreadable = reason;
    emit entryChanged(index);
    return true;
}

bool SpatialOverlayModel::setEntryColour(int index, const QColor& colour)
{
    if (index < 0 || index >= m_entries.size() || !colour.isValid() || m_entries[index].colour == colour)
        return false;
    m_entries[index].colour = colour;
    emit entryChanged(index);
    return true;
}

// Availability and its reason are not written; loadFromJson works them out afresh.
QString SpatialOverlayModel::toJson(const QString& baseFolder) const
{
    QJsonArray array;
    for (const SpatialOverlayEntry& entry : m_entries) {
        QString stored = entry.path;
        if (!baseFolder.isEmpty()) {
            const QString relative = QDir(baseFolder).relativeFilePath(entry.path);
            // With base /p, /p/gis/a.shp is stored as gis/a.shp, while /q/a.shp would be
            // ../q/a.shp and stays absolute. A folder named "..data" still counts as below. The
            // isRelative test catches a file on another Windows drive, for which relativeFilePath
            // returns an absolute path.
            if (relative != QLatin1String("..") && !relative.startsWith(QLatin1String("../"))
                && QFileInfo(relative).isRelative())
                stored = relative;
        }
        QJsonObject object;
        object.insert(QStringLiteral("path"), stored);
        object.insert(QStringLiteral("colour"), entry.colour.name(QColor::HexRgb));
        object.insert(QStringLiteral("enabled"), entry.enabled);
        array.append(object);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool SpatialOverlayModel::loadFromJson(const QString& json, const QString& baseFolder)
{
    // Built aside and moved in at the end, so a parse failure leaves m_entries as it was. Empty
    // text gives an empty list.
    QList<SpatialOverlayEntry> loaded;
    const QString trimmed = json.trimmed();
    if (!trimmed.isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isArray())
            return false;
        for (const QJsonValue& value : document.array()) {
            if (!value.isObject())
                continue;
            const QJsonObject object = value.toObject();
            QString path = object.value(QStringLiteral("path")).toString().trimmed();
            if (path.isEmpty())
                continue;
            if (!baseFolder.isEmpty() && QFileInfo(path).isRelative())
                path = QDir::cleanPath(QDir(baseFolder).absoluteFilePath(path));
            QColor colour(object.value(QStringLiteral("colour")).toString());
            // The fallback goes by the entries accepted so far; skipped elements do not advance
            // it.
            if (!colour.isValid())
                colour = paletteColour(loaded.size());
            const QJsonValue enabledValue = object.value(QStringLiteral("enabled"));
            SpatialOverlayEntry entry{path, colour, enabledValue.isBool() ? enabledValue.toBool() : true, true};
            QString why;
            entry.available = isUsableStoredFile(path, &why);
            // An unusable file stays in the list but switched off. The reason is kept just for a
            // file that exists; a missing one leaves unreadable empty.
            if (!entry.available) {
                entry.enabled = false;
                if (QFileInfo::exists(path))
                    entry.unreadable = why;
            }
            loaded.append(std::move(entry));
        }
    }
    m_entries = std::move(loaded);
    emit entriesReset();
    return true;
}

QString SpatialOverlayModel::fileDialogFilter()
{
    // These suffixes are written out separately from hasSpatialFileSuffix; a change to one does
    // not reach the other.
    return tr("Spatial files (*.gpkg *.shp *.tab *.dxf);;All files (*)");
}

bool SpatialOverlayModel::isDroppableSpatialFile(const QString& path)
{
    return hasSpatialFileSuffix(path);
}

}  // namespace core
