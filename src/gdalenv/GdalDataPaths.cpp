/*
 * Finds the PROJ and GDAL data folders, hands them to GDAL, and turns GDAL's error state into
 * readable text. The search collects its inputs in a RuntimeDataSearch, expands them into ordered
 * candidate lists and takes the first folder that passes a content test;
 * ensureGdalRuntimeDataPaths() runs it once per process. On the error side, a FirstGdalFailure
 * object installs a GDAL error handler for its lifetime and registers itself in a thread-local
 * pointer, through which lastGdalErrorMessage() finds the first failure.
 */
#include "gdalenv/GdalDataPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cpl_conv.h>
#include <cpl_error.h>

#include <mutex>
#include <string_view>

namespace {

// vcpkg's Linux triplet, the counterpart of the Windows layout these candidates come from.
const QString kVcpkgTriplet = QStringLiteral("x64-linux");

// Builds the ordered list without looking at the disk. With the program in /opt/app/bin and
// package "proj" it yields, after any environment folders, /opt/app/bin/proj,
// /opt/app/bin/share/proj, /opt/app/share/proj, /opt/share/proj and then the vcpkg and system
// folders. Earlier entries win, so the order of the appends is the priority.
QStringList candidateList(const RuntimeDataSearch& s, const QString& envFirst, const QString& envSecond,
                          const QString& nearProgram, const QString& package, const QStringList& system)
{
    const QString app = s.applicationDir;
    const QString vcpkgShare = QStringLiteral("vcpkg_installed/%1/share/%2").arg(kVcpkgTriplet, package);
    QStringList raw;
    raw << envFirst << envSecond;
    if (!app.trimmed().isEmpty()) {
        raw << app + QLatin1Char('/') + nearProgram                           //
            << app + QStringLiteral("/share/") + package                      //
            << app + QStringLiteral("/../share/") + package                   //
            << app + QStringLiteral("/../../share/") + package                //
            << app + QStringLiteral("/../") + vcpkgShare                      //
            << app + QStringLiteral("/../../") + vcpkgShare                   //
            << app + QStringLiteral("/../../../") + vcpkgShare;
    }
    // An unset VCPKG_ROOT must not turn into a path below the working folder.
    if (!s.vcpkgRoot.trimmed().isEmpty())
        raw << s.vcpkgRoot.trimmed() + QStringLiteral("/installed/%1/share/%2").arg(kVcpkgTriplet, package);
    raw << system;

    QStringList out;
    for (const QString& candidate : std::as_const(raw)) {
        // This also covers unset variables, which arrive as empty strings. Relative paths are
        // dropped because they would depend on the working folder.
        const QString trimmed = candidate.trimmed();
        if (trimmed.isEmpty() || QDir::isRelativePath(trimmed))
            continue;
        out << QDir::cleanPath(trimmed);
    }
    return out;
}

QString firstPassing(const QStringList& candidates, bool (*test)(const QString&))
{
    for (const QString& candidate : candidates) {
        if (test(candidate))
            return candidate;
    }
    return QString();
}

}  // namespace

RuntimeDataSearch RuntimeDataSearch::fromProcess()
{
    RuntimeDataSearch s;
    // Qt knows this folder only once a QCoreApplication exists; before that it is empty and the
    // candidates near the program are left out.
    s.applicationDir = QCoreApplication::applicationDirPath();
    s.projLib = qEnvironmentVariable("PROJ_LIB");
    s.projData = qEnvironmentVariable("PROJ_DATA");
    s.gdalData = qEnvironmentVariable("GDAL_DATA");
    s.vcpkgRoot = qEnvironmentVariable("VCPKG_ROOT");
    return s;
}

QStringList projDataCandidates(const RuntimeDataSearch& s)
{
    return candidateList(s, s.projLib, s.projData, QStringLiteral("proj"), QStringLiteral("proj"),
                         s.systemProjDirs);
}

QStringList gdalDataCandidates(const RuntimeDataSearch& s)
{
    // GDAL has a single variable, so the second environment slot stays empty and is filtered out.
    return candidateList(s, s.gdalData, QString(), QStringLiteral("gdal-data"), QStringLiteral("gdal"),
                         s.systemGdalDirs);
}

RuntimeDataFolders findRuntimeDataFolders(const RuntimeDataSearch& search)
{
    // The two searches are independent: PROJ data may come from one place and GDAL data from
    // another, or only one may be found.
    return {firstPassing(projDataCandidates(search), &hasProjDatabase),
            firstPassing(gdalDataCandidates(search), &hasGdalDataFiles)};
}

