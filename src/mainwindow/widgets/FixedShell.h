#pragma once

#include <QSet>

class QSplitter;
class QVBoxLayout;
class QWidget;

namespace mainwindow {

// The fixed shell's widgets: the four centre panels in their splitter, the side columns and the
// side sections that the views fill and the workspace's tool docks wrap.
struct FixedShell {
    QWidget* container = nullptr;
    QSplitter* outerSplitter = nullptr;
    QSplitter* centerSplitter = nullptr;
    QSplitter* leftControls = nullptr;
    QSplitter* rightControls = nullptr;
    QWidget* profilePanel = nullptr;
    QWidget* sectionPanel = nullptr;
    QWidget* linePlotPanel = nullptr;
    QWidget* lineContextPanel = nullptr;
    QVBoxLayout* leftSectionsLayout = nullptr;
    QWidget* profileTools = nullptr;
    QWidget* sectionTools = nullptr;
    QWidget* linePlotTools = nullptr;
    QWidget* lineContextTools = nullptr;
    QWidget* profileProperties = nullptr;
    QWidget* sectionProperties = nullptr;
    // Panels shown before: a panel shown for the first time gets an even share of the height.
    QSet<QWidget*> shownPanels;
};

}  // namespace mainwindow
