#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QPalette;
class QVariant;

namespace mainwindow {

// Persisted names of the centre panels, in the default top-to-bottom order.
inline const QStringList kFixedShellPanelNames = {QStringLiteral("profile"), QStringLiteral("lineplot"),
                                                  QStringLiteral("linecontext"), QStringLiteral("section")};

// "Profile", "Section", "Line context map"; every other name is the line plot.
QString fixedShellPanelTitle(const QString& name);

// A stored panel order read leniently: parts trimmed and lower-cased, unknown and repeated ones
// dropped, missing ones appended in the default order. Always the four names once.
QStringList parsePanelOrder(const QString& stored);

// The even share of a splitter's height for the visible panels, at least 1.
int evenPanelShare(int splitterHeight, int handleWidth, int visibleCount);

// Sizes that lift one panel to min(even share, 300) pixels, taking the difference from the largest
// visible panels above that target. Empty when nothing needs to change.
std::optional<QList<int>> ensurePanelHeightSizes(const QList<int>& sizes, const QList<bool>& visible, int index,
                                                 int splitterHeight, int handleWidth);

// Splitter styling: handle colours, the style block between its markers, handle widths.
inline constexpr char kSplitterStyleBegin[] = "/*TESSARON_SPLITTER_STYLE_BEGIN*/";
inline constexpr char kSplitterStyleEnd[] = "/*TESSARON_SPLITTER_STYLE_END*/";
QString splitterHandleColour(const QPalette& palette);
QString splitterStyleBlock(const QPalette& palette);
// The sheet with its first marker block replaced by (or, without one, appended with) the block.
QString withSplitterStyleBlock(const QString& styleSheet, const QString& block);
// A "qirSplitHandleWidth" property value: absent, unreadable or below 1 gives 8.
int splitHandleWidth(const QVariant& property);

// The measurement the alignment check publishes on the section raster.
struct AlignmentMeasurement {
    bool profileWindow = false;   // pw
    bool profileVisible = false;  // pv
    bool sectionVisible = false;  // sv
    bool profileWindowVisible = false;  // wv
    double overlap = 0.0;         // NaN without both panels
    bool above = false;
    std::optional<bool> rectsValid;  // set when ok: both plot rectangles could be taken
    double dL = 0.0, dR = 0.0, dC = 0.0;
};
bool alignmentOk(const AlignmentMeasurement& m);
// The three report lines joined by line breaks.
QString alignmentReport(const AlignmentMeasurement& m);

// One start-up layout record.
struct LayoutStageSnapshot {
    QString stage;
    int count = 0;
    bool windowVisible = false;
    int windowWidth = 0, windowHeight = 0;
    bool leftCollapsed = false, rightCollapsed = false;
    std::optional<bool> centerVisible;
    int centerWidth = 0, centerHeight = 0;
    std::optional<bool> profileHostVisible, sectionHostVisible, linePlotHostVisible;
    bool profileWindow = false, linePlotWindow = false;
    struct View {
        bool valid = false;
        double left = 0, right = 0, top = 0, bottom = 0;
        int insetLeft = 0, insetRight = 0;
    };
    std::optional<View> view;  // when a section shows data
};
QString layoutStageFields(const LayoutStageSnapshot& s);
inline constexpr int kMaxLayoutStages = 24;

// "Tessaron v<version>", the project label (or the folder's name) and the folder, as present.
QString windowTitleText(const QString& version, const QString& projectLabel, const QString& projectFolder);

}  // namespace mainwindow
