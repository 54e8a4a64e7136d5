/*
 * Keeps digitised surfaces in memory per CDI file and surface number, loads them from CSV on first
 * access and writes changed ones back at once or after a timer delay. A lookup normalises the path
 * into a SurfaceKey, then finds the surface in m_registry or reads and adopts it. Edits get the
 * surface from editableSurface, fill in line names and derived values where new nodes come in,
 * change it, and end in persistSurface, which signals the change and arranges the save. The
 * surface list itself (number, name, description, colour) lives in the project settings and is
 * read again on a project switch. Bulk loading splits the same read into plan, read and adopt, so
 * the file work can run apart from the registry.
 */
#include "digitising/DigitisingService.h"

#include "core/CdiValues.h"
#include "core/DataModel.h"
#include "core/Line.h"
#include "core/Paths.h"
#include "digitising/StationLayers.h"
#include "digitising/SurfaceCsv.h"
#include "settings/AppSettings.h"
#include "settings/Scope.h"
#include "settings/SettingsIO.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include "platform/SafeWrite.h"
#include <QSet>

#include <algorithm>
#include <cmath>

namespace core::digitising {

namespace {

// "digitising/activeSurface" holds 0..64, so no surface number beyond can be made active.
constexpr int kMaxSurfaceNumber = 64;

settings::SettingsIO& settingsIo()
{
    return settings::AppSettings::instance().io();
}

QVariant projectValue(const QString& key)
{
    return settingsIo().value(settings::Scope::Project, key);
}

// Two non-finite values count as equal, since a plain comparison of NaN with NaN would report a
// change on each refresh. A finite value against a non-finite one differs; two finite ones differ
// beyond 1e-6, so 10.0 and 10.0000005 are the same.
bool differs(double a, double b)
{
    const bool fa = std::isfinite(a), fb = std::isfinite(b);
    if (fa != fb)
        return true;
    return fa && std::abs(a - b) > 1e-6;
}

// An invalid colour becomes empty text, which colourFrom reads back as invalid, so the reader
// falls back on the default colour.
QString colourText(const QColor& colour)
{
    return colour.isValid() ? colour.name(QColor::HexArgb).toLower() : QString();
}

// The settings may hand back a real QColor or its text form. Text that names no colour gives an
// invalid QColor, so callers test isValid() before using the result.
QColor colourFrom(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QColor)
        return value.value<QColor>();
    return QColor(value.toString().trimmed());
}

}  // namespace

// Group "surface3" and field "name" give "digitising/surface3/name".
QString descriptorKey(const QString& group, const QString& field)
{
    return QStringLiteral("digitising/%1/%2").arg(group, field);
}

// Accepts the forms the group list can have in the settings: a string list, a variant list, or one
// text split at commas and line breaks. "surface1, surface2" gives two groups, with spaces trimmed
// and empty parts dropped.
QStringList parseSurfaceRecordGroups(const QVariant& value)
{
    QStringList groups;
    if (!value.isValid() || value.isNull())
        return groups;
    const int type = value.metaType().id();
    if (type == QMetaType::QStringList || type == QMetaType::QString) {
        const QStringList texts = type == QMetaType::QString ? QStringList{value.toString()} : value.toStringList();
        // A single text may still be a comma list or JSON; only a real list is taken as it is.
        if (type == QMetaType::QStringList) {
            for (const QString& t : texts)
                if (!t.isEmpty())
                    groups.append(t);
            return groups;
        }
    }
    if (type == QMetaType::QVariantList) {
        for (const QVariant& v : value.toList()) {
            const QString t = v.toString().trimmed();
            if (!t.isEmpty())
                groups.append(t);
        }
        return groups;
    }
    // Text that starts with a bracket is taken as JSON and gives no groups, which lets
    // loadSurfaceDescriptors go on to its JSON branch.
    const QString text = value.toString().trimmed();
    if (text.startsWith(QLatin1Char('[')))
        return groups;
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,\\r\\n]"))))
        if (!part.trimmed().isEmpty())
            groups.append(part.trimmed());
    return groups;
}

// Returns nullopt when no positive number can be found for the group, so such a group adds no
// surface. A missing name or colour is no failure; both get defaults.
std::optional<SurfaceDescriptor> readDescriptorGroup(const QString& group, const QColor& defaultColour)
{
    SurfaceDescriptor d;
    bool ok = false;
    const int stored = projectValue(descriptorKey(group, QStringLiteral("csvIndex"))).toString().trimmed().toInt(&ok);
    d.csvIndex = ok && stored > 0 ? stored : 0;
    // Without a usable stored number, the digits at the end of the group name serve: "surface12"
    // gives 12. "surface" and "surface0" give 0 and are rejected, as are digits too large for an
    // int, because toInt() then returns 0.
    if (d.csvIndex <= 0) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)$")).match(group);
        d.csvIndex = m.hasMatch() ? m.captured(1).toInt() : 0;
        if (d.csvIndex <= 0)
            return std::nullopt;
    }
    d.name = projectValue(descriptorKey(group, QStringLiteral("name"))).toString();
    d.description = projectValue(descriptorKey(group, QStringLiteral("description"))).toString();
    d.colour = colourFrom(projectValue(descriptorKey(group, QStringLiteral("colour"))));
    if (!d.colour.isValid())
        d.colour = defaultColour;
    if (d.name.isEmpty())
        d.name = DigitisingService::tr("Surface %1").arg(d.csvIndex);
    return d;
}

