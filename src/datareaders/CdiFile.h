#pragma once

#include "core/LineLoadResult.h"
#include "core/Station.h"
#include "settings/SettingsGroups.h"

#include <QList>
#include <QString>

#include <optional>
#include <string_view>

namespace qirdata {

// One CDI file to read into one line.
struct CdiLineRequest {
    QString path;
    settings::CdiDataSettings columns;
    int decimation = 1;  // keep every Nth station; below 2 keeps all
    QString lineId;      // used when the file has no line column; may be empty
    QString lineName;    // display name; may be empty
};

// Reads a CDI table (one row per layer sample, columns by index) into stations. Every data row
// must hold the configured columns and as many fields as the first data row; a row that does
// not (ragged, or cut off) fails the read with its line number. The list is cleared first and
// again on failure; true when at least one station was produced. The error text is written
// only on failure.
bool parseCdiFile(const QString& path, const settings::CdiDataSettings& columns,
                  QList<core::Station>& stations, const QString& lineId, int decimation,
                  QString* error);

// The line of one CDI file with its geometry and section cells, or the parser's message.
LineLoadResult readCdiLine(const CdiLineRequest& request);

// On-demand load of one CDI line with the "cdi_data/" settings as they are now.
LineLoadResult loadLineFromCdi(const QString& path);

// Gives stations without a finite station value one: interpolated or stepped from finite
// neighbours, else the position along the line's longer map axis, else the index.
void fillMissingStationValues(QList<core::Station>& stations);

// A CDI field as a number: the whole field in std::from_chars' general form, or in
// QString::toDouble's (a leading "+", Latin-1 blanks around it). No value for other text.
std::optional<double> cdiTokenNumber(std::string_view token);

}  // namespace qirdata
