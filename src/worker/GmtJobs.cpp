#include "worker/GmtJobs.h"

#include "worker/GridPayload.h"
#include "worker/XyzReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace worker {

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// What GMT printed since the last module call, warnings left out. Printing it would add lines to
// the one-line report on the error stream, and warnings would show after a successful job; and
// GMT_Error_Message keeps an earlier call's text, or none for some failures.
QByteArray gmtMessages;

int captureGmtPrint(FILE*, const char* message)
{
    if (message && !std::strstr(message, "[WARNING]"))
        gmtMessages += message;
    return 0;
}

QString oneLine(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines.join(QStringLiteral("; "));
}

QString number(double value)
{
    return QString::number(value, 'f', 10);
}

// Owns the session and the virtual files open in it; closes everything on every way out.
class GmtSession {
public:
    GmtSession() : api_(GMT_Create_Session("TessaronGmtWorker", 2, 3, captureGmtPrint)) {}
    ~GmtSession()
    {
        closeAll();
        if (api_)
            GMT_Destroy_Session(api_);
    }
    GmtSession(const GmtSession&) = delete;
    GmtSession& operator=(const GmtSession&) = delete;

    void* api() const { return api_; }

    // Opens a virtual file; the name (empty on failure) is closed with the session.
    QByteArray open(unsigned family, unsigned geometry, unsigned direction, void* data)
    {
        char name[GMT_VF_LEN] = {};
        if (GMT_Open_VirtualFile(api_, family, geometry, direction, data, name) != GMT_NOERROR)
            return {};
        open_.append(QByteArray(name));
        return open_.last();
    }
    void close(const QByteArray& name)
    {
        if (open_.removeOne(name))
            GMT_Close_VirtualFile(api_, name.constData());
    }
    void closeAll()
    {
        while (!open_.isEmpty())
            close(open_.last());
    }

private:
    void* api_;
    QList<QByteArray> open_;
};

// A path GMT reads as a local file in the current folder, whatever the name looks like: a leading
// "-" is not an option, "@" not a remote file, and grdmath does not take "ADD" for its operator.
QString localName(const QString& name)
{
    return QStringLiteral("./") + name;
}

}  // namespace

QString gmtErrorText(void* session)
{
    if (!session)
        return QStringLiteral("GMT session not available.");
    QString text = oneLine(QString::fromUtf8(gmtMessages));
    if (text.isEmpty()) {
        const char* message = GMT_Error_Message(session);
        text = message ? oneLine(QString::fromUtf8(message)) : QString();
    }
    return text.isEmpty() ? QStringLiteral("GMT operation failed.") : text;
}

bool callGmtModule(void* session, const QByteArray& module, const QStringList& arguments, QString* error)
{
    std::vector<QByteArray> bytes;
    bytes.reserve(std::size_t(arguments.size()));
    std::vector<const char*> argv;
    for (const QString& argument : arguments) {
        bytes.push_back(argument.toUtf8());
        argv.push_back(bytes.back().constData());
    }
    gmtMessages.clear();
    GMT_OPTION* options = GMT_Create_Options(session, int(argv.size()), argv.data());
    if (!options) {
        setError(error, gmtErrorText(session));
        return false;
    }
    const int status = GMT_Call_Module(session, module.constData(), GMT_MODULE_OPT, options);
    GMT_Destroy_Options(session, &options);
    if (status != GMT_NOERROR) {
        setError(error, gmtErrorText(session));
        return false;
    }
    return true;
}