void writeDescriptorGroup(const QString& group, const SurfaceDescriptor& d)
{
    settings::SettingsIO& io = settingsIo();
    io.setValue(settings::Scope::Project, descriptorKey(group, QStringLiteral("csvIndex")), d.csvIndex);
    io.setValue(settings::Scope::Project, descriptorKey(group, QStringLiteral("name")), d.name);
    io.setValue(settings::Scope::Project, descriptorKey(group, QStringLiteral("description")), d.description);
    io.setValue(settings::Scope::Project, descriptorKey(group, QStringLiteral("colour")), colourText(d.colour));
}

// A missing, negative or non-numeric csvIndex ends up as 0, which the caller drops because surface
// numbers start at 1.
SurfaceDescriptor descriptorFromJson(const QJsonObject& object, const QColor& defaultColour)
{
    SurfaceDescriptor d;
    d.csvIndex = std::max(0, object.value(QStringLiteral("csvIndex")).toInt());
    d.name = object.value(QStringLiteral("name")).toString();
    d.description = object.value(QStringLiteral("description")).toString();
    d.colour = QColor(object.value(QStringLiteral("colour")).toString());
    if (!d.colour.isValid())
        d.colour = defaultColour;
    return d;
}

// The default colour has to be settled before the descriptors load, because it stands in for each
// missing or invalid descriptor colour. It starts as opaque white, and each valid setting replaces
// the one before: first the application colour, then the manual digitising colour.
DigitisingService::DigitisingService(QObject* parent) : QObject(parent)
{
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &DigitisingService::handleFlushTimer);
    m_defaultColour = QColor(QStringLiteral("#ffffffff"));
    settings::SettingsIO& io = settingsIo();
    const QColor application = colourFrom(io.value(settings::Scope::Application, QStringLiteral("application/defaultSurfaceColour")));
    if (application.isValid())
        m_defaultColour = application;
    const QColor manual = colourFrom(io.effectiveValue(settings::Scope::Project, QStringLiteral("digitising/manualColor")));
    if (manual.isValid())
        m_defaultColour = manual;
    loadSurfaceDescriptors();
}

DigitisingService::~DigitisingService() = default;

QList<SurfaceDescriptor> DigitisingService::surfaceDescriptors() const
{
    return m_descriptors;
}

// Gives a copy of the nodes, or nullopt when the surface has none, which includes a file that
// could not be read. Despite being const it can load a file and, through ensureDescriptor, add a
// surface to the list, save the settings and emit surfaceDescriptorsChanged.
std::optional<DigitisedLine> DigitisingService::surface(const QString& cdiPath, int surfaceIndex) const
{
    if (surfaceIndex < 1 || cdiPath.trimmed().isEmpty())
        return std::nullopt;
    // Reading loads the file, as the views expect every described surface to be there.
    DigitisedSurface* s = const_cast<DigitisingService*>(this)->ensureSurface(cdiPath, surfaceIndex);
    if (!s || s->nodes.isEmpty())
        return std::nullopt;
    return DigitisedLine{s->nodes};
}

DigitisedSurface* DigitisingService::surface(const QString& cdiPath, int surfaceIndex)
{
    return ensureSurface(cdiPath, surfaceIndex);
}

// Makes the path half of a SurfaceKey, so different spellings of one file must meet here. With
// project folder /proj, both "lines/a.cdi" and "/proj/lines/../lines/a.cdi" become
// /proj/lines/a.cdi. Blank input gives an empty string, which callers treat as no surface.
QString DigitisingService::normaliseCdiPath(const QString& path) const
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return {};
    QString absolute = trimmed;
    // Relative paths are taken from the project folder; the process's current folder is used only
    // when no project is set.
    if (QDir::isRelativePath(trimmed))
        absolute = QDir(m_projectFolder.isEmpty() ? QDir::currentPath() : m_projectFolder).absoluteFilePath(trimmed);
    const QFileInfo info(absolute);
    // The canonical path also resolves symbolic links, but Qt returns it empty for a file that
    // doesn't exist, so a missing file keeps its absolute path.
    QString result = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    result = QDir::cleanPath(result);
    return result.isEmpty() ? trimmed : result;
}

QString DigitisingService::resolveSurfaceCsvPath(const QString& cdiPath, int surfaceIndex) const
{
    const QString normalised = normaliseCdiPath(cdiPath);
    QString folder = QFileInfo(normalised).path();
    // The folder is still relative when cdiPath was blank; the CSV folder is then the project
    // folder or, without one, the current folder.
    if (QDir::isRelativePath(folder)) {
        const QString base = m_projectFolder.isEmpty() ? QDir::currentPath() : m_projectFolder;
        folder = folder.isEmpty() || folder == QLatin1String(".") ? base : QDir(base).absoluteFilePath(folder);
    }
    return QDir(folder).filePath(surfaceCsvPath(cdiPath, surfaceIndex));
}

