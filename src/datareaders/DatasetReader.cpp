#include "datareaders/DatasetReader.h"

#include "geosoft/GeosoftDiagnostics.h"
#include "geosoft/GeosoftRuntime.h"

namespace datareaders {

namespace {

// Logs the stage and runs the runtime check; false with the check's text when the runtime is
// not usable.
bool openGeosoftSession(const QString& stage, const QString& path, QString& error)
{
    logGeosoftDiagnostic(QStringLiteral("gdb_%1 path=%2").arg(stage, path));
    error.clear();
    if (prepareGeosoftRuntime(&error))
        return true;
    if (error.isEmpty())
        error = geosoftRuntimeUnavailableText();
    logGeosoftDiagnostic(QStringLiteral("gdb_%1_failed detail=%2").arg(stage, error));
    return false;
}

}  // namespace

// With a runtime the operations would go on through the GX API; this platform has none, so
// the check above always ends them.
DatasetDescription GeosoftGdbReader::inspect(const QString& path, QString& error)
{
    openGeosoftSession(QStringLiteral("inspect"), path, error);
    return {};
}

ChannelReadResult GeosoftGdbReader::readChannels(const ChannelReadRequest& request, QString& error)
{
    openGeosoftSession(QStringLiteral("read"), request.path, error);
    return {};
}

QList<qirdata::LineEndpointHint> GeosoftGdbReader::scanLineEndpoints(const QString& path, const QStringList&,
                                                                     const QString&, const QString&, QString& error)
{
    openGeosoftSession(QStringLiteral("endpoint_scan"), path, error);
    return {};
}

DatasetReaderFactory defaultDatasetReaderFactory()
{
    return [] { return std::make_unique<GeosoftGdbReader>(); };
}

std::unique_ptr<DatasetReader> makeDatasetReader(const DatasetReaderFactory& factory)
{
    if (factory) {
        if (std::unique_ptr<DatasetReader> reader = factory())
            return reader;
    }
    return std::make_unique<GeosoftGdbReader>();
}

}  // namespace datareaders
