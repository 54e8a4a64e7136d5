#pragma once

// What the plan map needs of a drilling model: its plan overlay, its notifications, the design
// preview it can drop and the panel it offers for the map's Overlays section.

#include "drilling/DrillingOverlay.h"

#include <QObject>

class QWidget;

namespace planmap {

class DrillingSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The holes in plan; empty while the model's plan-map display is off.
    virtual core::drilling::DrillingOverlay planOverlay() const = 0;
    virtual void clearDesignPreview() = 0;
    // The model's panel for the plan map, or null. A setupRequested() signal on it is forwarded.
    virtual QWidget* createPlanPanel(QWidget* parent) = 0;

signals:
    void changed();
    void designPreviewChanged();
    void projectChanged();
};

}  // namespace planmap