// Looks in the registry only and never reads a file. That lets canUndo, canRedo and surfaceColour
// be asked often without a load; a surface not yet loaded has no undo history to report.
DigitisedSurface* DigitisingService::loadedSurface(const QString& cdiPath, int surfaceIndex) const
{
    if (surfaceIndex < 1)
        return nullptr;
    const QString key = normaliseCdiPath(cdiPath);
    if (key.isEmpty())
        return nullptr;
    const auto it = m_registry.constFind(SurfaceKey{key, surfaceIndex});
    return it == m_registry.constEnd() ? nullptr : it.value().get();
}

// Returns the one shared instance for this path and number, loading it on first use. Null means a
// blank path or a number below 1. A missing or unreadable file still gives a surface, so callers
// that edit must go through editableSurface.
DigitisedSurface* DigitisingService::ensureSurface(const QString& cdiPath, int surfaceIndex)
{
    const QString keyPath = normaliseCdiPath(cdiPath);
    // The descriptor is ensured even for a surface already in the registry, so a surface that is
    // in use also appears in the surface list.
    if (keyPath.isEmpty() || surfaceIndex <= 0 || ensureDescriptor(surfaceIndex) <= 0)
        return nullptr;
    const SurfaceKey key{keyPath, surfaceIndex};
    if (const auto it = m_registry.constFind(key); it != m_registry.constEnd())
        return it.value().get();
    SurfaceFileRead read = plannedRead(cdiPath, key);
    readSurfaceFile(read);
    return adoptRead(std::move(read));
}

// Collects what the file read needs, so that readSurfaceFile can work without the service's state.
DigitisingService::SurfaceFileRead DigitisingService::plannedRead(const QString& cdiPath, const SurfaceKey& key) const
{
    SurfaceFileRead read;
    read.key = key;
    read.projectFolder = m_projectFolder;
    read.firstPath = resolveSurfaceCsvPath(cdiPath, key.surfaceIndex);
    // The second place takes a relative path from the process's current folder and leaves symbolic
    // links unresolved. For "lines/a.cdi" with project /proj and current folder /work, the first
    // place is /proj/lines and the second /work/lines. It is left empty when both come to the same
    // file, so nothing is read twice.
    const QString second = QDir(QFileInfo(cdiPath.trimmed()).absolutePath()).filePath(surfaceCsvPath(cdiPath, key.surfaceIndex));
    if (QDir::cleanPath(second) != QDir::cleanPath(read.firstPath))
        read.secondPath = second;
    return read;
}

// Uses only the read passed in and touches no member, so it doesn't depend on the registry or the
// data model.
void DigitisingService::readSurfaceFile(SurfaceFileRead& read)
{
    read.nodes.clear();
    SurfaceCsvRead result = readSurfaceCsvFile(read.firstPath, read.nodes);
    // The second place is tried when the first gave no nodes, but not when the first file was
    // unreadable. Falling back then would hide the failure and clear the flag that blocks edits.
    if (read.nodes.isEmpty() && result != SurfaceCsvRead::Unreadable && !read.secondPath.isEmpty())
        result = readSurfaceCsvFile(read.secondPath, read.nodes);
    read.unreadable = result == SurfaceCsvRead::Unreadable;
}

// Turns a finished read into a registered surface. The registry owns it, and the returned pointer
// holds until removeSurface or switchProject drops the entry.
DigitisedSurface* DigitisingService::adoptRead(SurfaceFileRead read)
{
    const SurfaceKey& key = read.key;
    // A surface registered since the read was planned wins, so edits made in the meantime are not
    // replaced by the older file content.
    if (const auto it = m_registry.constFind(key); it != m_registry.constEnd())
        return it.value().get();
    if (ensureDescriptor(key.surfaceIndex) <= 0)
        return nullptr;
    auto created = std::make_shared<DigitisedSurface>(key);
    created->colour = defaultSurfaceColour(key.surfaceIndex);
    // The flag travels with the surface: editableSurface and writeSurfaceCsv both refuse to work
    // on it, which keeps its empty node list from replacing the file.
    created->unreadable = read.unreadable;
    if (!read.nodes.isEmpty()) {
        fillLineNames(read.nodes, key.cdiFilePath);
        recomputeDerivedValues(read.nodes, key.cdiFilePath);
        created->resetNodes(std::move(read.nodes));
    }
    created->loadedAt = QDateTime::currentDateTimeUtc();
    // Loading is not an edit. A surface left dirty here would be written back at the next flush.
    created->dirty = false;
    DigitisedSurface* raw = created.get();
    m_registry.insert(key, std::move(created));
    return raw;
}

