/*
 * Keeps annotation points and the lines linking them in a GeoPackage, through two cooperating
 * classes. AnnotationStore reads the annotations layer into shared snapshots, indexed by line
 * number and cached per path, and answers queries from memory. AnnotationRuntime holds the update
 * connection, which open() must set up before an edit. An edit passes through quietly(), which
 * turns another program's lock into one error and a closed connection, then through runWrite(),
 * which commits the point change and the rebuilt links in one transaction. The store sees an edit
 * after a forced reload, and borrows the runtime's connection when both use the same file.
 */
#include "digitising/AnnotationStore.h"
#include "digitising/ProjectStores.h"
#include "gdalenv/GdalDataPaths.h"
#include "platform/SafeWrite.h"

#include "core/Paths.h"
#include "core/PerfLog.h"
#include "import/EpsgCode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace core {

namespace {

// The default level is info, so the transaction traces logged with qCDebug stay silent until this
// category is enabled by a logging rule.
Q_LOGGING_CATEGORY(lcAnnotations, "tessaron.annotations", QtInfoMsg)

QString mainWindowText(const char* text)
{
    // The lookup uses the "MainWindow" context, so a translation filed under another context is
    // not found and the English text comes back.
    return QCoreApplication::translate("MainWindow", text);
}

// Read this before any further GDAL call, since a later failure or CPLErrorReset() replaces the
// last error.
QString gdalErrorText()
{
    return gdalLastErrorMessage();
}

// Accepts a null target, so callers that do not want the text need no check of their own.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// GDAL opens the annotation file only as a local file: no virtual file systems or URLs.
bool isLocalPath(const QString& path)
{
    // For example "/vsimem/a.gpkg" and "/VSIZIP/a.zip" are refused by the prefix, and anything
    // containing "://" by the second test.
    const QString trimmed = path.trimmed();
    return !trimmed.startsWith(QLatin1String("/vsi"), Qt::CaseInsensitive) && !trimmed.contains(QLatin1String("://"));
}

// GDAL options set for this thread while a GeoPackage opens, then put back, so that later
// GeoPackages keep the defaults.
class ScopedConfigOptions {
public:
    // The keys are kept as bare pointers until destruction, so they must be string literals or
    // otherwise outlive this object.
    ScopedConfigOptions(std::initializer_list<std::pair<const char*, const char*>> options)
    {
        for (const auto& [key, value] : options) {
            const char* old = CPLGetThreadLocalConfigOption(key, nullptr);
            // The old value is copied because setting the option may free the string GDAL
            // returned. An empty optional records that the option was not set on this thread.
            m_saved.append({key, old ? std::optional<QByteArray>(QByteArray(old)) : std::nullopt});
            CPLSetThreadLocalConfigOption(key, value);
        }
    }
    ~ScopedConfigOptions()
    {
        // A null value removes the thread's setting, which lets the global option or GDAL's
        // default apply again. This has to run on the thread that built the object.
        for (const auto& [key, value] : m_saved)
            CPLSetThreadLocalConfigOption(key, value ? value->constData() : nullptr);
    }

private:
    // One entry per option, in the order given. A key listed twice would be put back to the value
    // set by its first entry, so each key belongs in the list once.
    QList<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

// Edits run on the GUI thread: another program's lock refuses them after a brief wait per
// statement instead of freezing the window until it goes.
constexpr const char* kWriteBusyTimeoutMs = "10";

// The write-ahead journal and the busy timeout of the annotation connection alone.
struct ScopedAnnotationConnectionOptions : ScopedConfigOptions {
    // Meant to live just around the open or create call: the journal mode and timeout are read
    // when the connection is made.
    ScopedAnnotationConnectionOptions()
        : ScopedConfigOptions({{"OGR_SQLITE_JOURNAL", "WAL"}, {"SQLITE_BUSY_TIMEOUT", kWriteBusyTimeoutMs}})
    {
    }
};

// GDAL leaves a created file's connection at its default busy timeout (5 s): set it on the
// connection itself whichever way it was opened.
void setWriteBusyTimeout(GDALDataset* dataset)
{
    const QByteArray pragma = QByteArray("PRAGMA busy_timeout = ") + kWriteBusyTimeoutMs;
    if (OGRLayer* result = dataset->ExecuteSQL(pragma.constData(), nullptr, nullptr))
        dataset->ReleaseResultSet(result);
}

// Another program (a GIS, ogrinfo) reads the GeoPackage header from the main file alone: what a
// commit put in the write-ahead log goes into the file at once.
void checkpoint(GDALDataset* dataset)
{
    // Flushing comes first so that changes GDAL still buffers reach SQLite before the log is
    // folded in. TRUNCATE then cuts the log file to zero length once its content is in the main
    // file.
    dataset->FlushCache();
    if (OGRLayer* result = dataset->ExecuteSQL("PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr))
        dataset->ReleaseResultSet(result);
}

// What GDAL reports while the annotation file is read or written, collected instead of printed.
// A file another program holds locked shows as "database is locked" or SQLITE_BUSY; GDAL would
// then read a write-ahead-logged file as immutable (without its log), which is no true copy.
bool isLockMessage(const QByteArray& text)
{
    return text.contains("database is locked") || text.contains("SQLITE_BUSY");
}

// Lives on the stack around GDAL calls. Handlers form a per-thread stack, so instances must end in
// reverse order on the thread that made them, and while one is nested inside another the inner one
// alone receives the messages.
class GdalMessages {
public:
    // GDAL keeps this object's address as the handler's user data until the pop, which is why
    // copying is disabled.
    GdalMessages() { CPLPushErrorHandlerEx(&GdalMessages::handle, this); }
    ~GdalMessages() { CPLPopErrorHandler(); }
    GdalMessages(const GdalMessages&) = delete;
    GdalMessages& operator=(const GdalMessages&) = delete;

    bool locked() const { return m_locked; }
    QString lastFailure() const { return m_lastFailure; }

private:
    // A static function because GDAL takes a plain C callback; the instance comes back through the
    // user data. GDAL records its last error before calling the handler, so CPLGetLastErrorMsg()
    // still works while messages are collected here.
    static void CPL_STDCALL handle(CPLErr type, CPLErrorNum, const char* message)
    {
        auto* self = static_cast<GdalMessages*>(CPLGetErrorHandlerUserData());
        const QByteArray text(message ? message : "");
        if (isLockMessage(text))
            self->m_locked = true;
        // The lock test above runs for every severity, since a lock may be reported as a mere
        // warning. The failure text is kept for CE_Failure and worse, and a later failure replaces
        // an earlier one.
        if (type >= CE_Failure)
            self->m_lastFailure = gdalMessageText(text.constData());
    }
    // Sticky: once a lock message was seen it stays set for the life of the object, even if later
    // calls succeed.
    bool m_locked = false;
    QString m_lastFailure;
};

// Why GDAL could not open a local file as a GeoPackage when it gave no reason itself.
QString geoPackageOpenCause(const QString& path)
{
    QString refused;
    // The file type is checked before opening, because opening a FIFO for reading could block.
    if (!checkRegularFile(path, &refused))
        return refused;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray head = file.read(16);
    if (head.isEmpty())
        return mainWindowText("the file is empty");
    // The SQLite signature is 15 characters plus a terminating NUL, hence the explicit length of
    // 16. A file shorter than 16 bytes fails this comparison too.
    if (head != QByteArray("SQLite format 3", 16))
        return mainWindowText("the file is not an SQLite database");
    return mainWindowText("the file holds no GeoPackage GDAL can read");
}

// One hook for the whole process, shared by all AnnotationRuntime instances and created on first
// use.
AnnotationRuntime::WriteHook& writeHook()
{
    static AnnotationRuntime::WriteHook hook;
    return hook;
}

// Asked after a feature write has gone through, so a refusal exercises the rollback of a change
// that was really made. With no hook installed every write is allowed.
bool hookAllows(qint64 fid)
{
    const AnnotationRuntime::WriteHook& hook = writeHook();
    if (!hook || hook(fid))
        return true;
    // Raised as a GDAL error so that the caller's gdalErrorText() finds a reason, just as after a
    // real failure.
    CPLError(CE_Failure, CPLE_AppDefined, "write refused by test hook");
    return false;
}

qint64 nowMicroseconds()
{
    // The clock is read in milliseconds, so the last three digits are 0 and two edits within one
    // millisecond get equal stamps. recentProperties() breaks that tie by FID.
    return QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000;
}

// A missing column, an unset field and a null field all give a null QString, so stores without
// some of the columns can still be read.
QString fieldText(OGRFeature* feature, const char* name)
{
    const int index = feature->GetFieldIndex(name);
    return index >= 0 && feature->IsFieldSetAndNotNull(index) ? QString::fromUtf8(feature->GetFieldAsString(index))
                                                              : QString();
}

// Keeps "no value" apart from a stored 0, which fieldInteger() below does not.
std::optional<double> fieldDouble(OGRFeature* feature, const char* name)
{
    const int index = feature->GetFieldIndex(name);
    if (index < 0 || !feature->IsFieldSetAndNotNull(index))
        return std::nullopt;
    return feature->GetFieldAsDouble(index);
}

// Gives 0 for a missing or null value. For link_order that means "no order" and for
// properties_updated "no time known", which replaceLinePoints() relies on.
qint64 fieldInteger(OGRFeature* feature, const char* name)
{
    const int index = feature->GetFieldIndex(name);
    return index >= 0 && feature->IsFieldSetAndNotNull(index) ? feature->GetFieldAsInteger64(index) : 0;
}

// The returned pointer belongs to the feature and dies with it.
const OGRPoint* pointOf(OGRFeature* feature)
{
    const OGRGeometry* geometry = feature->GetGeometryRef();
    // Flattening strips the Z and M flags, so a 3D point passes as well as a 2D one.
    if (!geometry || wkbFlatten(geometry->getGeometryType()) != wkbPoint)
        return nullptr;
    return geometry->toPoint();
}

// Numeric attributes are stored to one decimal, so 12.36 becomes 12.4, while an empty, NaN or
// infinite value becomes null. The point geometry does not pass through here and keeps its full
// precision.
void setDoubleOrNull(OGRFeature* feature, const char* name, std::optional<double> value)
{
    const int index = feature->GetFieldIndex(name);
    if (index < 0)
        return;
    if (value && std::isfinite(*value))
        feature->SetField(index, roundToTenth(*value));
    else
        feature->SetFieldNull(index);
}

// An empty text is stored as an empty string, not as null. The temporary UTF-8 buffer lives until
// SetField() has returned, and GDAL copies the text.
void setText(OGRFeature* feature, const char* name, const QString& text)
{
    const int index = feature->GetFieldIndex(name);
    if (index >= 0)
        feature->SetField(index, text.toUtf8().constData());
}

void setInteger(OGRFeature* feature, const char* name, qint64 value)
{
    const int index = feature->GetFieldIndex(name);
    // The cast selects GDAL's 64-bit overload, which the microsecond stamps need because they
    // exceed 32 bits.
    if (index >= 0)
        feature->SetField(index, static_cast<GIntBig>(value));
}

// Writes an explicit null, which differs from leaving the field unset: an unset field lets the
// database apply a column default on insert.
void setNull(OGRFeature* feature, const char* name)
{
    const int index = feature->GetFieldIndex(name);
    if (index >= 0)
        feature->SetFieldNull(index);
}

// The point geometry: z when finite, else a 2D point.
bool setPointGeometry(OGRFeature* feature, double x, double y, double z)
{
    // Without setZ() the point stays 2D, which readLinePoints() later reports as a NaN z.
    OGRPoint point(x, y);
    if (std::isfinite(z))
        point.setZ(z);
    return feature->SetGeometry(&point) == OGRERR_NONE;
}

// A width of 0 and a precision of -1 mean that ensureAnnotationField() leaves that property at
// GDAL's default.
struct AnnotationField {
    const char* name;
    OGRFieldType type;
    int width;
    int precision;
};

// Columns are matched by name and missing ones are added in this order, so a new entry reaches
// existing stores the next time they are opened for writing. The one decimal of the real columns
// agrees with the rounding in setDoubleOrNull().
constexpr AnnotationField kAnnotationFields[] = {
    {"label", OFTString, 128, -1},          {"kind", OFTString, 128, -1},
    {"desc", OFTString, 512, -1},           {"link_group", OFTString, 128, -1},
    {"link_order", OFTInteger, 0, -1},      {"properties_updated", OFTInteger64, 0, -1},
    {"line_no", OFTString, 128, -1},        {"station", OFTReal, 14, 1},
    {"rl", OFTReal, 14, 1},                 {"depth", OFTReal, 14, 1},
    {"dip", OFTReal, 12, 1},                {"depth_ext", OFTReal, 14, 1},
};

// Succeeds without touching anything when the column exists, so it can run at each open.
bool ensureAnnotationField(OGRLayer* layer, const char* name, OGRFieldType type, int width, int precision,
                           QString* error)
{
    // This refusal sets no message, so a caller that shows the text needs a fallback, as open()
    // has for the links layer.
    if (!layer || !name || !*name)
        return false;
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    if (!definition) {
        setError(error, mainWindowText("Unable to access annotation layer definition."));
        return false;
    }
    if (definition->GetFieldIndex(name) >= 0)
        return true;
    OGRFieldDefn field(name, type);
    if (width > 0)
        field.SetWidth(width);
    if (precision >= 0)
        field.SetPrecision(precision);
    // TRUE lets the driver adapt the definition to what it can store instead of refusing the
    // column.
    if (layer->CreateField(&field, TRUE) != OGRERR_NONE) {
        setError(error, mainWindowText("Failed to create field '%1': %2").arg(QString::fromLatin1(name), gdalErrorText()));
        return false;
    }
    return true;
}

// The features of one line: `line_no` trimmed equal to the trimmed key, point geometry only.
template<typename Visit>
void forEachLineFeature(OGRLayer* layer, const QString& lineKey, Visit visit)
{
    // A layer without the column cannot be filtered, so all its point features are visited.
    // Callers must have checked that the layer definition is not null.
    const bool hasLine = layer->GetLayerDefn()->GetFieldIndex("line_no") >= 0;
    const QString key = lineKey.trimmed();
    layer->ResetReading();
    // The visitor borrows the feature for one call. It should collect FIDs rather than delete
    // rows, because a change to the layer may disturb the running read. A read error ends the loop
    // just as the end of the layer does.
    while (OGRFeature* raw = layer->GetNextFeature()) {
        std::unique_ptr<OGRFeature, decltype(&OGRFeature::DestroyFeature)> feature(raw, &OGRFeature::DestroyFeature);
        // Both sides are trimmed, so " 1200" matches the key "1200 ". A blank key selects the
        // points whose line number is null or blank.
        if (hasLine && fieldText(raw, "line_no").trimmed() != key)
            continue;
        if (pointOf(raw))
            visit(raw);
    }
}

using FeaturePtr = std::unique_ptr<OGRFeature, decltype(&OGRFeature::DestroyFeature)>;
// Takes ownership and frees the feature through GDAL's own function, which keeps allocation and
// release in the same library. Null is accepted, so the caller tests the returned pointer.
FeaturePtr adopt(OGRFeature* feature) { return FeaturePtr(feature, &OGRFeature::DestroyFeature); }

// The feature an edit changes, fetched before its transaction starts.
FeaturePtr fetchFeature(OGRLayer* layer, qint64 fid, QString* error)
{
    FeaturePtr feature = adopt(layer->GetFeature(fid));
    if (!feature)
        setError(error, mainWindowText("Annotation FID %1 was not found.").arg(fid));
    return feature;
}

}  // namespace

// Halves go away from zero: 0.25 gives 2.5, rounds to 3 and returns 0.3, and -0.25 returns -0.3.
// NaN and infinities pass through unchanged.
double roundToTenth(double value)
{
    return std::isfinite(value) ? std::round(value * 10.0) / 10.0 : value;
}

// ----------------------------------------------------------------------------------------------
// AnnotationStore

AnnotationStore::AnnotationStore(QObject* parent) : QObject(parent) {}

// The list and its line index are replaced together, so the positions in the index fit the list.
// Readers dereference both pointers unchecked, so a default Contents has to hold empty containers,
// not null ones.
void AnnotationStore::install(Contents contents)
{
    m_contents = std::move(contents);
}

// Tries the contents on show, then the cache, then the file. True also covers a file that does not
// exist, which counts as an empty store. False means a blank path, a failed read, or a lock, and
// for a lock the points on show are kept.
bool AnnotationStore::loadFromGeoPackage(const QString& path, QString* error, bool forceReload,
                                         const AnnotationRuntime* openWriter)
{
    if (error)
        error->clear();
    if (path.trimmed().isEmpty()) {
        setError(error, tr("Annotation GeoPackage path is empty."));
        return false;
    }
    const QString absolute = QFileInfo(path.trimmed()).absoluteFilePath();
    if (m_loaded && !forceReload && samePath(absolute, m_path))
        return true;
    // Has to run before m_path changes, because clear(true) files the current contents in the
    // cache under the old path.
    if (!samePath(absolute, m_path)) {
        clear(true);
        m_path = absolute;
    }
    if (!forceReload) {
        const auto cached = m_cache.constFind(absolute);
        if (cached != m_cache.cend()) {
            install(*cached);
            m_loaded = true;
            emit changed();
            return true;
        }
    }
    // Holds on to what is displayed so that locked() can put it back. After a change of path this
    // is already the empty contents.
    const Contents shown = m_contents;
    m_locked = false;
    // Dropped before reading, so that a failed or locked read cannot be followed by a call that
    // serves the older copy from the cache.
    m_cache.remove(absolute);
    m_loaded = false;
    // The store is marked loaded although nothing was read, so a file created later is picked up
    // by a forced reload, not by a plain repeat of this call.
    if (!QFileInfo::exists(absolute)) {
        install(Contents{});
        m_loaded = true;
        emit changed();
        return true;
    }

    // Empties the store for good reasons other than a lock. Listeners are told just when points
    // were on show, which saves them a pointless refresh.
    const auto fail = [&](const QString& message) {
        const bool had = m_loaded || !m_contents.annotations->isEmpty() || !m_contents.lineIndex->isEmpty();
        m_loaded = false;
        install(Contents{});
        setError(error, message);
        if (had)
            emit changed();
        return false;
    };
    // The writer's own connection when it has this file open: opening the file a second time in
    // this process would drop the writer's SQLite locks (POSIX record locks belong to the process),
    // and another program closing the file could then take the write-ahead log away from it.
    OGRLayer* layer = nullptr;
    // While this read's own connection is open its SQLite side files are this program's, as a
    // writer's are: the packager copies the store through SQLite instead of refusing them.
    std::optional<digitising::HeldStore> held;
    // Declared after the held marker, so on every return the connection closes before the marker
    // is released.
    std::unique_ptr<GDALDataset> owner;
    // The layer is borrowed and owner stays empty, so nothing here closes the writer's connection.
    // GDAL datasets are not thread-safe, so this read must not overlap with the writer's use of it
    // on another thread.
    if (openWriter && openWriter->isOpen() && samePath(openWriter->path(), absolute))
        layer = static_cast<OGRLayer*>(openWriter->m_points);
    GDALAllRegister();
    static const char* const drivers[] = {"GPKG", nullptr};
    CPLErrorReset();
    // The views' copy waits only briefly for another program's lock, where GDAL would wait 5 s.
    const ScopedConfigOptions briefWait({{"SQLITE_BUSY_TIMEOUT", "50"}});
    GdalMessages messages;
    // Locked: what was shown stays, nothing is read, and the caller reads again later.
    const auto locked = [&] {
        owner.reset();
        install(shown);
        m_locked = true;
        setError(error, tr("Annotation GeoPackage is locked by another program: %1").arg(absolute));
        return false;
    };
    GDALDataset* dataset = nullptr;
    if (!layer) {
        if (!isLocalPath(absolute))
            return fail(tr("Failed to read annotation GeoPackage: %1").arg(tr("only local files can be opened")));
        if (QFileInfo(absolute).isFile()) {
            // Registered before the open, since opening a write-ahead-logged database may already
            // create its side files.
            held.emplace(absolute);
            dataset = GDALDataset::Open(absolute.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers);
        }
        owner.reset(dataset);
        // Tested before the null check and also after a successful open, since the copy GDAL then
        // offers may lack what is in the log.
        if (messages.locked())
            return locked();
        if (!dataset) {
            const QString cause = messages.lastFailure();
            return fail(tr("Failed to read annotation GeoPackage: %1")
                            .arg(cause.isEmpty() ? geoPackageOpenCause(absolute) : cause));
        }
        layer = dataset->GetLayerByName("annotations");
    }
    OGRFeatureDefn* definition = layer ? layer->GetLayerDefn() : nullptr;
    if (!definition)
        return fail(tr("Annotation GeoPackage has no readable annotations layer."));

    // Looked up once for the whole scan. A missing column gives -1, which the two helpers below
    // treat like a null value.
    const int iLine = definition->GetFieldIndex("line_no");
    const int iLabel = definition->GetFieldIndex("label");
    const int iKind = definition->GetFieldIndex("kind");
    const int iDesc = definition->GetFieldIndex("desc");
    const int iGroup = definition->GetFieldIndex("link_group");
    const int iOrder = definition->GetFieldIndex("link_order");
    const int iUpdated = definition->GetFieldIndex("properties_updated");
    const int iStation = definition->GetFieldIndex("station");
    const int iRl = definition->GetFieldIndex("rl");
    const auto text = [](OGRFeature* f, int i) {
        return i >= 0 && f->IsFieldSetAndNotNull(i) ? QString::fromUtf8(f->GetFieldAsString(i)) : QString();
    };
    const auto set = [](OGRFeature* f, int i) { return i >= 0 && f->IsFieldSetAndNotNull(i); };

    auto annotations = std::make_shared<QList<Annotation>>();
    auto index = std::make_shared<QHash<QString, QList<int>>>();
    // FALSE asks for the count only if it is cheap. A negative answer means unknown and reserves
    // nothing; the list grows as needed either way.
    annotations->reserve(qsizetype(layer->GetFeatureCount(FALSE) > 0 ? layer->GetFeatureCount(FALSE) : 0));
    // Clears earlier errors so that the check after the loop sees those of this scan alone.
    CPLErrorReset();
    layer->ResetReading();
    while (OGRFeature* raw = layer->GetNextFeature()) {
        FeaturePtr feature = adopt(raw);
        const OGRPoint* point = pointOf(raw);
        // Rows without a usable point are left out entirely, so a position in the list is not a
        // row number of the layer.
        if (!point || point->IsEmpty() || !std::isfinite(point->getX()) || !std::isfinite(point->getY()))
            continue;
        Annotation a;
        a.fid = raw->GetFID();
        // Trimmed here because the line index is keyed by it and pointsForLine() looks up a
        // trimmed number.
        a.lineNumber = text(raw, iLine).trimmed();
        a.label = text(raw, iLabel);
        a.kind = text(raw, iKind);
        a.description = text(raw, iDesc);
        a.linkGroup = text(raw, iGroup).trimmed();
        // A null order leaves the default of the Annotation type in place, and so do the other
        // guarded fields below.
        if (set(raw, iOrder))
            a.linkOrder = raw->GetFieldAsInteger(iOrder);
        if (set(raw, iUpdated))
            a.propertiesUpdated = raw->GetFieldAsInteger64(iUpdated);
        a.position = QPointF(point->getX(), point->getY());
        if (set(raw, iStation))
            a.station = raw->GetFieldAsDouble(iStation);
        if (set(raw, iRl))
            a.rl = raw->GetFieldAsDouble(iRl);
        (*index)[a.lineNumber].append(int(annotations->size()));
        // The index entry is the list size before this append, which is the position the
        // annotation now takes. Swapping the two steps would shift every entry by one.
        annotations->append(std::move(a));
    }
    // A lock met halfway through discards the partial lists and keeps what was shown.
    if (messages.locked())
        return locked();
    // GetNextFeature() returns null at the end and on failure alike; the last error tells the two
    // apart, so a cut-off read is not shown as complete.
    if (CPLGetLastErrorType() >= CE_Failure)
        return fail(tr("Failed to read annotation features: %1").arg(gdalMessageText(CPLGetLastErrorMsg())));
    // Closes this read's own connection before listeners hear of the change, so they can open the
    // file themselves. It does nothing when the layer was borrowed.
    owner.reset();
    install(Contents{std::move(annotations), std::move(index)});
    m_loaded = true;
    emit changed();
    return true;
}

// With keepInCache the current contents are saved under their path, provided they were fully
// loaded. Without it the copies of all paths are dropped. Emits changed() even if the store was
// already empty.
void AnnotationStore::clear(bool keepInCache)
{
    if (!keepInCache)
        m_cache.clear();
    else if (m_loaded)
        m_cache.insert(m_path, m_contents);
    m_path.clear();
    m_loaded = false;
    m_locked = false;
    install(Contents{});
    emit changed();
}

// Finds the line through the index instead of scanning the list. The copies come back in the order
// the layer was read, and an unknown line gives an empty list.
QList<AnnotationStore::Annotation> AnnotationStore::pointsForLine(const QString& lineNumber) const
{
    QList<Annotation> points;
    const auto found = m_contents.lineIndex->constFind(lineNumber.trimmed());
    if (found == m_contents.lineIndex->cend())
        return points;
    points.reserve(found->size());
    for (const int i : *found)
        points.append(m_contents.annotations->at(i));
    return points;
}

// Walks the annotations from newest to oldest and keeps the first of each label, kind and
// description. With maxCount 2 and stamps 30 for A, 20 for A again and 10 for B, it returns the A
// of 30 and the B of 10.
QList<AnnotationStore::Annotation> AnnotationStore::recentProperties(int maxCount) const
{
    QList<Annotation> taken;
    if (maxCount <= 0)
        return taken;
    const QList<Annotation>& all = *m_contents.annotations;
    // Positions are sorted rather than annotations, so the shared list stays untouched and whole
    // records are not moved about.
    QList<int> order(all.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&all](int a, int b) {
        if (all[a].propertiesUpdated != all[b].propertiesUpdated)
            return all[a].propertiesUpdated > all[b].propertiesUpdated;
        // The higher FID wins on equal stamps. FIDs are unique, which gives a fixed order even
        // though std::sort is not stable.
        return all[a].fid > all[b].fid;
    });
    for (const int i : std::as_const(order)) {
        const Annotation& a = all[i];
        const bool seen = std::any_of(taken.cbegin(), taken.cend(), [&a](const Annotation& t) {
            return t.label == a.label && t.kind == a.kind && t.description == a.description;
        });
        if (seen)
            continue;
        taken.append(a);
        if (taken.size() >= maxCount)
            break;
    }
    return taken;
}

// Builds the lines from the loaded points, not from the stored links layer, and returns them in
// order of group name. It tolerates repeated or missing orders, where rebuildLinks() refuses them.
QList<QList<QPointF>> AnnotationStore::linkPolylines() const
{
    // The pointers stay valid because this const method does not replace the list they point into.
    QMap<QString, QList<const Annotation*>> groups;
    for (const Annotation& a : *m_contents.annotations)
        if (!a.linkGroup.isEmpty())
            groups[a.linkGroup].append(&a);
    QList<QList<QPointF>> lines;
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        QList<const Annotation*>& members = it.value();
        if (members.size() < 2)
            continue;
        std::sort(members.begin(), members.end(), [](const Annotation* a, const Annotation* b) {
            if (a->linkOrder != b->linkOrder)
                return a->linkOrder < b->linkOrder;
            // Line numbers are compared as text, so "10" comes before "9". Together with the FID
            // this settles the order of points that share a link order.
            if (a->lineNumber != b->lineNumber)
                return a->lineNumber < b->lineNumber;
            return a->fid < b->fid;
        });
        QList<QPointF> line;
        line.reserve(members.size());
        for (const Annotation* a : std::as_const(members))
            line.append(a->position);
        lines.append(line);
    }
    return lines;
}

// ----------------------------------------------------------------------------------------------
// AnnotationRuntime

namespace {

// static_cast from void* makes no pointer adjustment, so a handle must have been stored as exactly
// this type.
GDALDataset* asDataset(void* handle) { return static_cast<GDALDataset*>(handle); }
OGRLayer* asLayer(void* handle) { return static_cast<OGRLayer*>(handle); }

}  // namespace

AnnotationRuntime::AnnotationRuntime() = default;

// Closes through forget(), which runs no checkpoint of its own; call close() first where that step
// and its timing log are wanted.
AnnotationRuntime::~AnnotationRuntime()
{
    forget();
}

void AnnotationRuntime::setWriteHookForTests(WriteHook hook)
{
    writeHook() = std::move(hook);
}

// open() stores the dataset well before the layers, so a connection still being set up does not
// count as open, yet forget() can close it.
bool AnnotationRuntime::isOpen() const
{
    return m_dataset && m_points;
}

// Can be called in any state, including when nothing is open. The layers belong to the dataset, so
// their pointers are dropped before it is closed.
void AnnotationRuntime::forget()
{
    m_points = nullptr;
    m_links = nullptr;
    // Messages from closing end here, so they neither get printed nor reach the collector of an
    // enclosing quietly().
    const GdalMessages quiet;
    if (m_dataset)
        GDALClose(GDALDataset::ToHandle(asDataset(m_dataset)));
    m_dataset = nullptr;
    // Released after the close, since SQLite's side files may be in use until then.
    m_held.reset();
    m_path.clear();
}

// Folds the log into the main file while the connection still exists, then closes it. Without a
// dataset it just resets the remaining state.
void AnnotationRuntime::close()
{
    if (!m_dataset) {
        forget();
        return;
    }
    // Folding the log back into the file, and GDAL finishing the file, are what a long session's
    // close costs.
    const PerfScope scope(QStringLiteral("annotations.close"), QFileInfo(m_path).fileName());
    {
        const GdalMessages quiet;
        checkpoint(asDataset(m_dataset));
    }
    forget();
}

// Opens or creates the file, then completes its schema. The coordinate reference matters just when
// the annotations layer has to be created; an existing layer keeps its own. A blank path is
// refused before the current connection is touched, while later failures leave nothing open.
bool AnnotationRuntime::open(const QString& path, const QString& coordinateReference, QString* error)
{
    return quietly(path, error, [&]() -> bool {
        if (error)
            error->clear();
        if (path.trimmed().isEmpty()) {
            setError(error, mainWindowText("Annotation GeoPackage path is empty."));
            return false;
        }
        const QString absolute = QFileInfo(path.trimmed()).absoluteFilePath();
        // A file that has gained another name meanwhile (`cp -al` of the project) is reopened
        // below on a copy of its own.
        if (isOpen() && samePath(absolute, m_path) && platform::hardLinkCount(absolute) <= 1)
            return true;
        forget();
        // The message is passed in finished, so GDAL's error text is read before forget() closes
        // the dataset and may replace it.
        const auto fail = [&](const QString& message) {
            setError(error, message);
            forget();
            return false;
        };
        if (!isLocalPath(path))
            return fail(mainWindowText("Failed to open GeoPackage: %1").arg(QStringLiteral("only local files can be opened")));
        // GDAL updates the file in place: a link would take the writes out of the project, a FIFO
        // would block them.
        if (const QString refusal = platform::notRegularFileText(absolute, platform::FollowLinks::No); !refusal.isEmpty())
            return fail(refusal);
        // A hard link out of the project (`cp -al`) would take the edits with it: the file and
        // SQLite's side files are made the project's own first (closed above, so nothing is lost).
        for (const char* side : {"", "-wal", "-journal"}) {
            QString unshared;
            if (!platform::unshareHardLinkedFile(absolute + QLatin1String(side), &unshared))
                return fail(mainWindowText("Failed to open GeoPackage: %1").arg(unshared));
        }

        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        if (!driver)
            return fail(mainWindowText("GDAL GPKG driver is unavailable."));
        const QByteArray native = absolute.toUtf8();
        GDALDataset* dataset = nullptr;
        {
            const ScopedAnnotationConnectionOptions options;
            // Without this an error left by an earlier call could be given as the reason for this
            // open.
            CPLErrorReset();
            if (QFileInfo::exists(absolute)) {
                if (QFileInfo(absolute).isFile()) {
                    static const char* const drivers[] = {"GPKG", nullptr};
                    dataset = GDALDataset::Open(native.constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers);
                    // Another format the GPKG driver does not claim: say what it is not.
                    if (!dataset && !isLockMessage(QByteArray(CPLGetLastErrorMsg()))
                        && GDALIdentifyDriverEx(native.constData(), GDAL_OF_VECTOR, nullptr, nullptr))
                        return fail(mainWindowText("File is not a GeoPackage dataset."));
                } else {
                    // Reported through GDAL's error state so that the common failure branch below
                    // picks it up as the reason.
                    CPLError(CE_Failure, CPLE_OpenFailed, "not a regular file");
                }
                // GDAL says nothing for a file no driver it was given recognises.
                const QString reason = lastGdalErrorMessage();
                if (!dataset)
                    return fail(mainWindowText("Failed to open GeoPackage: %1")
                                    .arg(reason.isEmpty() ? geoPackageOpenCause(absolute) : reason));
                if (QString::fromUtf8(dataset->GetDriverName()).compare(QLatin1String("GPKG"), Qt::CaseInsensitive) != 0) {
                    GDALClose(GDALDataset::ToHandle(dataset));
                    return fail(mainWindowText("File is not a GeoPackage dataset."));
                }
            } else {
                dataset = driver->Create(native.constData(), 0, 0, 0, GDT_Unknown, nullptr);
                if (!dataset)
                    return fail(mainWindowText("Failed to create GeoPackage: %1").arg(gdalErrorText()));
            }
        }
        // Stored at once, so that each later fail() closes the dataset through forget().
        m_dataset = dataset;
        m_held = std::make_unique<digitising::HeldStore>(absolute);
        setWriteBusyTimeout(dataset);

        OGRLayer* points = dataset->GetLayerByName("annotations");
        if (!points) {
            // A layer cannot be created without a known EPSG code, so a new store needs a valid
            // project reference.
            const std::optional<int> code = qirdata::parseEpsgCode(coordinateReference);
            if (!code)
                return fail(mainWindowText("Project coordinate reference is not set to a valid EPSG code."));
            OGRSpatialReference reference;
            // Fixes the order as x then y, that is easting or longitude first, even for systems
            // whose EPSG definition names the northing or latitude first. setPointGeometry()
            // writes its coordinates that way.
            reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if (reference.importFromEPSG(*code) != OGRERR_NONE)
                return fail(mainWindowText("Failed to create spatial reference EPSG:%1").arg(*code));
            const char* options[] = {"FID=fid", "GEOMETRY_NAME=geom", nullptr};
            points = dataset->CreateLayer("annotations", &reference, wkbPoint25D, const_cast<char**>(options));
            if (!points)
                return fail(mainWindowText("Failed to create annotations layer: %1").arg(gdalErrorText()));
        }
        for (const AnnotationField& field : kAnnotationFields) {
            QString fieldError;
            if (!ensureAnnotationField(points, field.name, field.type, field.width, field.precision, &fieldError))
                return fail(fieldError);
        }

        OGRLayer* links = dataset->GetLayerByName("annotation_links");
        // An existing links layer is checked, not altered. Flattening accepts line strings with Z
        // as well.
        if (links) {
            OGRFeatureDefn* definition = links->GetLayerDefn();
            if (wkbFlatten(links->GetGeomType()) != wkbLineString || !definition
                || definition->GetFieldIndex("link_group") < 0)
                return fail(mainWindowText("The annotation links layer has an incompatible schema."));
        } else {
            links = dataset->CreateLayer("annotation_links", points->GetSpatialRef(), wkbLineString, nullptr);
            if (!links)
                return fail(mainWindowText("Failed to create annotation links layer: %1").arg(gdalErrorText()));
            QString fieldError;
            if (!ensureAnnotationField(links, "link_group", OFTString, 128, -1, &fieldError))
                return fail(fieldError.isEmpty()
                                ? mainWindowText("Failed to create annotation links layer: %1").arg(gdalErrorText())
                                : fieldError);
        }
        // Set last, so isOpen() turns true when both layers and all columns are in place.
        m_points = points;
        m_links = links;
        m_path = absolute;
        // Puts a newly created schema into the main file, where other programs look for it.
        checkpoint(dataset);
        return true;
    });
}

// Runs the work while collecting GDAL's messages. A lock message matters just when the work
// failed: if a commit succeeded and the checkpoint after it met a lock, the edit still counts as
// done.
bool AnnotationRuntime::quietly(const QString& path, QString* error, const std::function<bool()>& work)
{
    // Worked out before the work runs, because the edit methods pass m_path itself by reference
    // and forget() clears it. The error text below still needs the name.
    const QString absolute = QFileInfo(path.trimmed()).absoluteFilePath();
    m_locked = false;
    const GdalMessages messages;
    const bool done = work();
    if (done || !messages.locked())
        return done;
    // A half-done edit leaves GDAL's per-layer state behind: the next edit opens afresh.
    forget();
    // Set after the connection is gone: until open() is called again, further edits stop in
    // ready(), and the next call through here resets this flag.
    m_locked = true;
    setError(error, QCoreApplication::translate("core::AnnotationStore",
                                                "Annotation GeoPackage is locked by another program: %1")
                        .arg(absolute));
    return false;
}

// Clears the error first, so after a successful edit the caller does not see the text of an
// earlier one.
bool AnnotationRuntime::ready(QString* error) const
{
    if (error)
        error->clear();
    if (isOpen())
        return true;
    setError(error, mainWindowText("Annotation layer is not open."));
    return false;
}

// Both messages carry a %1 that receives GDAL's reason. The caller must have passed ready(), as
// the dataset is used unchecked. The write callback reports its failure through its argument and
// leaves the rollback to this method.
bool AnnotationRuntime::runWrite(const QString& startMessage, const QString& commitMessage, QString* error,
                                 const std::function<bool(QString*)>& write)
{
    GDALDataset* dataset = asDataset(m_dataset);
    CPLErrorReset();
    // FALSE asks for a real database transaction and refuses an emulated one.
    if (dataset->StartTransaction(FALSE) != OGRERR_NONE) {
        setError(error, startMessage.arg(gdalErrorText()));
        return false;
    }
    QString failure;
    // The links are rebuilt inside the same transaction, so points and links change together. An
    // edit that would leave a link group invalid is undone as a whole.
    if (!write(&failure) || !rebuildLinks(&failure)) {
        dataset->RollbackTransaction();
        setError(error, failure);
        return false;
    }
    if (dataset->CommitTransaction() != OGRERR_NONE) {
        // The reason is read before the rollback, which might overwrite GDAL's last error.
        setError(error, commitMessage.arg(gdalErrorText()));
        dataset->RollbackTransaction();
        return false;
    }
    checkpoint(dataset);
    return true;
}

// Needs finite x, y and rl, but the station may be missing. If no z is given, rl serves as the
// height of the geometry.
bool AnnotationRuntime::createPoint(const NewAnnotationPoint& point, QString* error, qint64* newFid)
{
    return quietly(m_path, error, [&]() -> bool {
        if (!ready(error))
            return false;
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.rl)) {
            setError(error, mainWindowText("Annotation point is missing finite map coordinates."));
            return false;
        }
        OGRLayer* layer = asLayer(m_points);
        qCDebug(lcAnnotations).noquote() << "[AnnotationStore] Starting transaction: create point";
        const bool ok = runWrite(
            mainWindowText("Failed to start annotation transaction: %1"),
            mainWindowText("Failed to commit annotation transaction: %1"), error, [&](QString* failure) {
                OGRFeatureDefn* definition = layer->GetLayerDefn();
                if (!definition) {
                    *failure = mainWindowText("Failed to read annotation schema.");
                    return false;
                }
                FeaturePtr feature = adopt(OGRFeature::CreateFeature(definition));
                if (!feature) {
                    *failure = mainWindowText("Failed to allocate annotation feature.");
                    return false;
                }
                if (!setPointGeometry(feature.get(), point.x, point.y, point.z ? *point.z : point.rl)) {
                    *failure = mainWindowText("Failed to set annotation geometry: %1").arg(gdalErrorText());
                    return false;
                }
                setText(feature.get(), "label", point.label);
                setText(feature.get(), "kind", point.kind);
                setText(feature.get(), "desc", point.description);
                setText(feature.get(), "link_group", point.linkGroup);
                setInteger(feature.get(), "link_order", point.linkOrder);
                setInteger(feature.get(), "properties_updated", nowMicroseconds());
                setText(feature.get(), "line_no", point.lineKey);
                // Skipped for a missing station, which leaves the field unset instead of writing
                // an explicit null.
                if (std::isfinite(point.station))
                    setDoubleOrNull(feature.get(), "station", point.station);
                setDoubleOrNull(feature.get(), "rl", point.rl);
                setDoubleOrNull(feature.get(), "depth", point.depth);
                setNull(feature.get(), "dip");
                setNull(feature.get(), "depth_ext");
                qCDebug(lcAnnotations).noquote() << "[AnnotationStore] Creating feature for line" << point.lineKey;
                // CreateFeature() stores the new FID in the feature, so the hook and the caller
                // can be given it.
                if (layer->CreateFeature(feature.get()) != OGRERR_NONE || !hookAllows(feature->GetFID())) {
                    *failure = mainWindowText("Failed to write annotation feature: %1").arg(gdalErrorText());
                    return false;
                }
                // Filled in before the links are rebuilt and the commit is made, so the number is
                // meaningful just when the method returns true.
                if (newFid)
                    *newFid = feature->GetFID();
                qCDebug(lcAnnotations).noquote() << "[AnnotationStore] Committing transaction";
                return true;
            });
        if (ok)
            qCDebug(lcAnnotations).noquote() << "[AnnotationStore] Transaction completed";
        return ok;
    });
}

