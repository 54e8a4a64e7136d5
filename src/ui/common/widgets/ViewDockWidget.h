#pragma once

#include "ui/common/widgets/ViewTitleActions.h"

#include <QDockWidget>
#include <QPoint>
#include <QPointer>

class QMainWindow;

namespace ui {

class FloatingViewWindow;

// The dock of one large view of the main window. Docked it is a QDockWidget; floated, its view
// moves into a top-level window of its own ("<objectName>FloatingWindow") with a native title
// bar and a menu bar carrying the title menu, the panel buttons and a "Drag to dock" grip that
// docks the view again where it is dropped on the main window. Closing that window hides the view.
class ViewDockWidget : public QDockWidget {
    Q_OBJECT
public:
    ViewDockWidget(const QString& title, QMainWindow* mainWindow);
    ~ViewDockWidget() override;

    // Called once, after the main window built the docked title bar from the same actions.
    void setTitleActions(const ViewTitleActions& actions);
    void setViewWidget(QWidget* view);
    QWidget* viewWidget() const;

    // The floating window while it holds the view, else the dock itself.
    QWidget* hostWindow() const;
    bool isHostVisible() const;
    bool isHostMaximized() const;
    bool isHostActiveWindow() const;
    Qt::WindowStates hostWindowState() const;
    QRect hostGeometry() const;
    QRect hostFrameGeometry() const;
    void raiseHost();
    void setHostGeometry(const QRect& geometry);
    void setHostWindowState(Qt::WindowStates state);
    void showHostMaximized();
    void showHostNormal();

    // Floats or docks the view, keeping whether it is shown.
    void setViewFloating(bool floating);
    void setVisible(bool visible) override;
    // Puts the view where the floating state says it belongs.
    void syncFloatingHost();

    // Where a view dropped at a point of a main window of that size docks: the outer quarters
    // left and right, else the top quarter, else the bottom.
    static Qt::DockWidgetArea dropArea(const QSize& mainWindowSize, const QPoint& position);

signals:
    void floatingGeometryChanged(const QRect& normalGeometry, bool maximized);
    void floatingPaletteChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool hostHoldsView() const;
    void ensureFloatingHost();
    void moveViewToDock();
    void scheduleSync();
    void dockBack(bool atArea, Qt::DockWidgetArea area);
    void ensureUsableShare();
    void toggleFromAction(bool checked);
    bool otherViewVisible() const;

    QMainWindow* m_mainWindow = nullptr;
    QPointer<FloatingViewWindow> m_host;
    ViewTitleActions m_actions;
    QPointer<QToolButton> m_grip;
    QPoint m_pressPosition;
    bool m_syncing = false;
    bool m_syncScheduled = false;
};

}  // namespace ui