// First of three steps for loading many lines: plan here, read with readSurfaceFiles, then hand
// the result to adoptSurfaceReads. Nothing is registered yet; surfaces already loaded are left
// out.
QList<DigitisingService::SurfaceFileRead> DigitisingService::plannedSurfaceReads(const QStringList& cdiPaths,
                                                                                  int surfaceIndex) const
{
    QList<SurfaceFileRead> reads;
    if (surfaceIndex <= 0)
        return reads;
    QSet<QString> planned;
    for (const QString& path : cdiPaths) {
        const QString keyPath = normaliseCdiPath(path);
        const SurfaceKey key{keyPath, surfaceIndex};
        // Duplicates are found by normalised path, so "a.cdi" and "./a.cdi" in one list lead to a
        // single read.
        if (keyPath.isEmpty() || m_registry.contains(key) || planned.contains(keyPath))
            continue;
        SurfaceFileRead read = plannedRead(path, key);
        // A line without a file loads as an empty surface at once; only files are worth a worker.
        if (!QFileInfo::exists(read.firstPath) && (read.secondPath.isEmpty() || !QFileInfo::exists(read.secondPath)))
            continue;
        planned.insert(keyPath);
        reads.append(std::move(read));
    }
    return reads;
}

void DigitisingService::readSurfaceFiles(QList<SurfaceFileRead>& reads)
{
    for (SurfaceFileRead& read : reads)
        readSurfaceFile(read);
}

void DigitisingService::adoptSurfaceReads(QList<SurfaceFileRead> reads) const
{
    // Adopting fills the read cache, as a read of the surface does.
    auto* self = const_cast<DigitisingService*>(this);
    for (SurfaceFileRead& read : reads)
        if (read.projectFolder == m_projectFolder)
            self->adoptRead(std::move(read));
}

QString DigitisingService::unreadableReason(const QString& csvPath)
{
    return tr("Surface file %1 could not be read; it was left unchanged.").arg(QDir::toNativeSeparators(csvPath));
}

// The gate for the editing methods: on an unreadable surface it emits persistenceError and returns
// null, so the caller stops before any change. Code that changes nodes should take its surface
// from here and not from ensureSurface.
DigitisedSurface* DigitisingService::editableSurface(const QString& cdiPath, int surfaceIndex)
{
    DigitisedSurface* s = ensureSurface(cdiPath, surfaceIndex);
    if (s && s->unreadable) {
        emit persistenceError(s->cdiFilePath, s->surfaceIndex,
                              unreadableReason(resolveSurfaceCsvPath(s->cdiFilePath, s->surfaceIndex)));
        return nullptr;
    }
    return s;
}

bool DigitisingService::canUndo(const QString& cdiPath, int surfaceIndex) const
{
    const DigitisedSurface* s = loadedSurface(cdiPath, surfaceIndex);
    return s && !s->undoStack.isEmpty();
}

bool DigitisingService::canRedo(const QString& cdiPath, int surfaceIndex) const
{
    const DigitisedSurface* s = loadedSurface(cdiPath, surfaceIndex);
    return s && !s->redoStack.isEmpty();
}

// A loaded surface answers with its own colour, which may have been set for this line alone;
// otherwise the descriptor's colour applies.
QColor DigitisingService::surfaceColour(const QString& cdiPath, int surfaceIndex) const
{
    if (const DigitisedSurface* s = loadedSurface(cdiPath, surfaceIndex))
        return s->colour;
    return defaultSurfaceColour(surfaceIndex);
}

bool DigitisingService::setLineSurfaceColour(const QString& cdiPath, int surfaceIndex, const QColor& colour)
{
    if (!colour.isValid() || normaliseCdiPath(cdiPath).isEmpty() || surfaceIndex <= 0)
        return false;
    DigitisedSurface* s = editableSurface(cdiPath, surfaceIndex);
    if (!s || !s->setColour(colour))
        return false;
    return persistSurface(*s, cdiPath, surfaceIndex);
}

// Completes incoming nodes before they enter the surface, so the stored list already holds line
// names and derived values. It expects the normalised path that the surface carries, not the
// caller's spelling.
void DigitisingService::prepareNodes(QList<Node>& nodes, const QString& normalisedPath) const
{
    fillLineNames(nodes, normalisedPath);
    recomputeDerivedValues(nodes, normalisedPath);
}

// Takes the list by value because prepareNodes fills it in before it is moved into the surface. A
// false from the surface ends the call with no signal and no save.
bool DigitisingService::replaceNodes(const QString& cdiPath, int surfaceIndex, QList<Node> nodes, bool skipUndo)
{
    DigitisedSurface* s = editableSurface(cdiPath, surfaceIndex);
    if (!s)
        return false;
    prepareNodes(nodes, s->cdiFilePath);
    if (!s->replaceNodes(std::move(nodes), !skipUndo))
        return false;
    return persistSurface(*s, cdiPath, surfaceIndex);
}

bool DigitisingService::upsertNode(const QString& cdiPath, int surfaceIndex, const Node& node, bool recordUndo)
{
    DigitisedSurface* s = editableSurface(cdiPath, surfaceIndex);
    if (!s)
        return false;
    // prepareNodes works on lists, so the single node is wrapped in one and taken out again.
    QList<Node> one{node};
    prepareNodes(one, s->cdiFilePath);
    if (!s->insertOrUpdateNode(one.first(), 0.25, recordUndo))
        return false;
    return persistSurface(*s, cdiPath, surfaceIndex);
}

