#pragma once

// A survey dataset read line by line and channel by channel (a Geosoft database). The import,
// its previews and the line direction scan reach a database only through this interface, so
// tests can stand a fake in for the Geosoft runtime.

#include "datareaders/LineEndpoints.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

namespace datareaders {

struct DatasetLine {
    QString name;
    qint64 sampleCount = 0;
};

struct DatasetChannel {
    QString name;      // array channels read "name[index]"
    int decimals = -1;  // display decimals; below 0 when the database gives none
};

struct DatasetDescription {
    QList<DatasetLine> lines;        // database order
    QList<DatasetChannel> channels;  // database order
    // Keys include "backend", "xyz.easting", "xyz.northing" and "xyz.elevation".
    QMap<QString, QString> metadata;
    QStringList notes;
};

struct ChannelReadRequest {
    QString path;
    QString line;
    QStringList channels;  // read in this order
    qint64 firstSample = 0;
    qint64 sampleCount = -1;  // -1 reads to the end of the line
    int stride = 1;           // 1 reads every sample
};

struct ChannelValues {
    QString name;
    QVector<double> values;  // one per sample read
    std::optional<double> nullValue;  // the channel's own dummy
};

struct ChannelReadResult {
    qint64 sampleCount = 0;
    QList<ChannelValues> channels;  // request order
};

// Every operation reports failure through a non-empty error text, which it sets; the caller
// gives up with that text.
class DatasetReader {
public:
    virtual ~DatasetReader() = default;

    virtual DatasetDescription inspect(const QString& path, QString& error) = 0;
    virtual ChannelReadResult readChannels(const ChannelReadRequest& request, QString& error) = 0;
    // One entry per line it could scan: the first and last samples whose easting and northing
    // are finite and not the channel's dummy. Empty channel names take the database's XYZ channels.
    virtual QList<qirdata::LineEndpointHint> scanLineEndpoints(const QString& path, const QStringList& lines,
                                                               const QString& eastingChannel,
                                                               const QString& northingChannel, QString& error) = 0;
};

// The Geosoft database reader. Each operation first runs the Geosoft runtime check and reports
// its text when the runtime cannot be used, which on this platform is always.
class GeosoftGdbReader : public DatasetReader {
public:
    GeosoftGdbReader() = default;

    DatasetDescription inspect(const QString& path, QString& error) override;
    ChannelReadResult readChannels(const ChannelReadRequest& request, QString& error) override;
    QList<qirdata::LineEndpointHint> scanLineEndpoints(const QString& path, const QStringList& lines,
                                                       const QString& eastingChannel, const QString& northingChannel,
                                                       QString& error) override;
};

// Where a reader is made: a parameter of the operations that open a database, so tests pass a
// fake. The default makes a new GeosoftGdbReader.
using DatasetReaderFactory = std::function<std::unique_ptr<DatasetReader>()>;
DatasetReaderFactory defaultDatasetReaderFactory();
// The factory's reader, or a GeosoftGdbReader when the factory is empty.
std::unique_ptr<DatasetReader> makeDatasetReader(const DatasetReaderFactory& factory);

}  // namespace datareaders
