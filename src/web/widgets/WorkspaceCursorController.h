#pragma once

#include "maps/widgets/WorkspaceCursorView.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>

namespace ui {

// Watches the mouse over every registered view, turns a position into a cursor through the view,
// draws the shared line over the other views and emits the position.
class WorkspaceCursorController : public QObject {
    Q_OBJECT
public:
    struct Registration {
        WorkspaceCursorView view;
        std::function<void(CursorPayload&)> adjustPayload;  // may be empty
    };

    explicit WorkspaceCursorController(QObject* parent = nullptr);
    ~WorkspaceCursorController() override;

    // False (with a warning) for a view lacking its widgets, plot area or position callback.
    bool registerView(const WorkspaceCursorView& view, std::function<void(CursorPayload&)> adjustPayload = {});
    void clearCursor();
    // A position from outside the registered views.
    void publishCursor(const CursorPayload& payload);
    bool hasViewOfKind(CursorSource kind) const;

    QWidget* source() const { return m_source; }
    CursorSource sourceKind() const { return m_sourceKind; }
    const QList<Registration>& views() const { return m_views; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void sourceChanged();
    void pointerMoved(QWidget* source, QPoint globalPosition, CursorSource kind);
    void cursorMoved(const CursorPayload& payload);

private:
    const Registration* registrationOf(QWidget* widget) const;
    void updateOverlays(QWidget* sourceWidget, QPoint globalPosition);
    void hideOverlays(const Registration& registration);
    void viewDestroyed(QObject* view);
    bool hasKind(int kind) const;

    QList<Registration> m_views;
    QPointer<QWidget> m_source;
    CursorSource m_sourceKind = CursorSource::None;
};

}  // namespace ui