bool DigitisingService::moveNode(const QString& cdiPath, int surfaceIndex, double oldStation, const Node& node,
                                 double tolerance)
{
    DigitisedSurface* s = editableSurface(cdiPath, surfaceIndex);
    if (!s)
        return false;
    QList<Node> one{node};
    prepareNodes(one, s->cdiFilePath);
    if (!s->moveOriginalNode(oldStation, one.first(), tolerance))
        return false;
    return persistSurface(*s, cdiPath, surfaceIndex);
}

bool DigitisingService::deleteNode(const QString& cdiPath, int surfaceIndex, double station, double tolerance,
                                   bool recordUndo)
{
    DigitisedSurface* s = editableSurface(cdiPath, surfaceIndex);
    if (!s || !s->removeOriginalNodeNear(station, tolerance, recordUndo))
        return false;
    return persistSurface(*s, cdiPath, surfaceIndex);
}

// Undo is saved like an edit, so the CSV file follows the state on screen; redo works the same
// way.
bool DigitisingService::undo(const QString& cdiPath, int surfaceIndex)
{
    DigitisedSurface* s = editableSurface(cdiPath, surfaceIndex);
    if (!s || !s->undo())
        return false;
    return persistSurface(*s, cdiPath, surfaceIndex);
}

bool DigitisingService::redo(const QString& cdiPath, int surfaceIndex)
{
    DigitisedSurface* s = editableSurface(cdiPath, surfaceIndex);
    if (!s || !s->redo())
        return false;
    return persistSurface(*s, cdiPath, surfaceIndex);
}

// The last step of an edit. The signal goes out first, with the caller's own spelling of the path,
// so views update whether or not the save works.
bool DigitisingService::persistSurface(DigitisedSurface& s, const QString& cdiPath, int surfaceIndex)
{
    emit surfaceChanged(cdiPath, surfaceIndex, s.nodes);
    if (!s.dirty)
        return true;
    // In immediate mode the return value reports the write itself. In delayed mode, true only says
    // that a save has been scheduled.
    if (m_immediateSave) {
        if (writeSurfaceCsv(s))
            return true;
        scheduleFlush();
        return false;
    }
    scheduleFlush();
    return true;
}

void DigitisingService::scheduleFlush()
{
    // Starting a running timer restarts it, so a burst of edits ends in one flush. With an
    // interval of 1000 ms, edits at 0 and 600 ms are written together at 1600 ms.
    if (!m_immediateSave)
        m_flushTimer.start(m_flushIntervalMs);
}

// The result can be dropped here: a surface whose write failed stays dirty, and the next flushAll
// tries it again.
void DigitisingService::handleFlushTimer()
{
    flushAll();
}

// Switching to immediate saving writes what the timer still held back, since the timer is stopped
// and would not fire for those edits.
void DigitisingService::setImmediateSave(bool on)
{
    m_immediateSave = on;
    if (on && m_flushTimer.isActive()) {
        m_flushTimer.stop();
        flushAll();
    }
}

// Surfaces loaded before the model arrived lack the values derived from it, so the ones in the
// registry are refreshed now. A null model leaves the values already filled in as they are.
void DigitisingService::setDataModel(core::DataModel* model)
{
    m_dataModel = model;
    if (!model)
        return;
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it)
        refreshDerivedValues(*it.value(), it.key());
}

// An empty csvPath means the surface's own file, and a null model means m_dataModel. The dirty
// flag is cleared and surfacePersisted emitted only after the commit succeeds, so a failed write
// leaves the surface due for saving.
bool DigitisingService::writeSurfaceCsv(DigitisedSurface& s, const QString& csvPath, QString* writtenPath,
                                        const core::DataModel* model)
{
    if (s.unreadable)
        return false;
    const core::DataModel* source = model ? model : m_dataModel;
    const QString path = csvPath.isEmpty() ? resolveSurfaceCsvPath(s.cdiFilePath, s.surfaceIndex) : csvPath;
    if (path.isEmpty() || !core::ensureParentDirectory(path))
        return false;
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        emit persistenceError(s.cdiFilePath, s.surfaceIndex, tr("Unable to open %1 for writing").arg(path));
        return false;
    }
    const core::Line* line = nullptr;
    if (source) {
        // The line is looked up by the full CDI path first and then by bare file name. If neither
        // matches, or there is no model, the CSV text is made with a null line.
        line = source->findLineContainingStation(s.cdiFilePath);
        const QString fileName = QFileInfo(s.cdiFilePath).fileName();
        if (!line && !fileName.isEmpty())
            line = source->findLine(fileName);
    }
    const QByteArray text = surfaceCsvText(s.nodes, line, s.cdiFilePath, m_cdiDataType, m_dataScalar);
    // A short write or a stream error cancels the file before commit, so incomplete text is not
    // committed.
    if (file.write(text) != text.size() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        emit persistenceError(s.cdiFilePath, s.surfaceIndex, tr("Stream error while writing %1").arg(path));
        return false;
    }
    if (!file.commit()) {
        emit persistenceError(s.cdiFilePath, s.surfaceIndex, tr("Failed to commit %1").arg(path));
        return false;
    }
    s.dirty = false;
    if (writtenPath)
        *writtenPath = path;
    emit surfacePersisted(s.cdiFilePath, s.surfaceIndex, path);
    return true;
}

