#pragma once

// Digitising CSV files brought in line with the lines' plan geometry: each row's Station is
// recomputed from its East/North on its line and rewritten where it differs.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace mainwindow {

struct LineGeometry;
class LineGeometryIndex;

// The name without a trailing "-inter" plus digits (any case): "L1020-Inter3" gives "L1020".
QString stripInterSuffix(const QString& name);

struct DigitisingCsvColumns {
    int line = -1;  // optional
    int station = -1;
    int east = -1;
    int north = -1;
};

// Finds Line, Station, East(ing) and North(ing) by their normalised names (a later match wins);
// false, with *columns untouched, unless Station, East and North are all there.
bool mapDigitisingCsvHeader(const QStringList& fields, DigitisingCsvColumns* columns);

// Finds a row's line by path, exact key, exact name, then by normalised file, base and line names;
// a row without a line text goes by the CSV file's own name ("L1020-inter2.csv" is line L1020).
class DigitisingLineLookup {
public:
    // lineName gives the name of the dataset's line at a path (empty when there is none).
    DigitisingLineLookup(const LineGeometryIndex& index, const std::function<QString(const QString&)>& lineName);
    const LineGeometry* lookupRowLineGeometry(const QString& lineText, const QString& csvPath) const;

private:
    const LineGeometry* byName(const QStringList& candidates) const;

    const LineGeometryIndex& m_index;
    QHash<QString, const LineGeometry*> m_byPath;
    QHash<QString, const LineGeometry*> m_byName;
};

struct DigitisingUpdateCounts {
    qint64 filesUpdated = 0;
    qint64 stationsUpdated = 0;
    qint64 unchangedRows = 0;
    qint64 missingPosition = 0;
    qint64 unmatchedLine = 0;
    qint64 noStationMatch = 0;
};

enum class DigitisingFileOutcome { Unchanged, Changed, NoHeader, MissingColumns };

// A station within this many map units of its line is matched.
inline constexpr double kDigitisingStationTolerance = 750.0;

// Recomputes the Station fields of one file's bytes and counts its rows. Fields are split with
// quotes grouping; a rewritten row is joined with quotes where a field needs them. Every other
// line keeps its bytes, line ends included. *updated is set only when the outcome is Changed.
DigitisingFileOutcome updateDigitisingStations(const QByteArray& bytes, const QString& csvPath,
                                               const DigitisingLineLookup& lookup, DigitisingUpdateCounts& counts,
                                               QByteArray* updated);

// The text the command reports at the end of a run.
QString digitisingUpdateReport(const DigitisingUpdateCounts& counts, bool cancelled, const QStringList& issues);

}  // namespace mainwindow
