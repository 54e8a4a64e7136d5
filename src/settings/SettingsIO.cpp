#include "settings/SettingsIO.h"

#include "core/Paths.h"
#include "core/ProjectHistory.h"
#include "platform/SafeWrite.h"
#include "settings/SettingsLocation.h"
#include "settings/TypedAccess.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace settings {

namespace {

// Default passed to QSettings::value to tell an absent key from one stored as @Invalid()
// (which is how an empty list is written).
struct AbsentMarker {};

const QVariant& absentMarker()
{
    static const QVariant marker = QVariant::fromValue(AbsentMarker{});
    return marker;
}

bool isAbsent(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<AbsentMarker>();
}

std::unique_ptr<QSettings> openIni(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

// The project file as a store, or null with the refusal when a FIFO, folder or device stands in
// its place: QSettings opens the file itself, and such a file would block it for ever.
std::unique_ptr<QSettings> openProjectIni(const QString& path, QString* refusal)
{
    refusal->clear();
    if (!path.isEmpty() && !core::checkProjectFile(path, refusal))
        return nullptr;
    return openIni(path);
}

// Why QSettings may not open the project file now, checked right before each sync (QSettings
// opens the file itself and reads it whole): a FIFO, folder or device at the name, or behind a
// link at it, would block or fail the open, and a file beyond the project file bound would be
// read whole. A link to a regular file is left to keepProjectIniInFolder.
QString projectIniRefusal(const QString& path)
{
    const QString kind = platform::nonRegularFileKind(path, platform::FollowLinks::No);
    if (!kind.isEmpty() && kind != QLatin1String("a link"))
        return platform::notRegularFileText(path, platform::FollowLinks::No);
    return core::projectFileRefusalText(path);
}

// QSettings writes its file through a link at the name. A link in the project file's place is
// replaced first by a regular file holding what it showed, so the write stays in the project;
// any other kind of file there is refused.
bool keepProjectIniInFolder(const QString& path, QString* refusal)
{
    const QString kind = platform::nonRegularFileKind(path, platform::FollowLinks::No);
    if (kind.isEmpty())
        return true;
    if (kind != QLatin1String("a link")) {
        *refusal = platform::notRegularFileText(path, platform::FollowLinks::No);
        return false;
    }
    QByteArray shown;
    QFile linked(path);
    if (core::checkProjectFile(path, refusal) && linked.open(QIODevice::ReadOnly))
        shown = linked.readAll();
    refusal->clear();
    const QString target = QFileInfo(path).symLinkTarget();
    if (!platform::writeWholeFile(path, shown, refusal))
        return false;
    // Said once: from now on the name is a file of the project's own.
    const QString said = QStringLiteral("%1 was a link to %2; the project now keeps its own settings file.")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(target));
    core::appendProjectHistory(QFileInfo(path).absolutePath(), QStringLiteral("Settings"), said);
    std::fprintf(stderr, "%s\n", said.toLocal8Bit().constData());
    return true;
}

bool isIntegral(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool sameNumber(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Whether a value read from the INI equals a value about to be staged. The file gives text for
// numbers and bools, a QString for a one-element list and nothing (@Invalid) for an empty list,
// so the stored value is read the way the new value's type needs before comparing.
bool equalsStored(const QVariant& stored, const QVariant& value)
{
    if (!value.isValid())
        return !stored.isValid();
    const int type = value.typeId();
    if (type == QMetaType::QStringList)
        return stored.toStringList() == value.toStringList();
    if (!stored.isValid())
        return false;
    if (type == QMetaType::Bool) {
        if (stored.typeId() == QMetaType::Bool)
            return stored.toBool() == value.toBool();
        const QString text = stored.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return value.toBool();
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return !value.toBool();
        return false;
    }
    if (type == QMetaType::Double || type == QMetaType::Float) {
        bool ok = false;
        const double d = stored.toDouble(&ok);
        return ok && sameNumber(d, value.toDouble());
    }
    if (isIntegral(type)) {
        bool ok = false;
        if (stored.typeId() == QMetaType::QString || isIntegral(stored.typeId())) {
            const qlonglong n = stored.toLongLong(&ok);
            if (ok)
                return n == value.toLongLong();
        }
        const double d = stored.toDouble(&ok);
        return ok && d == static_cast<double>(value.toLongLong());
    }
    if (stored.typeId() == type)
        return stored == value;
    QVariant converted = stored;
    return converted.convert(value.metaType()) && converted == value;
}

QVariant normalisedForStorage(const QVariant& value)
{
    if (value.typeId() == QMetaType::QColor) {
        // A QColor variant is written as an opaque @Variant blob that plain QtCore readers
        // cannot decode; store the name instead.
        const QColor colour = value.value<QColor>();
        return colour.isValid() ? colourName(colour) : QString();
    }
    return value;
}

}  // namespace

SettingsIO::SettingsIO()
    : m_applicationPath(applicationSettingsFilePath())
{
    state(Scope::Application).store = openIni(m_applicationPath);
}

SettingsIO::~SettingsIO() = default;

void SettingsIO::setProjectFolder(const QString& folder)
{
    const std::lock_guard lock(m_mutex);
    ScopeState& project = state(Scope::Project);
    project.pending.clear();
    project.dirty = false;
    m_projectFolder = folder;
    project.store = openProjectIni(projectSettingsFilePath(folder), &project.refusal);
}

QString SettingsIO::projectFolder() const
{
    const std::lock_guard lock(m_mutex);
    return m_projectFolder;
}

QString SettingsIO::applicationFilePath() const
{
    return m_applicationPath;
}

std::optional<QVariant> SettingsIO::storedLocked(Scope scope, const QString& key) const
{
    const ScopeState& s = state(scope);
    if (!s.store)
        return std::nullopt;
    QVariant v = s.store->value(key, absentMarker());
    if (isAbsent(v))
        return std::nullopt;
    return v;
}

std::optional<QVariant> SettingsIO::lookupLocked(Scope scope, const QString& key) const
{
    const ScopeState& s = state(scope);
    const auto it = s.pending.constFind(key);
    if (it != s.pending.constEnd())
        return it.value();
    return storedLocked(scope, key);
}

QVariant SettingsIO::value(Scope scope, const QString& key, const QVariant& def) const
{
    const std::lock_guard lock(m_mutex);
    if (auto v = lookupLocked(scope, key))
        return std::move(*v);
    return def;
}

QVariant SettingsIO::effectiveValue(Scope scope, const QString& key, const QVariant& def) const
{
    const std::lock_guard lock(m_mutex);
    if (auto v = lookupLocked(scope, key))
        return std::move(*v);
    if (scope == Scope::Project) {
        if (auto v = lookupLocked(Scope::Application, key))
            return std::move(*v);
    }
    return def;
}

bool SettingsIO::contains(Scope scope, const QString& key) const
{
    const std::lock_guard lock(m_mutex);
    return lookupLocked(scope, key).has_value();
}

void SettingsIO::setValue(Scope scope, const QString& key, const QVariant& value)
{
    const QVariant v = normalisedForStorage(value);
    const std::lock_guard lock(m_mutex);
    ScopeState& s = state(scope);
    s.dirty = true;
    const std::optional<QVariant> stored = storedLocked(scope, key);
    if (stored && equalsStored(*stored, v))
        s.pending.remove(key);
    else
        s.pending.insert(key, v);
}

void SettingsIO::remove(Scope scope, const QString& key)
{
    const std::lock_guard lock(m_mutex);
    ScopeState& s = state(scope);
    s.pending.remove(key);
    if (s.store && s.store->contains(key)) {
        s.store->remove(key);
        s.dirty = true;
    }
}

QVariant SettingsIO::value(int scope, const QString& key, const QVariant& def) const
{
    const auto s = scopeFromInt(scope);
    return s ? value(*s, key, def) : def;
}

QVariant SettingsIO::effectiveValue(int scope, const QString& key, const QVariant& def) const
{
    const auto s = scopeFromInt(scope);
    return s ? effectiveValue(*s, key, def) : def;
}

bool SettingsIO::contains(int scope, const QString& key) const
{
    const auto s = scopeFromInt(scope);
    return s && contains(*s, key);
}

void SettingsIO::setValue(int scope, const QString& key, const QVariant& value)
{
    if (const auto s = scopeFromInt(scope))
        setValue(*s, key, value);
}

QString SettingsIO::filePathLocked(Scope scope) const
{
    return scope == Scope::Project ? projectSettingsFilePath(m_projectFolder) : m_applicationPath;
}

void SettingsIO::reopenLocked(Scope scope)
{
    // A QSettings object keeps its first error for ever. A fresh one on the same file shares
    // Qt's in-memory copy (including values not yet written) and reports the next write afresh.
    // It is made before the old one goes so that shared copy stays alive.
    std::unique_ptr<QSettings> fresh = scope == Scope::Project
                                           ? openProjectIni(filePathLocked(scope), &state(scope).refusal)
                                           : openIni(filePathLocked(scope));
    state(scope).store.swap(fresh);
}

bool SettingsIO::flushScopeLocked(Scope scope)
{
    ScopeState& s = state(scope);
    if (!s.store && !s.refusal.isEmpty()) {
        // The file in place of the project file cannot be read; it may be replaced later.
        reopenLocked(scope);
        if (!s.store) {
            s.dirty = true;
            return false;
        }
    }
    if (!s.store) {
        // Memory-only: the project scope without a folder keeps its values staged; an
        // application scope without a file cannot keep anything.
        if (scope == Scope::Project)
            return true;
        return s.pending.isEmpty();
    }
    const bool writing = s.dirty || !s.pending.isEmpty();
    if (scope == Scope::Project) {
        // Checked before the values reach the QSettings object, which would sync them itself later.
        const QString path = filePathLocked(scope);
        QString refusal = projectIniRefusal(path);
        if (refusal.isEmpty() && platform::nonRegularFileKind(path, platform::FollowLinks::No) == QLatin1String("a link")
            && writing)
            keepProjectIniInFolder(path, &refusal);
        if (!refusal.isEmpty()) {
            s.refusal = refusal;
            s.dirty = true;
            if (m_saveRefused)
                m_saveRefused(refusal);
            return false;
        }
        s.refusal.clear();
    }
    if (s.store->status() != QSettings::NoError)
        reopenLocked(scope);
    if (!s.pending.isEmpty()) {
        if (scope == Scope::Project)
            QDir().mkpath(m_projectFolder);
        for (auto it = s.pending.cbegin(); it != s.pending.cend(); ++it)
            s.store->setValue(it.key(), it.value());
        // From here the values live in the QSettings object, which writes them again at the
        // next sync if this one fails.
        s.pending.clear();
    }
    s.store->sync();
    const bool ok = s.store->status() == QSettings::NoError;
    s.dirty = !ok;
    return ok;
}

bool SettingsIO::flushLocked()
{
    const bool projectOk = flushScopeLocked(Scope::Project);
    const bool applicationOk = flushScopeLocked(Scope::Application);
    return projectOk && applicationOk;
}

bool SettingsIO::flush()
{
    const std::lock_guard lock(m_mutex);
    return flushLocked();
}

bool SettingsIO::flush(Scope scope)
{
    const std::lock_guard lock(m_mutex);
    return flushScopeLocked(scope);
}

bool SettingsIO::hasPendingChanges() const
{
    const std::lock_guard lock(m_mutex);
    for (const ScopeState& s : m_scopes) {
        if (s.dirty || !s.pending.isEmpty())
            return true;
    }
    return false;
}

QSettings::Status SettingsIO::projectStatus() const
{
    const std::lock_guard lock(m_mutex);
    const ScopeState& s = state(Scope::Project);
    if (!s.refusal.isEmpty())
        return QSettings::AccessError;
    return s.store ? s.store->status() : QSettings::NoError;
}

QString SettingsIO::projectFileRefusal() const
{
    const std::lock_guard lock(m_mutex);
    return state(Scope::Project).refusal;
}

void SettingsIO::setSaveRefusedHandler(std::function<void(const QString& refusal)> handler)
{
    const std::lock_guard lock(m_mutex);
    m_saveRefused = std::move(handler);
}

QSettings::Status SettingsIO::applicationStatus() const
{
    const std::lock_guard lock(m_mutex);
    const ScopeState& s = state(Scope::Application);
    return s.store ? s.store->status() : QSettings::AccessError;
}

bool SettingsIO::copyProjectSettingsToFolder(const QString& destinationFolder, const QString& excludedGroup,
                                             QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };

    const std::lock_guard lock(m_mutex);
    flushLocked();
    ScopeState& project = state(Scope::Project);
    if (project.store && project.store->status() != QSettings::NoError)
        return fail(QStringLiteral("Unable to save parent project settings."));

    const QFileInfo destinationInfo(destinationFolder);
    if (!destinationInfo.isDir())
        return fail(QStringLiteral("Project folder does not exist: %1").arg(destinationFolder));

    // Paths are case-sensitive here, so two folders differing only in case are two folders.
    if (!m_projectFolder.isEmpty()) {
        const QString destinationCanonical = destinationInfo.canonicalFilePath();
        const QString projectCanonical = QFileInfo(m_projectFolder).canonicalFilePath();
        if (!projectCanonical.isEmpty() && destinationCanonical == projectCanonical)
            return fail(QStringLiteral("The destination is the parent project folder."));
    }

    QTemporaryDir temporary;
    if (!temporary.isValid())
        return fail(temporary.errorString());
    const QString temporaryIni = temporary.filePath(QStringLiteral("tessaron.ini"));
    const QString groupPrefix = excludedGroup + QLatin1Char('/');
    const QString destinationIni = QDir(destinationFolder).filePath(QStringLiteral("tessaron.ini"));
    // The child keeps its own excluded group (its own sub-project list) and a copy of the file
    // it had, so nothing of it is lost for good.
    QHash<QString, QVariant> kept;
    if (QFileInfo(destinationIni).isFile()) {
        QString refusal;
        if (!core::checkProjectFile(destinationIni, &refusal))
            return fail(refusal);
        const QSettings previous(destinationIni, QSettings::IniFormat);
        for (const QString& key : previous.allKeys())
            if (key == excludedGroup || key.startsWith(groupPrefix))
                kept.insert(key, previous.value(key));
        const QString backup = destinationIni + QStringLiteral(".bak");
        QFile::remove(backup);
        QFile original(destinationIni);
        if (!original.copy(backup))
            return fail(original.errorString());
    }
    {
        QSettings copy(temporaryIni, QSettings::IniFormat);
        if (project.store) {
            const QStringList keys = project.store->allKeys();
            for (const QString& key : keys) {
                if (key == excludedGroup || key.startsWith(groupPrefix))
                    continue;
                copy.setValue(key, project.store->value(key));
            }
        }
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            copy.setValue(it.key(), it.value());
        copy.sync();
        if (copy.status() != QSettings::NoError)
            return fail(QStringLiteral("Unable to prepare project settings copy."));
    }

    QFile prepared(temporaryIni);
    QByteArray bytes;
    if (prepared.exists()) {
        if (!prepared.open(QIODevice::ReadOnly))
            return fail(prepared.errorString());
        bytes = prepared.readAll();
        prepared.close();
    }

    platform::SafeFile target(destinationIni);
    if (!target.open(QIODevice::WriteOnly))
        return fail(target.errorString());
    if (target.write(bytes) != bytes.size()) {
        const QString text = target.errorString();
        target.cancelWriting();
        return fail(text);
    }
    if (!target.commit())
        return fail(target.errorString());
    return true;
}

}  // namespace settings