// Tries each dirty, readable surface and returns false if any write failed. With nothing to write
// it returns true.
bool DigitisingService::flushAll()
{
    bool ok = true;
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it) {
        DigitisedSurface& s = *it.value();
        // An unreadable file is never replaced; its surface took no edits.
        if (!s.dirty || s.unreadable)
            continue;
        // The derived values are brought up to date just before writing, so the file matches the
        // current model.
        if (m_dataModel)
            refreshDerivedValues(s, it.key());
        // The write stands left of && on purpose: the other way round, the first failure would
        // skip the writes of the surfaces after it.
        ok = writeSurfaceCsv(s) && ok;
    }
    return ok;
}

// Saves the current project, swaps the registry and reloads the surface list. The list comes from
// the Project settings scope, which this method doesn't switch, so that scope must already belong
// to the new project.
bool DigitisingService::switchProject(const QString& folder, bool keepLoaded)
{
    const QString trimmed = folder.trimmed();
    // An empty folder has to stay empty, because QDir would turn it into the current folder.
    const QString newFolder = trimmed.isEmpty() ? QString() : QDir::cleanPath(QDir(trimmed).absolutePath());
    if (keepLoaded && newFolder == m_projectFolder)
        return true;
    // The flush comes before anything is swapped, so on failure the old project stays in place
    // with its edits and its folder.
    if (!flushAll()) {
        emit persistenceError(m_projectFolder, 0, tr("Unable to save digitising surfaces before switching projects."));
        return false;
    }
    if (keepLoaded) {
        const auto findKept = [this](const QString& f) {
            return std::find_if(m_keptProjects.begin(), m_keptProjects.end(),
                                [&](const auto& entry) { return core::samePath(entry.first, f); });
        };
        // The registry is parked under its folder with undo history included. Going from A to B
        // and back to A finds A's surfaces as they were left, without reading files. A registry
        // with no project folder is not parked but dropped.
        if (!m_projectFolder.isEmpty()) {
            if (auto it = findKept(m_projectFolder); it != m_keptProjects.end())
                it->second = std::move(m_registry);
            else
                m_keptProjects.append({m_projectFolder, std::move(m_registry)});
        }
        m_registry.clear();
        if (auto it = findKept(newFolder); it != m_keptProjects.end()) {
            m_registry = std::move(it->second);
            // The entry is taken out once its registry is active again, so a project's surfaces
            // are held in one place only.
            m_keptProjects.erase(it);
        }
    } else {
        m_keptProjects.clear();
        m_registry.clear();
    }
    // The flush above has already written what the timer was waiting for.
    m_flushTimer.stop();
    m_projectFolder = newFolder;
    loadSurfaceDescriptors();
    emit surfaceDescriptorsChanged();
    return true;
}

// Names are filled only where they are empty; a name that came with the node, such as one read
// from the file, is kept.
void DigitisingService::fillLineNames(QList<Node>& nodes, const QString& cdiPath) const
{
    if (nodes.isEmpty())
        return;
    const QString name = lineNameForCdi(findLineForCdi(m_dataModel, cdiPath), cdiPath);
    for (Node& n : nodes)
        if (n.line.isEmpty())
            n.line = name;
}

// Fills in what the data model can tell about each node. East, north, depth and resistivity given
// with the node are kept where the section sample is valid, while conductance is worked out afresh
// each time. Without a model or a matching line the nodes stay unchanged.
void DigitisingService::recomputeDerivedValues(QList<Node>& nodes, const QString& cdiPath) const
{
    if (nodes.isEmpty() || !m_dataModel)
        return;
    const core::Line* line = findLineForCdi(m_dataModel, cdiPath);
    if (!line)
        return;
    const core::SectionSampler sampler(*line, m_cdiDataType, m_dataScalar);
    const core::StationLookup stations(*line);
    for (Node& n : nodes) {
        // A threshold pick without an RL marks a station where no crossing was found. It has no
        // point in the section, so old values are cleared instead of being kept or sampled.
        if (n.autoPickRule.mode == AutoPickCdiThreshold && !std::isfinite(n.rl)) {
            n.resistivity = n.depth = n.layer = n.conductance = core::kNaN;
            continue;
        }
        // Ground level and layers come only from a station within 1e-6 of the node; a node between
        // stations gets no conductance.
        const core::Station* record = stations.nearestWithin(n.station, 1e-6);
        // A distance that overflows never counts as near.
        if (record && !std::isfinite(std::abs(record->station - n.station)))
            record = nullptr;
        const double ground = record && std::isfinite(record->rl) ? record->rl : core::kNaN;
        const core::SectionSample sample = sampler.at(n.station, n.rl);
        if (sample.valid) {
            if (!std::isfinite(n.east) && std::isfinite(sample.east))
                n.east = sample.east;
            if (!std::isfinite(n.north) && std::isfinite(sample.north))
                n.north = sample.north;
            if (!std::isfinite(n.depth) && std::isfinite(sample.depth))
                n.depth = sample.depth;
            if (!std::isfinite(n.resistivity) && std::isfinite(sample.value))
                n.resistivity = sample.value;
        } else if (std::isfinite(ground) && std::isfinite(n.rl)) {
            // The section gives no sample here, but the station's ground level still yields the
            // depth: ground 120 and RL 95 give 25.
            n.depth = ground - n.rl;
        }
        // Reset first, so that a node whose station, ground level or layers are missing doesn't
        // keep a conductance from an earlier position.
        n.conductance = core::kNaN;
        if (record && std::isfinite(n.rl) && std::isfinite(ground) && !record->layers.isEmpty()) {
            const double c = conductanceBetweenDepths(buildStationLayers(*record, m_cdiDataType, m_dataScalar), ground,
                                                      std::nullopt, n.rl, -1);
            if (std::isfinite(c))
                n.conductance = c;
        }
    }
}