int runXyzGridding(const WorkerOptions& options, const QString& gmtFolder, QString* error)
{
    // The samples go to GMT as a native binary table that its modules stream, as they stream a text
    // file: holding them in memory as well would more than double the job's footprint.
    const QString samplesPath = localName(gmtFolder + QStringLiteral("/samples.bin"));
    qint64 sampleCount = 0;
    {
        QFile samples(samplesPath);
        if (!samples.open(QIODevice::WriteOnly)) {
            setError(error, QStringLiteral("Failed to prepare the samples for GMT: %1").arg(samples.errorString()));
            return ExitGmtSetup;
        }
        bool writeFailed = false;
        QString readError;
        const bool read = XyzSampleParser::parseFile(
            options.xyzPath,
            [&](const double* xyz, std::size_t count) {
                const qint64 bytes = qint64(count * 3 * sizeof(double));
                if (samples.write(reinterpret_cast<const char*>(xyz), bytes) != bytes) {
                    writeFailed = true;
                    return false;
                }
                sampleCount += qint64(count);
                return true;
            },
            &readError);
        if (writeFailed || (read && !samples.flush())) {
            setError(error, QStringLiteral("Failed to prepare the samples for GMT: %1").arg(samples.errorString()));
            return ExitGmtSetup;
        }
        if (!read) {
            setError(error, readError);
            return ExitBadInput;
        }
    }
    if (sampleCount < 3) {
        setError(error, QStringLiteral("XYZ input must contain at least 3 valid samples."));
        return ExitBadInput;
    }

    {
        GmtSession session;
        void* api = session.api();
        if (!api) {
            setError(error, QStringLiteral("Failed to create GMT session."));
            return ExitGmtSetup;
        }
        const QByteArray gridOut = session.open(GMT_IS_GRID, GMT_IS_SURFACE, GMT_OUT, nullptr);
        if (gridOut.isEmpty()) {
            setError(error, gmtErrorText(api));
            return ExitGmtSetup;
        }

        QStringList input{QStringLiteral("-bi3d"), samplesPath};
        if (std::isfinite(options.prefilterBlock) && options.prefilterBlock > 0) {
            // The block means take the same way as the samples: a binary table the next module streams.
            const QString meansPath = localName(gmtFolder + QStringLiteral("/means.bin"));
            const QStringList arguments{
                QStringLiteral("-R%1/%2/%3/%4")
                    .arg(number(options.xMin), number(options.xMax), number(options.yMin), number(options.yMax)),
                QStringLiteral("-I%1").arg(number(options.prefilterBlock)),
                input.at(0), input.at(1), QStringLiteral("-bo3d"),
                // "->" is blockmean's table output; its "-G" is for grids (and crashes GMT 6.4 here).
                QStringLiteral("->") + meansPath};
            if (!callGmtModule(api, "blockmean", arguments, error))
                return ExitGmtModule;
            QFile::remove(samplesPath);
            if (QFileInfo(meansPath).size() < qint64(3 * sizeof(double))) {
                setError(error, QStringLiteral("GMT blockmean produced no valid output samples."));
                return ExitGmtModule;
            }
            input = QStringList{QStringLiteral("-bi3d"), meansPath};
        }

        const double cellY = options.effectiveCellY();
        QStringList arguments{
            QStringLiteral("-R%1/%2/%3/%4")
                .arg(number(options.xMin + options.cellX / 2), number(options.xMax - options.cellX / 2),
                     number(options.yMin + cellY / 2), number(options.yMax - cellY / 2)),
            QStringLiteral("-I%1/%2").arg(number(options.cellX), number(cellY)),
            QStringLiteral("-rg")};
        // The extra text holds whole options separated by white space ("-S250 -N4").
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        arguments += options.extra.split(blanks, Qt::SkipEmptyParts);
        arguments += input;
        arguments << QStringLiteral("-G%1").arg(QString::fromLatin1(gridOut));
        if (!callGmtModule(api, options.method.toLatin1(), arguments, error))
            return ExitGmtModule;

        auto* grid = static_cast<GMT_GRID*>(GMT_Read_VirtualFile(api, gridOut.constData()));
        if (!grid || !grid->header || !grid->data) {
            setError(error, gmtErrorText(api));
            return ExitGmtModule;
        }
        const GMT_GRID_HEADER* header = grid->header;
        if (header->n_columns == 0 || header->n_rows == 0 || header->n_columns > 0x7fffffffu
            || header->n_rows > 0x7fffffffu) {
            setError(error, QStringLiteral("GMT returned an invalid grid size."));
            return ExitGmtModule;
        }
        const int columns = int(header->n_columns);
        const int rows = int(header->n_rows);
        // Straight from GMT's rows (contiguous within a row, padded between rows): no second copy.
        return writeGridPayload(
            options.outPath, columns, rows,
            [&](int row) { return grid->data + GMT_Get_Index(api, grid->header, row, 0); }, error);
    }
}