// Rewrites geometry and position attributes, and SetFeature() puts the other fields back as
// fetched. The properties_updated stamp is left alone, so a move does not change the order in
// recentProperties(). An empty depth clears the stored one, and an empty z falls back to rl.
bool AnnotationRuntime::moveFeature(qint64 fid, double station, double rl, double x, double y,
                                    std::optional<double> depth, std::optional<double> z, QString* error)
{
    return quietly(m_path, error, [&]() -> bool {
        if (!ready(error))
            return false;
        if (!std::isfinite(station) || !std::isfinite(rl) || !std::isfinite(x) || !std::isfinite(y)) {
            setError(error, mainWindowText("Moved annotation has invalid coordinates."));
            return false;
        }
        OGRLayer* layer = asLayer(m_points);
        FeaturePtr feature = fetchFeature(layer, fid, error);
        if (!feature)
            return false;
        return runWrite(mainWindowText("Failed to start geometry update transaction: %1"),
                        mainWindowText("Failed to commit moved annotation transaction: %1"), error, [&](QString* failure) {
                            if (!setPointGeometry(feature.get(), x, y, z ? *z : rl)) {
                                *failure = mainWindowText("Failed to set moved annotation geometry: %1").arg(gdalErrorText());
                                return false;
                            }
                            setDoubleOrNull(feature.get(), "station", station);
                            setDoubleOrNull(feature.get(), "rl", rl);
                            setDoubleOrNull(feature.get(), "depth", depth);
                            if (layer->SetFeature(feature.get()) != OGRERR_NONE || !hookAllows(fid)) {
                                *failure = mainWindowText("Failed to update moved annotation FID %1: %2").arg(fid).arg(gdalErrorText());
                                return false;
                            }
                            return true;
                        });
    });
}

