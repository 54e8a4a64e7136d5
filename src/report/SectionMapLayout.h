#pragma once

#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

namespace ui {

// One visible item of a parsed layout, in page pixels.
struct SectionMapLayoutItem {
    QString type;
    QRect rect;           // relative to the page's top-left corner
    QString text;         // the item's "text", empty when absent
    bool stretch = false;
    QJsonObject item;     // the whole item object, for the members a panel reads itself
    QJsonObject options;  // empty for decoration items
};

// A checked layout: the page in pixels and its visible items in drawing order (ascending z,
// ties in file order).
struct SectionMapLayout {
    QSize pixelSize;  // invalid until parsed
    int dpi = 150;
    double horizontalScale = 0.0;  // 0: not scaled
    bool drawBounds = false;
    bool fitContents = false;  // the page is sized to its content
    int gridSizePixels = 0;    // contents page: margin around the content
    QList<SectionMapLayoutItem> items;
    QJsonObject reportData;

    // Sizes a contents page to its items plus the margin (at least the minimum side) and moves
    // the items into it. Does nothing for other pages. On failure nothing changes.
    bool fitPageToContents(QString* error = nullptr);

    // The page widened so that the plot area of its panels shows lineDistance metres at the
    // scale 1:horizontalScale; stretch items grow to the right by the same amount. An unscaled
    // page is only fitted to its contents. out is written on success only.
    bool applyHorizontalScale(double lineDistance, SectionMapLayout* out, QString* error = nullptr) const;
};

// The fixed left margin of every report plot's axis rectangle.
inline constexpr int kReportPlotLeftMargin = 70;

// The right margin of every report plot of the page: room for a right-hand axis when a profile
// shows Tau or an auxiliary panel uses its right axis, so that all plot areas line up.
int reportPlotRightMargin(const SectionMapLayout& layout);

// The layout schema compiled into the program, read and parsed on every call; empty (and a
// critical message logged) when the resource cannot be read.
QJsonObject embeddedLayoutSchema();

// Checks a layout document and converts it into pixels. The error (when given) is cleared on
// entry and holds the first fault's message on failure; out is written only on success.
bool parseSectionMapLayout(const QJsonObject& layout, SectionMapLayout* out, QString* error = nullptr);

// A page size in pixels against the schema's render limits.
bool layoutRenderPixelLimits(double width, double height, QString* error = nullptr);

// "profile", "section", "auxiliary" and "linecontextmap": the panels along the line.
bool isPlotPanelType(const QString& type);

// Any of the auxiliary item's channels is plotted against the right-hand axis.
bool auxiliaryUsesRightAxis(const QJsonObject& options);

}  // namespace ui
