#pragma once

// The built-in catalogue of EPSG coordinate reference systems and the texts that name a
// coordinate reference. A reference is kept as free text everywhere; a code is taken out of it
// only when one is needed.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct EpsgCatalogEntry {
    int code = 0;
    QString name;
    QString kind;  // "PROJECTED", "GEOGRAPHIC_2D", "GEOCENTRIC", ...
    QString area;  // the registry's name of the area of use

    QString codeText() const;  // "EPSG:<code>"
};

// The catalogue compiled into the program, in file order. Loaded once on first use and never
// changed afterwards, so entries may be held by address and read from any thread.
const QList<EpsgCatalogEntry>& epsgCatalog();

// Reads a catalogue file (the header line is skipped, malformed rows are skipped with a
// warning). The compiled-in catalogue is read through this; tests feed it their own files.
QList<EpsgCatalogEntry> loadEpsgCatalog(const QString& path);

// One CSV row split into trimmed fields; double quotes group commas, "" is one quote.
QStringList splitEpsgCatalogRow(const QString& row);

std::optional<EpsgCatalogEntry> findEpsgCatalogEntry(int code);

// "EPSG:<code> - <name> (<area>)", or "... [<kind>]" without an area; empty for a code below 1
// or an empty name.
QString formatEpsgEntryText(const EpsgCatalogEntry& entry);
QString epsgEntryDisplayText(const EpsgCatalogEntry& entry);

// "EPSG:<code>" for a code above 0, else empty.
QString formatEpsgCode(int code);

// The catalogue's display text of the code, else "EPSG:<code>"; empty for a code below 1.
QString describeEpsgCode(int code);

// Line breaks become spaces, then the text is simplified (trimmed, inner blanks collapsed).
QString normalizedCoordinateReferenceText(const QString& text);

// The user's recently chosen references, most recent first, cleaned of blanks and of entries
// that differ only in letter case. GUI thread only (settings store).
QStringList recentCoordinateReferences();

// Moves the normalised text to the front of the recent list (at most 12 entries are kept).
void rememberCoordinateReference(const QString& text);
