/*
 * Keeps a project's drilling state: the configuration, the last load result, the designed holes
 * from a GeoPackage and an optional preview of them. recompute() merges these into the single list
 * m_holes, so it has to run after any change to its inputs. Edits of designed holes change memory
 * first, then write the file, and are undone if the write fails. The revision counter and the
 * signals come last, when the state is consistent.
 */
#include "drilling/DrillingModel.h"

#include "drilling/DrillingJson.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "platform/SafeWrite.h"
#include <QtDebug>

#include <cmath>
#include <utility>

namespace core::drilling {

namespace {

// Used when the configuration's design name is blank.
const QString kDefaultDesignName = QStringLiteral("drill-design.gpkg");

// Callers may pass null when they do not want the text.
void setModelError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// The "sources" array without the channels' display options: what a load depends on.
QJsonArray loadedSourcesJson(const Configuration& configuration)
{
    // A channel option that affects display only belongs in this list; if it is left out, changing
    // it makes setConfiguration() discard the loaded holes.
    static const char* const displayKeys[] = {"visible", "style",   "logarithmic", "invert",
                                              "manualRange", "minimum", "maximum", "width",
                                              "showBorder",  "borderColour", "borderWidth"};
    // Paths are written relative to a base folder. Both sides of a comparison use the same one, so
    // equal paths give equal text.
    QJsonArray sources =
        writeConfigurationJson(configuration, QDir::currentPath()).value(QStringLiteral("sources")).toArray();
    for (qsizetype i = 0; i < sources.size(); ++i) {
        QJsonObject source = sources.at(i).toObject();
        QJsonArray channels = source.value(QStringLiteral("channels")).toArray();
        for (qsizetype c = 0; c < channels.size(); ++c) {
            QJsonObject channel = channels.at(c).toObject();
            for (const char* key : displayKeys)
                channel.remove(QLatin1String(key));
            // QJsonArray::at() and toObject() return copies, so the edited channel, and below it
            // the edited source, must be put back.
            channels.replace(c, channel);
        }
        source.insert(QStringLiteral("channels"), channels);
        sources.replace(i, source);
    }
    return sources;
}

// The JSON object of a file: false with the system's text in `openError`, or the parser's in
// `parseError`.
bool readJsonObjectFile(const QString& path, QJsonObject* object, QString* openError, QString* parseError)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *openError = file.errorString();
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        *parseError = parse.errorString();
        return false;
    }
    // An array such as [1] is valid JSON and passes the parser without an error, so the kind of
    // document is tested separately.
    if (!document.isObject()) {
        *parseError = QStringLiteral("the document is not an object");
        return false;
    }
    *object = document.object();
    return true;
}

bool isInsideFolder(const QString& path, const QString& folder)
{
    const QFileInfo info(path);
    const QString resolvedFolder = core::resolvedAbsolutePath(folder);
    const QString resolvedPath =
        QDir(core::resolvedAbsolutePath(info.absolutePath())).filePath(info.fileName());
    // The added slash makes the match end at a folder boundary: "/data/pit2/a.gpkg" does not start
    // with "/data/pit/". An empty folder contains nothing.
    return !resolvedFolder.isEmpty() && resolvedPath.startsWith(resolvedFolder + QLatin1Char('/'));
}

}  // namespace

Model::Model(QObject* parent) : QObject(parent)
{
    recompute();
}

// The message is kept twice because the load result can be replaced by a later setConfiguration(),
// while m_setupError stays until a project, a configuration file or a load result is taken over.
void Model::noteSetupProblem(const QString& message)
{
    m_loadResult.error = message;
    m_loadResult.addDiagnostic(message);
    m_setupError = message;
}

// The refusal holds as long as the configuration still carries the very name that was refused.
// Both reading and writing of designed holes ask here first, so a refused file is neither loaded
// nor overwritten.
bool Model::designPathRefused(QString* error) const
{
    if (m_refusedDesignName.isEmpty() || m_configuration.designGeoPackage != m_refusedDesignName)
        return false;
    setModelError(error, QStringLiteral("Design GeoPackage %1 lies outside the project folder; planned holes were not "
                                   "loaded.")
                        .arg(m_refusedDesignName));
    return true;
}

