#pragma once

// What a source holds, shown before an import is configured: the columns and first rows of a
// delimited text file or of a Geosoft database.

#include "datareaders/DatasetReader.h"
#include "datareaders/DelimitedText.h"

#include <QChar>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace qirdata {

struct TextSourcePreview {
    QChar delimiter = QLatin1Char(',');
    bool hasHeader = false;
    QStringList labels;
    QList<QStringList> rows;
    bool truncated = false;
};

struct GeosoftPreviewOptions {
    int rowLimit = 20;  // below 1: no limit
    QString line;
    bool useFirstLine = false;
    bool allLines = false;
    bool useChannelDecimals = true;
};

struct GeosoftDatabasePreview {
    QStringList lines;
    QString selectedLine;
    QStringList notes;
    QStringList columns;  // "LINE", then the channels
    QList<QStringList> rows;
    bool truncated = false;
    QMap<QString, int> channelDecimals;
    QMap<QString, QList<double>> channelValues;  // NaN where missing
    QString eastingChannel;
    QString northingChannel;
    QString elevationChannel;
};

// Labels trimmed; a blank one becomes "Column N" of its position.
QStringList normalizeHeaderLabels(const QStringList& labels);

TextSourcePreview previewTextSource(const QString& path, const DelimitedTextOptions& options,
                                    QString* error = nullptr);

// Opens the database through a reader made by `factory` (a Geosoft reader when empty).
bool previewGeosoftDatabase(const QString& path, const GeosoftPreviewOptions& options,
                            GeosoftDatabasePreview* preview, QString* error = nullptr,
                            const datareaders::DatasetReaderFactory& factory = {});
// The same over a reader the caller keeps open.
bool previewGeosoftDatabaseWith(datareaders::DatasetReader& reader, const QString& path,
                                const GeosoftPreviewOptions& options, GeosoftDatabasePreview* preview,
                                QString* error = nullptr);

struct PreviewColumns {
    QString line;
    QString easting;
    QString northing;
    QString elevation;
};
// The preview's own spelling of "LINE" and the three coordinate names, matched without case;
// empty when a name is blank or not among the columns.
PreviewColumns resolvePreviewColumns(const QStringList& columns, const QString& easting, const QString& northing,
                                     const QString& elevation);

}  // namespace qirdata
