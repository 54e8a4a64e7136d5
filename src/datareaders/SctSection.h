#pragma once

#include "core/LineLoadResult.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QDir;

namespace qirdata {

// One "[Section Grid Specifications] Version 5.3" file: a vertical section whose values live in
// a Geosoft grid (GRD) positioned by baseline stations (STN).
struct SctSection {
    QString sctPath;      // absolute
    QString description;  // line 3, trimmed
    QString grdPath;      // resolved line 4
    QString stnPath;      // resolved line 9
    QString error;        // empty when every check passed
    qint32 firstDataRow = 2;     // STN rows and columns, 1-based
    qint32 stationColumn = 1;
    qint32 eastingColumn = 2;
    qint32 northingColumn = 3;
    qint32 elevationColumn = 4;
    qint32 colourStyle = 1;  // 1 to 3
    bool invertColour = false;
};

// Reads and checks the first ten lines; failures land in `error`. Never throws.
SctSection readSctSection(const QString& path);

// Every .sct file under the folder tree (no hidden files, folder links not followed), failed
// ones included, sorted by path ignoring case. `cancelled` is asked before each entry (folders
// included, so a deep tree without SCT files stops quickly too); once it answers true the scan
// stops and returns what it found so far.
QList<SctSection> scanSctSections(const QString& rootFolder, const std::function<bool()>& cancelled = {});

// One station per grid column, placed along the baseline, one layer per grid row and an "SCT"
// section product with the display properties. The section's own error passes through.
LineLoadResult buildSctLine(const SctSection& section);

// The line trimmed and split at runs of white space and commas.
QStringList splitSctFields(const QString& line);

// A GRD or STN reference made absolute against the SCT file's folder: quotes dropped,
// back-slashes read as separators, "." and ".." resolved.
QString resolveSctReference(const QDir& sctFolder, const QString& reference);

}  // namespace qirdata