void Model::setProjectFolder(const QString& folder)
{
    const QString newFolder =
        folder.trimmed().isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder.trimmed()).absoluteFilePath());
    // Paths are compared in cleaned absolute form, so another spelling such as "/data/pit/" for
    // "/data/pit" does not reset the project.
    if (newFolder == m_projectFolder)
        return;
    m_projectFolder = newFolder;
    ++m_revision;
    // Everything from the previous project goes before the new one is read, so a failure below
    // cannot leave old holes in the new project.
    m_configuration = Configuration();
    m_loadResult = LoadResult();
    m_designedHoles.clear();
    m_designPreview.reset();
    m_setupError.clear();
    m_refusedDesignName.clear();

    const QString jsonPath = QDir(m_projectFolder).filePath(QStringLiteral("drilling.json"));
    if (!m_projectFolder.isEmpty() && QFileInfo::exists(jsonPath)) {
        QString message;
        QJsonObject object;
        QString openError;
        QString parseError;
        // A FIFO or device in its place would block the open for ever.
        if (core::checkProjectFile(jsonPath, &message)) {
            if (!readJsonObjectFile(jsonPath, &object, &openError, &parseError))
                message = openError.isEmpty() ? jsonPath + QStringLiteral(": invalid drilling JSON: ") + parseError
                                              : jsonPath + QStringLiteral(": ") + openError;
            else
                readConfigurationJson(object, QFileInfo(jsonPath).absolutePath(), &m_configuration, &message);
        }
        // The resolved path is tested, so a blank name is judged by its default. In project
        // "/data/pit", a name "/other/a.gpkg" is refused and remembered for designPathRefused().
        if (message.isEmpty() && !isInsideFolder(designGeoPackagePath(), m_projectFolder)) {
            m_refusedDesignName = m_configuration.designGeoPackage;
            designPathRefused(&message);
        }
        if (!message.isEmpty())
            noteSetupProblem(message);
    }
    // After a setup problem the designed holes are not read, and the first error stays the one
    // shown.
    if (m_loadResult.error.isEmpty()) {
        QString message;
        if (!reloadDesignedHoles(&message)) {
            m_loadResult.error = message;
            m_loadResult.addDiagnostic(message);
        }
    }
    // reloadDesignedHoles() recomputes only on success. When it failed or was skipped, m_holes
    // would still show the previous project.
    recompute();
    emit projectChanged();
}

bool Model::loadConfigurationJson(const QString& path, QString* error)
{
    QJsonObject object;
    QString openError;
    QString parseError;
    if (!readJsonObjectFile(path, &object, &openError, &parseError)) {
        setModelError(error, openError.isEmpty() ? QStringLiteral("Invalid drilling JSON: ") + parseError : openError);
        return false;
    }
    // Parsed into a local object, so an unreadable or invalid file leaves the model as it was.
    // Relative paths in it count from the JSON file's own folder.
    Configuration configuration;
    if (!readConfigurationJson(object, QFileInfo(path).absolutePath(), &configuration, error))
        return false;
    m_configuration = std::move(configuration);
    // The old holes belong to the old sources and cannot be kept; a new load has to supply them.
    m_loadResult = LoadResult();
    m_setupError.clear();
    m_refusedDesignName.clear();
    if (!reloadDesignedHoles(error)) {
        // The load result has just been emptied and the failed reload did not rebuild the merged
        // list, so it is done here.
        recompute();
        return false;
    }
    ++m_revision;
    emit changed();
    return true;
}

