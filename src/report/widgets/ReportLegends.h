#pragma once

// The items that explain a page's plots: the colour bar and value histogram of a CDI section,
// and the legends of profile and auxiliary panels.

#include <QColor>
#include <QList>
#include <QString>

class QPainter;

namespace ui {

struct ReportPage;
struct SectionMapLayoutItem;

// One legend row: a line swatch, or a filled box when filledBox is set.
struct ReportLegendEntry {
    QString text;
    QColor colour;
    bool filledBox = false;
};

// count values from first to last, evenly spaced, both ends included.
QList<double> evenlySpacedValues(double first, double last, int count);
// Counts of the finite values per bin of minimum..maximum; values outside fall into the end bins.
QList<double> histogramBinCounts(const QList<double>& values, double minimum, double maximum, int binCount);
// "S/m" or "ohm m" for the section item's display data, inside "log10(...)" for log data.
QString sectionUnitsLabel(const SectionMapLayoutItem& section);

bool drawColourBarItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error);
bool drawHistogramItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error);
// Rows from 4 pixels below the top, each as high as its wrapped text; fails with failureText
// (given the item's id) when a row would end less than 3 pixels above the item's bottom.
bool drawLegendEntries(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item,
                       const QList<ReportLegendEntry>& entries, const QString& failureText, QString* error);
bool drawAuxiliaryLegendItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item,
                             QString* error);

}  // namespace ui