// Changes the texts and the link membership but not the position, and renews the stamp that
// recentProperties() sorts by. Giving a point an order already used in its group makes
// rebuildLinks() refuse the edit, and everything is rolled back.
bool AnnotationRuntime::updateProperties(qint64 fid, const QString& label, const QString& kind,
                                         const QString& description, const QString& linkGroup, int linkOrder,
                                         QString* error)
{
    return quietly(m_path, error, [&]() -> bool {
        if (!ready(error))
            return false;
        OGRLayer* layer = asLayer(m_points);
        FeaturePtr feature = fetchFeature(layer, fid, error);
        if (!feature)
            return false;
        return runWrite(mainWindowText("Failed to start update transaction: %1"),
                        mainWindowText("Failed to commit update transaction: %1"), error, [&](QString* failure) {
                            setText(feature.get(), "label", label);
                            setText(feature.get(), "kind", kind);
                            setText(feature.get(), "desc", description);
                            setText(feature.get(), "link_group", linkGroup);
                            setInteger(feature.get(), "link_order", linkOrder);
                            setInteger(feature.get(), "properties_updated", nowMicroseconds());
                            if (layer->SetFeature(feature.get()) != OGRERR_NONE || !hookAllows(fid)) {
                                *failure = mainWindowText("Failed to update annotation FID %1: %2").arg(fid).arg(gdalErrorText());
                                return false;
                            }
                            return true;
                        });
    });
}

