#pragma once

#include "heatmap/ColourTable.h"

#include <QColor>
#include <QList>
#include <QString>

// Colour math shared by every colour-mapped view. Values only: safe on any thread.

struct SectionColourScale {
    LutColourTable colours;
    double minimum = 0.0;
    double maximum = 0.0;
    bool valid = false;
};

// One palette component as a byte: on the 0-255 scale (scale255) or as a fraction of 1.
// NaN gives 0; everything else is clamped before rounding.
int lutComponentToByte(double component, bool scale255);

// The colour at fraction t (clamped to 0..1; NaN counts as 0), interpolated between the two
// nearest entries. An empty table gives the fallback when it is valid, else black.
QColor lutColourAt(const LutColourTable& table, double t, const QColor& fallback = QColor());

// The colour of a section cell below the depth of investigation: same hue and alpha, saturation
// times 0.4, lightness moved 60 % of the way to white.
QColor fadedSectionColour(const QColor& colour);

// The table re-spread so that equal numbers of the finite values fall on equal parts of it,
// for the same linear value-to-entry mapping over minimum..maximum.
LutColourTable equaliseLut(const LutColourTable& table, const QList<double>& values, double minimum,
                           double maximum);

namespace ui {
// The histogram-equalised colour table of a view: the table unchanged when it has fewer than two
// colours, no finite value falls in, or minimum..maximum is not an increasing finite range.
inline LutColourTable equalisedLutStops(const LutColourTable& colours, const QList<double>& values, double minimum,
                                        double maximum)
{
    return equaliseLut(colours, values, minimum, maximum);
}
}  // namespace ui

// The palette compressed into the lower (100 - percent) % of the table, the top percent fading
// smoothly to white.
LutColourTable fadeLutToWhite(const LutColourTable& table, double percent);

// Colours and value range of one CDI section: the user range when it is ordered, else the
// project range in global mode, else the data range. Equalisation applies outside global mode.
SectionColourScale buildSectionColourScale(const LutColourTable& colours, const QList<double>& values,
                                           double dataMin, double dataMax, double userMin, double userMax,
                                           bool global, bool equalise, double projectMin, double projectMax,
                                           QString* error = nullptr);

// Palette position (0..1, possibly above 1) of a channel among the selected channels first..last
// of an ascending list.
double normalizedPositionInSortedWindow(const QList<int>& sorted, int value, int first, int last);