int runGridOperation(const WorkerOptions& options, const QString& gmtFolder, QString* error)
{
    if (!QFileInfo(options.gridInput).isFile()) {
        setError(error, QStringLiteral("Grid input file does not exist: %1").arg(options.gridInput));
        return ExitBadInput;
    }
    GmtSession session;
    void* api = session.api();
    if (!api) {
        setError(error, QStringLiteral("Failed to create GMT session."));
        return ExitGmtSetup;
    }

    const QString input = localName(options.gridInput);
    const QString prefilled = localName(
        QStringLiteral("tessaron_prefilled_%1.nc").arg(QDateTime::currentMSecsSinceEpoch()));
    // grdfill can report success for an input it could not read; only a written grid counts.
    const auto fill = [&](const QString& mode, QString* fillError) {
        if (!callGmtModule(api, "grdfill", {input, mode, QStringLiteral("-G") + prefilled}, fillError))
            return false;
        if (QFileInfo(prefilled).isFile())
            return true;
        setError(fillError, gmtErrorText(api));
        return false;
    };
    QString splineError;
    QString nearestError;
    const bool spline = fill(QStringLiteral("-As"), &splineError);
    if (!spline && !fill(QStringLiteral("-An"), &nearestError)) {
        setError(error, QStringLiteral("grdfill failed (spline: %1; nearest: %2)").arg(splineError, nearestError));
        return ExitGmtModule;
    }
    // The spline leaves holes at edges it cannot reach, and grdfft crashes on a NaN: the nearest
    // neighbour fills what is left.
    QString filled = prefilled;
    if (spline) {
        const QString rest = localName(gmtFolder + QStringLiteral("/tessaron_prefilled_nearest.nc"));
        QString ignored;
        if (callGmtModule(api, "grdfill", {prefilled, QStringLiteral("-An"), QStringLiteral("-G") + rest}, &ignored)
            && QFileInfo(rest).isFile())
            filled = rest;
    }

    // The result is made in the private folder and moved into place only when complete.
    const QString staged = localName(gmtFolder + QLatin1Char('/') + options.gridOutput);
    const QString method = options.method.toLower();
    bool ok = false;
    QString moduleError;
    // "+a" removes the mean first: left in, a survey's regional level swamps the derivative
    // with the transform's edge effects.
    if (method == QLatin1String("grdfft-vertical-derivative")) {
        ok = callGmtModule(api, "grdfft", {filled, QStringLiteral("-N+a"), QStringLiteral("-D"), QStringLiteral("-G") + staged},
                           &moduleError);
    } else if (method == QLatin1String("grdfft-second-vertical-derivative")) {
        // GMT 6.4 refuses "-D -D": two first derivatives in a row.
        const QString first = localName(gmtFolder + QStringLiteral("/tessaron_first_derivative.nc"));
        ok = callGmtModule(api, "grdfft", {filled, QStringLiteral("-N+a"), QStringLiteral("-D"), QStringLiteral("-G") + first},
                           &moduleError)
             && callGmtModule(api, "grdfft", {first, QStringLiteral("-N+a"), QStringLiteral("-D"), QStringLiteral("-G") + staged},
                              &moduleError);
    } else if (method == QLatin1String("grdmath-edge-detect")
               || method == QLatin1String("grdmath-total-horizontal-gradient")) {
        ok = callGmtModule(api, "grdmath",
                           {filled, QStringLiteral("DDX"), QStringLiteral("SQR"), filled, QStringLiteral("DDY"),
                            QStringLiteral("SQR"), QStringLiteral("ADD"), QStringLiteral("SQRT"), QStringLiteral("="), staged},
                           &moduleError);
    } else if (method == QLatin1String("grdmath-curvature")) {
        ok = callGmtModule(api, "grdmath", {filled, QStringLiteral("CURV"), QStringLiteral("="), staged}, &moduleError);
    } else {
        setError(error, QStringLiteral("Unsupported grid operation method: %1").arg(options.method));
        return ExitGmtModule;
    }
    if (!ok) {
        setError(error, moduleError);
        return ExitGmtModule;
    }
    if (!QFileInfo(staged).isFile()) {
        setError(error, QStringLiteral("GMT did not produce an output grid."));
        return ExitGmtModule;
    }
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(options.gridOutput).constData()) != 0) {
        setError(error, QStringLiteral("Failed to move the output grid into the work folder: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return ExitGmtModule;
    }
    return ExitOk;
}

int runWorker(const WorkerOptions& options, const QStringList& arguments, QString* error)
{
    const int launch = checkWorkerLaunch(options, arguments, QDateTime::currentMSecsSinceEpoch(), error);
    if (launch != ExitOk)
        return launch;

    if (!QDir().mkpath(options.workDir) || !QDir::setCurrent(options.workDir)) {
        setError(error, QStringLiteral("Failed to create work directory: %1").arg(options.workDir));
        return ExitBadInput;
    }

    // GMT's user and temporary files stay private to this job; its share and data folders are the
    // ones libgmt was built with.
    QTemporaryDir gmtFolder(QStringLiteral(".tessaron-gmt-XXXXXX"));
    if (!gmtFolder.isValid()) {
        setError(error, QStringLiteral("Failed to create the GMT folder in the work directory: %1")
                            .arg(gmtFolder.errorString()));
        return ExitGmtSetup;
    }
    const QByteArray gmtPath = QFile::encodeName(QDir(gmtFolder.path()).absolutePath());
    qputenv("GMT_USERDIR", gmtPath);
    qputenv("GMT_TMPDIR", gmtPath);
    // GDAL, which GMT reads some grids with, would print its own errors on the error stream.
    qputenv("CPL_LOG", gmtPath + "/gdal.log");
    const QString folderName = QFileInfo(gmtFolder.path()).fileName();

    return options.gridMode() ? runGridOperation(options, folderName, error)
                              : runXyzGridding(options, folderName, error);
}

}  // namespace worker