// The links follow in the same transaction: when a group of two loses a point, its line
// disappears.
bool AnnotationRuntime::deleteFeature(qint64 fid, QString* error)
{
    return quietly(m_path, error, [&]() -> bool {
        if (!ready(error))
            return false;
        // A negative FID stands for an empty selection and is refused before a transaction starts.
        if (fid < 0) {
            setError(error, mainWindowText("No annotation is selected."));
            return false;
        }
        OGRLayer* layer = asLayer(m_points);
        qCDebug(lcAnnotations).noquote() << "[AnnotationStore] Starting transaction: delete FID" << fid;
        return runWrite(mainWindowText("Failed to start delete transaction: %1"),
                        mainWindowText("Failed to commit delete transaction: %1"), error, [&](QString* failure) {
                            if (layer->DeleteFeature(fid) != OGRERR_NONE || !hookAllows(fid)) {
                                *failure = mainWindowText("Failed to delete annotation FID %1: %2").arg(fid).arg(gdalErrorText());
                                return false;
                            }
                            return true;
                        });
    });
}

// An empty list can mean a line without points or a failed read; the error text, cleared at the
// start, tells which. Missing station, rl and z values come back as NaN, a missing depth as an
// empty optional.
QList<AnnotationPoint> AnnotationRuntime::readLinePoints(const QString& lineKey, QString* error)
{
    QList<AnnotationPoint> points;
    quietly(m_path, error, [&]() -> bool {
        if (!ready(error))
            return false;
        OGRLayer* layer = asLayer(m_points);
        if (!layer->GetLayerDefn()) {
            setError(error, mainWindowText("Failed to read annotation schema."));
            return false;
        }
        CPLErrorReset();
        forEachLineFeature(layer, lineKey, [&points](OGRFeature* feature) {
            const OGRPoint* point = pointOf(feature);
            AnnotationPoint p;
            p.fid = feature->GetFID();
            p.lineKey = fieldText(feature, "line_no");
            p.label = fieldText(feature, "label");
            p.kind = fieldText(feature, "kind");
            p.description = fieldText(feature, "desc");
            p.linkGroup = fieldText(feature, "link_group").trimmed();
            p.linkOrder = int(fieldInteger(feature, "link_order"));
            p.propertiesUpdated = fieldInteger(feature, "properties_updated");
            p.station = fieldDouble(feature, "station").value_or(std::numeric_limits<double>::quiet_NaN());
            p.rl = fieldDouble(feature, "rl").value_or(std::numeric_limits<double>::quiet_NaN());
            p.x = point->getX();
            p.y = point->getY();
            p.z = point->Is3D() ? point->getZ() : std::numeric_limits<double>::quiet_NaN();
            p.depth = fieldDouble(feature, "depth");
            points.append(p);
        });
        // The reader stops silently on a failure, so the points gathered by then are thrown away
        // instead of being returned as the full line.
        if (CPLGetLastErrorType() < CE_Failure)
            return true;
        points.clear();
        setError(error, mainWindowText("Failed to read annotation features: %1").arg(gdalErrorText()));
        return false;
    });
    return points;
}

