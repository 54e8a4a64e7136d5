#pragma once

// What the import dialog needs of a Geosoft database: an inspection, the first rows of one line
// and each line's end points. The dialog makes its readers through a factory, so tests can use a
// fake; the default reader needs the Geosoft runtime.

#include "import/ImportRequest.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ui {

struct GeosoftPreviewOptions {
    int maxRows = 20;
    QString lineName;  // empty: the reader's choice
    bool firstLine = false;
    bool allLines = false;
    bool formattedText = false;  // false: row texts carry numbers with 17 significant digits
};

struct GeosoftDatabasePreview {
    QStringList lineNames;
    QString previewLine;
    QStringList warnings;
    QStringList fieldNames;  // "LINE" first, then the channels
    QList<QStringList> rows;
    bool truncated = false;
    QMap<QString, int> channelDecimals;
    QMap<QString, QList<double>> channelValues;
    QString eastingChannel;
    QString northingChannel;
    QString elevationChannel;
};

class GeosoftPreviewReader {
public:
    virtual ~GeosoftPreviewReader() = default;
    // Each returns false with a message on failure.
    virtual bool inspect(const QString& path, QString* error) = 0;
    virtual bool preview(const QString& path, const GeosoftPreviewOptions& options, GeosoftDatabasePreview* result,
                         QString* error) = 0;
    virtual QList<qirdata::LineEndpointHint> scanLineEndpoints(const QString& path, const QStringList& lineNames,
                                                               const QString& eastingChannel,
                                                               const QString& northingChannel, QString* error) = 0;
    // The session the import run can reuse; none without a runtime.
    virtual datareaders::DatasetReader* datasetReader() { return nullptr; }
};

using GeosoftPreviewReaderFactory = std::function<std::unique_ptr<GeosoftPreviewReader>()>;

// The reader of this platform: every call fails with the Geosoft runtime check's message.
std::unique_ptr<GeosoftPreviewReader> makeGeosoftPreviewReader();

// The preview fields to select for the Line, Easting, Northing and Elevation rows: "LINE" and the
// three channels, compared without case and returned as the preview spells them, or empty.
struct GeosoftSuggestedFields {
    QString line;
    QString easting;
    QString northing;
    QString elevation;
};
GeosoftSuggestedFields suggestGeosoftFields(const QStringList& fields, const QString& eastingChannel,
                                            const QString& northingChannel, const QString& elevationChannel);

}  // namespace ui