// Recomputes on a copy and takes over only the fields that differ, so the result tells whether
// anything really changed. Neither the dirty flag nor the undo stack is touched, as new derived
// values are not a user's edit.
bool DigitisingService::refreshDerivedValues(DigitisedSurface& s, const SurfaceKey& key) const
{
    if (!m_dataModel || s.nodes.isEmpty())
        return false;
    QList<Node> copy = s.nodes;
    fillLineNames(copy, key.cdiFilePath);
    recomputeDerivedValues(copy, key.cdiFilePath);
    // The loop below pairs old and new nodes by position, which holds only while both lists have
    // the same length.
    if (copy.size() != s.nodes.size())
        return false;
    bool changed = false;
    for (qsizetype i = 0; i < copy.size(); ++i) {
        Node& target = s.nodes[i];
        const Node& fresh = copy.at(i);
        if (target.line != fresh.line) {
            target.line = fresh.line;
            changed = true;
        }
        for (double Node::*field : {&Node::east, &Node::north, &Node::depth, &Node::resistivity, &Node::conductance}) {
            if (differs(target.*field, fresh.*field)) {
                target.*field = fresh.*field;
                changed = true;
            }
        }
    }
    return changed;
}

// The pointer leads into m_descriptors and is good only until that list grows, shrinks or is
// sorted.
const SurfaceDescriptor* DigitisingService::findDescriptor(int index) const
{
    if (index <= 0)
        return nullptr;
    for (const SurfaceDescriptor& d : m_descriptors)
        if (d.csvIndex == index)
            return &d;
    return nullptr;
}

// Returns the number itself, or 0 for one below 1. A new entry is sorted into place, saved and
// announced; for a known number nothing is written or emitted.
int DigitisingService::ensureDescriptor(int index)
{
    if (index <= 0)
        return 0;
    if (findDescriptor(index))
        return index;
    m_descriptors.append({index, tr("Surface %1").arg(index), QString(), m_defaultColour});
    std::sort(m_descriptors.begin(), m_descriptors.end(),
              [](const SurfaceDescriptor& a, const SurfaceDescriptor& b) { return a.csvIndex < b.csvIndex; });
    saveSurfaceDescriptors();
    emit surfaceDescriptorsChanged();
    return index;
}

// The new number is one above the highest in use, so gaps stay open: 1, 2 and 5 lead to 6. It also
// keeps the list in order without a sort. Returns 0 when the next number would pass the limit, as
// when 64 is already taken.
int DigitisingService::addSurface(const QString& name, const QString& description)
{
    int number = 1;
    for (const SurfaceDescriptor& d : m_descriptors)
        number = std::max(number, d.csvIndex + 1);
    if (number > kMaxSurfaceNumber)
        return 0;
    m_descriptors.append({number, name.isEmpty() ? tr("Surface %1").arg(number) : name, description, m_defaultColour});
    saveSurfaceDescriptors();
    emit surfaceDescriptorsChanged();
    return number;
}

bool DigitisingService::removeSurface(int index)
{
    // The last remaining surface can't be removed, so the list keeps at least one entry.
    if (m_descriptors.size() < 2 || !findDescriptor(index))
        return false;
    m_descriptors.removeIf([index](const SurfaceDescriptor& d) { return d.csvIndex == index; });
    const auto dropIndex = [index](SurfaceRegistry& registry) {
        registry.removeIf([index](const SurfaceRegistry::iterator& it) { return it.key().surfaceIndex == index; });
    };
    // The loaded surfaces with this number go for all lines, in the parked projects too, so
    // pointers to them must not be used afterwards. No CSV file is deleted.
    dropIndex(m_registry);
    for (auto& kept : m_keptProjects)
        dropIndex(kept.second);
    saveSurfaceDescriptors();
    emit surfaceDescriptorsChanged();
    return true;
}

// Shared by the name and description setters; the member pointer picks the field. An unknown
// number or the same text returns false and neither saves nor signals.
bool DigitisingService::setDescriptorText(int index, QString SurfaceDescriptor::*field, const QString& text)
{
    auto* d = const_cast<SurfaceDescriptor*>(findDescriptor(index));
    if (!d || d->*field == text)
        return false;
    d->*field = text;
    saveSurfaceDescriptors();
    emit surfaceDescriptorsChanged();
    return true;
}

