#pragma once

// Parsers that turn one source into a ParseResult. None throws: a failure is ok false with a
// user-facing errorText.

#include "datareaders/DatasetReader.h"
#include "quorrel/ParseResult.h"

#include <optional>

namespace core {
class ReadWatch;
}

namespace quorrel {

inline constexpr int kHeaderPreviewRows = 100;

ParseResult parseDelimitedFile(const QString& path, std::optional<QChar> delimiter, std::optional<bool> header,
                               int headerRow, bool headerOnly, int rowLimit);
ParseResult parseDelimitedText(const QString& text, QChar delimiter, bool header, int headerRow, bool headerOnly,
                               int rowLimit);
ParseResult parseWhitespaceText(const QString& text, bool header, int headerRow, bool headerOnly, int rowLimit);
// A .dat or .gdf with its .dfn beside it is decoded record by record; anything else is read as
// whitespace-separated text.
ParseResult parseGdfLikeFile(const QString& path, bool headerOnly, int rowLimit);
ParseResult parseVectorFile(const QString& path, bool listAllNodes, core::ReadWatch* watch = nullptr);
// `factory` makes the database reader (the Geosoft reader when empty).
ParseResult parseGeosoftPreview(const QString& path, bool formatChannels, bool loadAllLines,
                                const datareaders::DatasetReaderFactory& factory = {});

// Names trimmed and padded to columnCount; a blank name becomes "Column N".
QStringList normalizeHeaderNames(const QStringList& names, int columnCount);
// One list per column holding at least one finite number; NaN elsewhere.
void buildNumericColumnCache(ParseResult& result);
// Fewer cells read as numbers than hold a letter.
bool looksLikeHeaderRow(const QStringList& row);

// Blanks the cells, and their parsed values, that read within max(|v|, 1) * 1e-9 of the no-data
// value v; fills noDataText and noDataCounts. An empty or non-numeric text blanks nothing.
void blankNoDataValues(ParseResult& result, const QString& noDataText);

// The no-data cells blanked, then each numeric list's range noted: the rest of a load done on a
// worker, so the window reads a column's range without going over its rows.
void finishParseResult(ParseResult& result, const QString& noDataText);

bool isGdfLikeSuffix(const QString& suffix);
// Whether a comma, tab, semicolon or pipe turns up before 32 content lines without one.
bool fileLooksDelimited(const QString& path);
QChar detectTextDelimiter(const QString& text);
QString formatFileSize(qint64 bytes);

}  // namespace quorrel