void configureGdalRuntimeDataPaths()
{
    const RuntimeDataFolders found = findRuntimeDataFolders(RuntimeDataSearch::fromProcess());
    // When nothing was found the option is left untouched, so GDAL and PROJ fall back to their own
    // lookup instead of being given an empty folder.
    if (!found.projFolder.isEmpty()) {
        const QByteArray proj = QDir::toNativeSeparators(found.projFolder).toUtf8();
        // PROJ_LIB is the older name of the setting and PROJ_DATA the newer one; both get the same
        // folder so they cannot disagree.
        CPLSetConfigOption("PROJ_LIB", proj.constData());
        CPLSetConfigOption("PROJ_DATA", proj.constData());
    }
    if (!found.gdalFolder.isEmpty()) {
        const QByteArray gdal = QDir::toNativeSeparators(found.gdalFolder).toUtf8();
        CPLSetConfigOption("GDAL_DATA", gdal.constData());
    }
}

bool hasProjDatabase(const QString& folder)
{
    const QString trimmed = folder.trimmed();
    return !trimmed.isEmpty() && QFileInfo::exists(QDir(trimmed).filePath(QStringLiteral("proj.db")));
}

bool hasGdalDataFiles(const QString& folder)
{
    const QString trimmed = folder.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QDir dir(trimmed);
    if (!dir.exists())
        return false;
    for (const char* name : {"epsg.wkt", "gdalvrt.xsd", "coordinate_operation.csv"}) {
        if (QFileInfo::exists(dir.filePath(QString::fromLatin1(name))))
            return true;
    }
    return false;
}

void ensureGdalRuntimeDataPaths()
{
    static std::once_flag once;
    std::call_once(once, configureGdalRuntimeDataPaths);
}

QString gdalMessageText(const char* message)
{
    if (!message)
        return {};
    // "<path>.<c|cpp|h>, <digits>: " at the start, the path without spaces.
    const char* p = message;
    // For "ogrdxfdatasource.cpp, 379: Bad group" this stops at the comma, the digits are skipped
    // below, and "Bad group" is returned.
    while (*p && *p != ' ' && *p != ',')
        ++p;
    const std::string_view file(message, std::size_t(p - message));
    const bool sourceFile = file.size() > 2
                            && (file.ends_with(".cpp") || file.ends_with(".c") || file.ends_with(".h")
                                || file.ends_with(".hpp"));
    // The checks run left to right and stop at the first mismatch, so p[1] and p[2] are not read
    // beyond the terminating zero.
    if (sourceFile && p[0] == ',' && p[1] == ' ' && p[2] >= '0' && p[2] <= '9') {
        const char* q = p + 2;
        while (*q >= '0' && *q <= '9')
            ++q;
        // Without ": " after the digits, as in "a.c, 12 items", the message is not a source prefix
        // and is returned whole below.
        if (q[0] == ':' && q[1] == ' ')
            return QString::fromUtf8(q + 2);
    }
    return QString::fromUtf8(message);
}

QString gdalLastErrorMessage()
{
    const char* message = CPLGetLastErrorMsg();
    if (!message || !*message)
        return QStringLiteral("Unknown GDAL error");
    return gdalMessageText(message);
}

namespace {

// The innermost FirstGdalFailure alive on this thread. GDAL's stack of pushed handlers is per
// thread too, so the two match.
thread_local FirstGdalFailure* t_failures = nullptr;

// Warnings are not noted, only CE_Failure and above. A pushed handler replaces the default one, so
// the message is passed on explicitly to keep being printed.
void CPL_STDCALL noteGdalFailure(CPLErr kind, CPLErrorNum number, const char* message)
{
    if (kind >= CE_Failure)
        if (auto* failures = static_cast<FirstGdalFailure*>(CPLGetErrorHandlerUserData()))
            failures->note(message);
    CPLDefaultErrorHandler(kind, number, message);
}

}  // namespace

QString lastGdalErrorMessage()
{
    // The type check matters after CPLErrorReset() or a later warning: the kept failure would then
    // no longer describe GDAL's current state.
    if (t_failures && !t_failures->message().isEmpty() && CPLGetLastErrorType() >= CE_Failure)
        return t_failures->message();
    return gdalMessageText(CPLGetLastErrorMsg()).trimmed();
}

// Registers this object's address with GDAL and links to the enclosing instance. Instances must
// end on the thread that made them, in reverse order of creation, because the handler stack and
// the m_outer chain both unwind that way.
FirstGdalFailure::FirstGdalFailure() : m_outer(t_failures)
{
    t_failures = this;
    CPLPushErrorHandlerEx(&noteGdalFailure, this);
}

FirstGdalFailure::~FirstGdalFailure()
{
    CPLPopErrorHandler();
    t_failures = m_outer;
}

void FirstGdalFailure::note(const char* message)
{
    // Emptiness is the only "nothing kept yet" mark, so a failure with blank text leaves the place
    // open for the next one.
    if (m_first.isEmpty())
        m_first = gdalMessageText(message).trimmed();
}
