#pragma once

#include <QString>
#include <QStringList>

// What the PROJ and GDAL data search looks at. Debian's own folders come last, after the
// variables and the folders near the program; nothing is ever looked up relative to the working
// folder.
struct RuntimeDataSearch {
    QString applicationDir;
    QString projLib;    // PROJ_LIB
    QString projData;   // PROJ_DATA
    QString gdalData;   // GDAL_DATA
    QString vcpkgRoot;  // VCPKG_ROOT
    QStringList systemProjDirs{QStringLiteral("/usr/share/proj")};
    QStringList systemGdalDirs{QStringLiteral("/usr/share/gdal")};

    // The program's folder and the process environment.
    static RuntimeDataSearch fromProcess();
};

struct RuntimeDataFolders {
    QString projFolder;  // empty when no candidate passed
    QString gdalFolder;
};

// The candidates in search order, trimmed and cleaned; empty and relative ones are left out.
QStringList projDataCandidates(const RuntimeDataSearch& search);
QStringList gdalDataCandidates(const RuntimeDataSearch& search);

// The first candidate of each list that passes its test.
RuntimeDataFolders findRuntimeDataFolders(const RuntimeDataSearch& search);

// Finds the PROJ and GDAL data folders and hands them to GDAL as the configuration options
// PROJ_LIB, PROJ_DATA and GDAL_DATA; the environment is left alone. Safe to call again.
void configureGdalRuntimeDataPaths();

// "proj.db" exists in the folder.
bool hasProjDatabase(const QString& folder);
// The folder exists and holds "epsg.wkt", "gdalvrt.xsd" or "coordinate_operation.csv".
bool hasGdalDataFiles(const QString& folder);

// The one data-path search behind a process-wide once flag: the first call runs it, concurrent
// first callers wait, later calls return at once. The export, flight-path and grid writers all
// rely on this single run.
void ensureGdalRuntimeDataPaths();
inline void ensureExportGdalDataPaths() { ensureGdalRuntimeDataPaths(); }
inline void configureFlightPathGdalDataPaths() { ensureGdalRuntimeDataPaths(); }

// A GDAL message as a user reads it: some drivers start it with their source location
// ("./ogr/ogrsf_frmts/dxf/ogrdxfdatasource.cpp, 379: "), which is dropped. Null gives empty.
QString gdalMessageText(const char* message);

// GDAL's last error message of the calling thread, untrimmed, or "Unknown GDAL error".
QString gdalLastErrorMessage();
// The same message trimmed, empty when GDAL has none. While a FirstGdalFailure lives on the thread
// and GDAL's last error is a failure, the first failure it kept instead.
QString lastGdalErrorMessage();

// Keeps, while it lives, the first failure GDAL reports on this thread: a write that fails on a full
// disk says so first ("_tiffWriteProc:No space left on device"), then fails on with texts that no
// longer carry the system's reason ("IO error writing tag data"). Messages are printed as before.
class FirstGdalFailure {
public:
    FirstGdalFailure();
    ~FirstGdalFailure();
    FirstGdalFailure(const FirstGdalFailure&) = delete;
    FirstGdalFailure& operator=(const FirstGdalFailure&) = delete;
    const QString& message() const { return m_first; }

    // Keeps `message` when it is the first failure.
    void note(const char* message);

private:
    FirstGdalFailure* m_outer = nullptr;
    QString m_first;
};