// An empty name is accepted for now, but readDescriptorGroup replaces it with "Surface N" the next
// time the list is loaded.
bool DigitisingService::renameSurface(int index, const QString& name)
{
    return setDescriptorText(index, &SurfaceDescriptor::name, name);
}

bool DigitisingService::setSurfaceDescription(int index, const QString& text)
{
    return setDescriptorText(index, &SurfaceDescriptor::description, text);
}

void DigitisingService::setSurfaceColour(int index, const QColor& colour)
{
    if (!findDescriptor(index) && ensureDescriptor(index) <= 0)
        return;
    // Looked up only now, because ensureDescriptor may have appended to the list and so moved its
    // entries.
    auto* d = const_cast<SurfaceDescriptor*>(findDescriptor(index));
    // An invalid colour resets the surface to the default colour.
    const QColor wanted = colour.isValid() ? colour : m_defaultColour;
    if (d->colour == wanted)
        return;
    d->colour = wanted;
    saveSurfaceDescriptors();
    emit surfaceDescriptorsChanged();
}

QColor DigitisingService::defaultSurfaceColour(int index) const
{
    const SurfaceDescriptor* d = findDescriptor(index);
    return d && d->colour.isValid() ? d->colour : m_defaultColour;
}

void DigitisingService::saveSurfaceDescriptors()
{
    const QString listKey = QStringLiteral("digitising/surfaceRecords");
    QStringList groups = parseSurfaceRecordGroups(projectValue(listKey));
    for (const SurfaceDescriptor& d : std::as_const(m_descriptors)) {
        if (d.csvIndex < 1)
            continue;
        // The group name ends in the surface number, which readDescriptorGroup falls back on if
        // the stored csvIndex is unusable.
        const QString group = QStringLiteral("surface%1").arg(d.csvIndex);
        if (!groups.contains(group))
            groups.append(group);
        writeDescriptorGroup(group, d);
    }
    settingsIo().setValue(settings::Scope::Project, listKey, groups);
}

// Tries the settings groups first, then a JSON list, and at last creates surface 1, so the list is
// never empty afterwards. It can write settings as well as read them.
void DigitisingService::loadSurfaceDescriptors()
{
    m_descriptors.clear();
    const QVariant value = projectValue(QStringLiteral("digitising/surfaceRecords"));
    for (const QString& group : parseSurfaceRecordGroups(value))
        if (std::optional<SurfaceDescriptor> d = readDescriptorGroup(group, m_defaultColour))
            m_descriptors.append(*d);
    bool fromJson = false;
    if (m_descriptors.isEmpty() && value.isValid()) {
        QJsonParseError error;
        // The INI reader splits an unquoted JSON text at its commas; join it back.
        const QString text = value.metaType().id() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                                            : value.toString();
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isArray()) {
            for (const QJsonValue& element : doc.array()) {
                if (!element.isObject())
                    continue;
                const SurfaceDescriptor d = descriptorFromJson(element.toObject(), m_defaultColour);
                if (d.csvIndex >= 1)
                    m_descriptors.append(d);
            }
            fromJson = !m_descriptors.isEmpty();
        }
    }
    if (m_descriptors.isEmpty()) {
        m_descriptors.append({1, tr("Surface %1").arg(1), QString(), m_defaultColour});
        // The created surface is saved at once, so the next load finds it as a normal group.
        saveSurfaceDescriptors();
    }
    // Groups and JSON entries come in stored order; the list is kept sorted by surface number.
    std::sort(m_descriptors.begin(), m_descriptors.end(),
              [](const SurfaceDescriptor& a, const SurfaceDescriptor& b) { return a.csvIndex < b.csvIndex; });
    if (fromJson) {
        // The JSON list is rewritten as groups; the old text must not stay the group list.
        settingsIo().setValue(settings::Scope::Project, QStringLiteral("digitising/surfaceRecords"), QStringList());
        saveSurfaceDescriptors();
    }
    // Runs last so that the overrides apply to the descriptors whichever source they came from.
    applyLegacyColourOverrides();
}

// Takes colours from single keys such as "digitising/surface3Colour" for surface 3. A key that
// exists but holds no readable colour stands for the default colour, and the descriptors are saved
// only if a colour really changed.
void DigitisingService::applyLegacyColourOverrides()
{
    bool changed = false;
    for (SurfaceDescriptor& d : m_descriptors) {
        if (d.csvIndex < 1)
            continue;
        const QString key = QStringLiteral("digitising/surface%1Colour").arg(d.csvIndex);
        if (!settingsIo().contains(settings::Scope::Project, key))
            continue;
        QColor c = colourFrom(projectValue(key));
        if (!c.isValid())
            c = m_defaultColour;
        if (c.isValid() && c != d.colour) {
            d.colour = c;
            changed = true;
        }
    }
    if (changed)
        saveSurfaceDescriptors();
}

}  // namespace core::digitising
