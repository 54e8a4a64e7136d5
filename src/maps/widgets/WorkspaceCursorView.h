#pragma once

#include "views/CursorPayload.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

namespace ui {

// What a view tells the workspace cursor controller about itself so it can share the cursor.
struct WorkspaceCursorView {
    QPointer<QWidget> view;
    CursorSource kind = CursorSource::None;
    std::function<QList<QWidget*>()> widgets;
    std::function<QRectF(QWidget*)> plotRect;
    std::function<CursorPayload(QWidget*, const QPointF&)> payloadAt;
    std::function<void(bool)> setOverlayActive;  // may be empty
    std::function<bool()> suppressOverlay;       // may be empty
};

}  // namespace ui