// Deletes the line's points and inserts the given ones in one transaction, so a failure leaves the
// old points in place. The new rows get new FIDs, so those held by the caller no longer apply.
bool AnnotationRuntime::replaceLinePoints(const QString& lineKey, const QList<AnnotationPoint>& points, QString* error)
{
    return quietly(m_path, error, [&]() -> bool {
        if (!ready(error))
            return false;
        OGRLayer* layer = asLayer(m_points);
        OGRFeatureDefn* definition = layer->GetLayerDefn();
        if (!definition) {
            setError(error, mainWindowText("Failed to read annotation schema."));
            return false;
        }
        return runWrite(
            mainWindowText("Failed to start annotation replace transaction: %1"),
            mainWindowText("Failed to commit annotation replace transaction: %1"), error, [&](QString* failure) {
                QList<GIntBig> fids;
                // The FIDs are gathered first and deleted afterwards, so the layer is not changed
                // while it is being read.
                forEachLineFeature(layer, lineKey, [&fids](OGRFeature* feature) { fids.append(feature->GetFID()); });
                for (const GIntBig fid : std::as_const(fids))
                    if (layer->DeleteFeature(fid) != OGRERR_NONE || !hookAllows(fid)) {
                        *failure = mainWindowText("Failed to delete annotation FID %1 while replacing: %2")
                                       .arg(fid)
                                       .arg(gdalErrorText());
                        return false;
                    }
                for (const AnnotationPoint& p : points) {
                    // A point lacking one of these values is left out and does not fail the call.
                    if (!std::isfinite(p.station) || !std::isfinite(p.rl) || !std::isfinite(p.x) || !std::isfinite(p.y))
                        continue;
                    FeaturePtr feature = adopt(OGRFeature::CreateFeature(definition));
                    if (!feature) {
                        *failure = mainWindowText("Failed to allocate annotation feature.");
                        return false;
                    }
                    if (!setPointGeometry(feature.get(), p.x, p.y, std::isfinite(p.z) ? p.z : p.rl)) {
                        *failure = mainWindowText("Failed to set annotation geometry: %1").arg(gdalErrorText());
                        return false;
                    }
                    setText(feature.get(), "label", p.label);
                    setText(feature.get(), "kind", p.kind);
                    setText(feature.get(), "desc", p.description);
                    setText(feature.get(), "link_group", p.linkGroup);
                    setInteger(feature.get(), "link_order", p.linkOrder);
                    // The original stamp is carried over, so replacing a line does not make its
                    // points look newly edited. A value of 0 means no known time and leaves the
                    // field unset.
                    if (p.propertiesUpdated > 0)
                        setInteger(feature.get(), "properties_updated", p.propertiesUpdated);
                    // The key given to the method is written, not the one in the point, so all
                    // inserted points belong to this line.
                    setText(feature.get(), "line_no", lineKey);
                    setDoubleOrNull(feature.get(), "station", p.station);
                    setDoubleOrNull(feature.get(), "rl", p.rl);
                    setDoubleOrNull(feature.get(), "depth", p.depth);
                    setNull(feature.get(), "dip");
                    setNull(feature.get(), "depth_ext");
                    if (layer->CreateFeature(feature.get()) != OGRERR_NONE || !hookAllows(feature->GetFID())) {
                        *failure = mainWindowText("Failed to rewrite annotation feature: %1").arg(gdalErrorText());
                        return false;
                    }
                }
                return true;
            });
    });
}

