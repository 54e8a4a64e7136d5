#pragma once

#include <QObject>

class QWidget;

// Keeps the mouse wheel from changing spin boxes and combo boxes that the pointer merely passes
// over while the user scrolls a panel: a control takes the wheel only after the user activated it
// (a click, or focus by tab or shortcut), and never below a widget marked
// "tessaron.wheelGuardDisableFocusedWheel". One guard per root; controls added later are covered.
class WheelInputGuard : public QObject {
    Q_OBJECT
public:
    explicit WheelInputGuard(QWidget* root);

    void track(QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_root;
};

// Does nothing for a null root or a root that already has a guard.
void installWheelInputGuard(QWidget* root);
