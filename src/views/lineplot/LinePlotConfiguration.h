#pragma once

#include <QColor>
#include <QList>
#include <QString>

// Where a line plot field comes from; the source combo lists them in this order.
enum class LinePlotFieldSource : int { Core = 0, Aux = 1, Digitised = 2, Tau = 3 };

// One configured field of a line plot row.
struct LinePlotChannel {
    int source = int(LinePlotFieldSource::Aux);
    QString name;  // "core:easting" and the like for Core; else the offered name; empty: none yet
    QColor colour;
    bool rightAxis = false;

    friend bool operator==(const LinePlotChannel&, const LinePlotChannel&) = default;
};

struct LinePlotRow {
    QList<LinePlotChannel> channels;
    bool showLegend = false;

    friend bool operator==(const LinePlotRow&, const LinePlotRow&) = default;
};

inline constexpr int kLinePlotMaxRows = 8;

// The ten line colours, new fields taking them in order; a negative index counts as 0.
QColor linePlotPaletteColour(int index);
// "core", "aux", "digitised", "tau"; anything else is "aux".
QString linePlotFieldSourceKey(int source);
// "Core", "Aux", "Digitised", "Tau"; anything else is "Aux".
QString linePlotFieldSourceLabel(int source);

// The stored layout: compact JSON of the rows and the active row.
QString linePlotConfigurationJson(const QList<LinePlotRow>& rows, int activeRow);
// Reads a stored layout into *rows and *activeRow (clamped to the rows); at most eight rows.
// False, with both left unchanged, when the text is blank, not a JSON object or holds no row.
bool parseLinePlotConfiguration(const QString& text, QList<LinePlotRow>* rows, int* activeRow);