// Writes paths relative to the target's folder. The commit comes last, and an error before it
// cancels the write.
bool Model::saveConfigurationJson(const QString& path, QString* error) const
{
    if (!m_configuration.validate(error))
        return false;
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setModelError(error, file.errorString());
        return false;
    }
    const QJsonObject object = writeConfigurationJson(m_configuration, QFileInfo(path).absolutePath());
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A short write counts as a failure too, so truncated JSON is not committed.
    if (file.write(bytes) != bytes.size()) {
        setModelError(error, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (QFileInfo(path).isFile()) {
        const QString backup = path + QStringLiteral(".bak");
        // QFile::copy() does not overwrite, so an older backup must go first. The copy is taken
        // before commit(), while the path still has its previous content.
        QFile::remove(backup);
        QFile original(path);
        if (!original.copy(backup)) {
            setModelError(error, original.errorString());
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit()) {
        setModelError(error, file.errorString());
        return false;
    }
    if (error)
        error->clear();
    return true;
}

void Model::setConfiguration(Configuration configuration)
{
    // Compared before the move below, which replaces the old configuration. Only what a load
    // depends on counts: a new colour keeps the loaded holes, whereas a new terrain path or
    // elevation policy drops them.
    const bool dataChange = loadedSourcesJson(configuration) != loadedSourcesJson(m_configuration)
                            || configuration.elevationPolicy != m_configuration.elevationPolicy
                            || configuration.terrainPath != m_configuration.terrainPath;
    const QString oldDesignPath = designGeoPackagePath();
    m_configuration = std::move(configuration);
    if (dataChange)
        m_loadResult = LoadResult();
    // Resolved paths are compared, not names, so going from a blank name to "drill-design.gpkg"
    // does not read the file again.
    if (designGeoPackagePath() != oldDesignPath) {
        QString message;
        if (!reloadDesignedHoles(&message)) {
            qWarning() << "Drilling design GeoPackage:" << message;
            // An earlier error keeps its place; the new message is still recorded as a diagnostic.
            if (m_loadResult.error.isEmpty())
                m_loadResult.error = message;
            m_loadResult.addDiagnostic(message);
        }
    }
    recompute();
    ++m_revision;
    emit changed();
}

void Model::applyLoadResult(Configuration configuration, LoadResult result)
{
    // A failed load changes nothing: the holes and configuration in use stay, and no signal is
    // sent.
    if (!result.error.isEmpty()) {
        qWarning() << "Drilling load rejected:" << result.error;
        return;
    }
    QString message;
    if (configuration.validate(&message)) {
        // Configuration and result are taken over together because each log series names its
        // source and channel by index. With another configuration, those indices could point to
        // the wrong channel.
        m_configuration = std::move(configuration);
        m_loadResult = std::move(result);
        m_setupError.clear();
        recompute();
        ++m_revision;
    } else {
        // The previous holes and configuration stay, so the revision is not raised, but the signal
        // still lets views show the error.
        m_loadResult.error = message;
        m_loadResult.addDiagnostic(message);
    }
    emit changed();
}

// A relative name counts from the project folder, or from the current folder without a project:
// "plan.gpkg" in "/data/pit" gives "/data/pit/plan.gpkg".
QString Model::designGeoPackagePath() const
{
    QString name = m_configuration.designGeoPackage.trimmed();
    if (name.isEmpty())
        name = kDefaultDesignName;
    if (QDir::isAbsolutePath(name))
        return QFileInfo(name).absoluteFilePath();
    const QString folder = m_projectFolder.trimmed().isEmpty() ? QDir::currentPath() : m_projectFolder.trimmed();
    return QFileInfo(QDir(folder).filePath(name)).absoluteFilePath();
}

bool Model::setDesignGeoPackageName(const QString& name, QString* error)
{
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        setModelError(error, QStringLiteral("Design GeoPackage name cannot be empty."));
        return false;
    }
    if (!trimmed.endsWith(QStringLiteral(".gpkg"), Qt::CaseInsensitive))
        trimmed += QStringLiteral(".gpkg");
    // "plan" has become "plan.gpkg" by now. A name that differs only in case counts as the same
    // file and is not reloaded.
    if (trimmed.compare(m_configuration.designGeoPackage, Qt::CaseInsensitive) == 0) {
        if (error)
            error->clear();
        return true;
    }
    // The reload takes the name from the configuration, so the new one must be set before it is
    // known to work. These copies restore the state if it does not.
    const QString oldName = m_configuration.designGeoPackage;
    const QString oldRefused = m_refusedDesignName;
    const QList<DesignedHole> oldHoles = m_designedHoles;
    m_configuration.designGeoPackage = trimmed;
    m_refusedDesignName.clear();  // a name chosen here is the user's own
    if (!reloadDesignedHoles(error)) {
        m_configuration.designGeoPackage = oldName;
        m_refusedDesignName = oldRefused;
        m_designedHoles = oldHoles;
        recompute();
        return false;
    }
    ++m_revision;
    emit changed();
    return true;
}

bool Model::reloadDesignedHoles(QString* error)
{
    if (designPathRefused(error))
        return false;
    // Read into a local list, so a failed read keeps the present holes and preview.
    QList<DesignedHole> holes;
    if (!readDesignGeoPackage(designGeoPackagePath(), &holes, error))
        return false;
    m_designedHoles = std::move(holes);
    m_designPreview.reset();
    recompute();
    if (error)
        error->clear();
    return true;
}

// Hands over the complete list of designed holes, not just the edited one. A preview is not
// written.
bool Model::saveDesignedHoles(QString* error)
{
    if (designPathRefused(error))
        return false;
    return writeDesignGeoPackage(designGeoPackagePath(), m_designedHoles, error);
}

bool Model::addDesignedHole(DesignedHole hole, QString* error)
{
    // The trimmed form serves the checks only; the hole is stored with its ID as given.
    const QString id = hole.id.trimmed();
    if (id.isEmpty()) {
        setModelError(error, QStringLiteral("Designed hole ID cannot be empty."));
        return false;
    }
    // Stricter than for loaded holes, which may lack an RL or an end depth.
    const bool finite = std::isfinite(hole.east) && std::isfinite(hole.north) && std::isfinite(hole.rl)
                        && std::isfinite(hole.azimuth) && std::isfinite(hole.dip) && std::isfinite(hole.depth);
    if (!finite || hole.depth <= 0.0) {
        setModelError(error, QStringLiteral("Designed hole collar, orientation and depth must be finite."));
        return false;
    }
    // Searches the merged list, so a new ID must differ from loaded holes as well as planned ones.
    // Case and outer spaces are ignored: " dh01 " clashes with "DH01".
    for (const Hole& existing : std::as_const(m_holes)) {
        if (existing.id.trimmed().compare(id, Qt::CaseInsensitive) == 0) {
            setModelError(error, QStringLiteral("Hole ID '%1' already exists.").arg(hole.id));
            return false;
        }
    }
    m_designedHoles.append(std::move(hole));
    recompute();
    if (!saveDesignedHoles(error)) {
        // The new hole was appended, so removing the last entry undoes exactly this edit.
        m_designedHoles.removeLast();
        recompute();
        return false;
    }
    ++m_revision;
    emit changed();
    return true;
}

// The index counts within the designed holes, not within the merged list, where the loaded holes
// come first.
void Model::removeDesignedHole(int index)
{
    if (index < 0 || index >= m_designedHoles.size())
        return;
    const DesignedHole removed = m_designedHoles.takeAt(index);
    recompute();
    QString message;
    if (!saveDesignedHoles(&message)) {
        // Put back at its old index, so the indices callers hold remain valid. With no error
        // parameter, the failure goes to the log.
        m_designedHoles.insert(index, removed);
        recompute();
        qWarning() << "Drilling design GeoPackage:" << message;
        return;
    }
    ++m_revision;
    emit changed();
}

bool Model::replaceDesignedHoles(const QList<DesignedHole>& holes, QString* error)
{
    const QList<DesignedHole> previous = m_designedHoles;
    m_designPreview.reset();
    m_designedHoles = holes;
    recompute();
    if (!saveDesignedHoles(error)) {
        m_designedHoles = previous;
        recompute();
        // The old holes are back but the preview is gone for good, so what is displayed may have
        // changed even though the edit failed.
        emit designPreviewChanged();
        return false;
    }
    ++m_revision;
    emit changed();
    return true;
}

// The preview stands in for the designed holes in the merged list without touching them or the
// file, so the revision stays. An empty list is still a preview and hides all designed holes.
void Model::setDesignPreview(const QList<DesignedHole>& holes)
{
    m_designPreview = holes;
    recompute();
    emit designPreviewChanged();
}

void Model::clearDesignPreview()
{
    if (!m_designPreview)
        return;
    m_designPreview.reset();
    recompute();
    emit designPreviewChanged();
}

// Rebuilds the merged list from scratch, loaded holes first: with 3 loaded and 2 planned, the
// planned ones get indices 3 and 4. Loaded holes thus keep their index from the load result. Sends
// no signal; callers do that.
void Model::recompute()
{
    m_holes = m_loadResult.holes;
    const QList<DesignedHole>& planned = m_designPreview ? *m_designPreview : m_designedHoles;
    if (planned.isEmpty())
        return;
    m_holes.reserve(m_holes.size() + planned.size());
    for (const DesignedHole& designed : planned) {
        // Copies only the Hole part; whatever else a DesignedHole carries has to be read from the
        // designed list.
        Hole hole = static_cast<const Hole&>(designed);
        hole.designed = true;
        m_holes.append(std::move(hole));
    }
}

}  // namespace core::drilling