// Reads every point, checks all link groups, empties the links layer and writes it anew. It
// changes both layers' read positions and must run inside runWrite()'s transaction, since a
// failure may leave the links half rebuilt until the rollback.
bool AnnotationRuntime::rebuildLinks(QString* error)
{
    OGRLayer* points = asLayer(m_points);
    OGRLayer* links = asLayer(m_links);
    const int iGroup = points->GetLayerDefn()->GetFieldIndex("link_group");
    const int iOrder = points->GetLayerDefn()->GetFieldIndex("link_order");
    std::map<QString, std::map<int, QPointF>> groups;  // ordered by name, then by link order
    points->ResetReading();
    CPLErrorReset();
    while (OGRFeature* raw = points->GetNextFeature()) {
        FeaturePtr feature = adopt(raw);
        // A null group reads as an empty string, so unlinked points are skipped by the next test.
        const QString group = iGroup >= 0 ? QString::fromUtf8(raw->GetFieldAsString(iGroup)).trimmed() : QString();
        if (group.isEmpty())
            continue;
        // A null order reads as 0, which is refused below for a point that belongs to a group.
        const int order = iOrder >= 0 ? raw->GetFieldAsInteger(iOrder) : 0;
        const OGRPoint* point = pointOf(raw);
        // Orders must be at least 1 and unique within the group, but gaps are fine: 1, 2 and 5
        // give a line of three vertices, while a second 2 fails the whole edit. A group with a
        // single member is checked too.
        std::map<int, QPointF>& members = groups[group];
        if (order < 1 || !point || point->IsEmpty() || !std::isfinite(point->getX()) || !std::isfinite(point->getY())
            || members.count(order)) {
            setError(error, mainWindowText("Link group '%1' requires valid points with unique positive orders.").arg(group));
            return false;
        }
        members.emplace(order, QPointF(point->getX(), point->getY()));
    }
    if (CPLGetLastErrorType() >= CE_Failure) {
        setError(error, mainWindowText("Failed to read annotation links: %1").arg(gdalErrorText()));
        return false;
    }
    links->ResetReading();
    CPLErrorReset();
    // Collected before the deletions for the same reason as in replaceLinePoints(): the running
    // read must not see its layer change.
    QList<GIntBig> old;
    while (OGRFeature* raw = links->GetNextFeature()) {
        old.append(raw->GetFID());
        OGRFeature::DestroyFeature(raw);
    }
    if (CPLGetLastErrorType() >= CE_Failure) {
        setError(error, mainWindowText("Failed to read annotation link layer: %1").arg(gdalErrorText()));
        return false;
    }
    for (const GIntBig fid : std::as_const(old))
        if (links->DeleteFeature(fid) != OGRERR_NONE) {
            setError(error, mainWindowText("Failed to update annotation links: %1").arg(gdalErrorText()));
            return false;
        }
    for (const auto& [group, members] : groups) {
        // A single point makes no line, so such a group is valid but gets no row in the links
        // layer.
        if (members.size() < 2)
            continue;
        OGRLineString line;
        // The map iterates by rising link order, so the vertices come out in sequence whatever
        // order the points were stored in. Heights are not carried over, and the line is 2D.
        for (const auto& [order, xy] : members)
            line.addPoint(xy.x(), xy.y());
        FeaturePtr feature = adopt(OGRFeature::CreateFeature(links->GetLayerDefn()));
        if (!feature || feature->SetGeometry(&line) != OGRERR_NONE) {
            setError(error, mainWindowText("Failed to construct annotation link: %1").arg(gdalErrorText()));
            return false;
        }
        setText(feature.get(), "link_group", group);
        if (links->CreateFeature(feature.get()) != OGRERR_NONE) {
            setError(error, mainWindowText("Failed to save annotation link: %1").arg(gdalErrorText()));
            return false;
        }
    }
    return true;
}

}  // namespace core
