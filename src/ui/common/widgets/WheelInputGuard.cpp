/*
 * Filters the events of a whole widget tree to decide whether a combo box or spin box may have the
 * wheel. track installs the filter on an object and its descendants, and ChildAdded events feed
 * later children back into it. Mouse presses and certain focus changes mark a control as active; a
 * wheel event then checks that mark together with the current focus. The marks are dynamic
 * properties on the objects themselves, so the guard keeps no list of them.
 */
#include "ui/common/widgets/WheelInputGuard.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char* kRootInstalled = "tessaron.wheelGuardRootInstalled";
constexpr const char* kTracked = "tessaron.wheelGuardTrackedObject";
constexpr const char* kControlActive = "tessaron.wheelGuardControlActive";
constexpr const char* kDisableFocusedWheel = "tessaron.wheelGuardDisableFocusedWheel";

bool isGuardedControl(const QObject* object)
{
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

// The wheel must not hand focus to a control the pointer only passes over.
void dropWheelFocus(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->focusPolicy() == Qt::WheelFocus && isGuardedControl(widget))
        widget->setFocusPolicy(Qt::StrongFocus);
}

// The watched widget itself when it is a control, else its nearest control ancestor.
QWidget* controlFor(QObject* watched)
{
    // Starting from a child matters because an event can arrive at a part of the control, such as
    // its line edit or a combo box's popup list.
    for (QWidget* w = qobject_cast<QWidget*>(watched); w; w = w->parentWidget()) {
        if (isGuardedControl(w))
            return w;
    }
    return nullptr;
}

// The active mark is not cleared when focus leaves, so it counts only while the control or one of
// its descendants has the focus.
bool isActiveFocused(const QWidget* control)
{
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w == control)
            return control->property(kControlActive).toBool();
    }
    return false;
}

bool isFocusedWheelDisabled(const QWidget* control)
{
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        if (w->property(kDisableFocusedWheel).toBool())
            return true;
    }
    return false;
}

bool blocksWheel(QWidget* control)
{
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // An open popup list is a descendant of its combo box, so controlFor finds the combo box
        // for it too. Without this exception the list could not be scrolled.
        const QAbstractItemView* popup = combo->view();
        const bool popupOpen = popup && popup->isVisible();
        return !popupOpen && (isFocusedWheelDisabled(control) || !isActiveFocused(control));
    }
    return isFocusedWheelDisabled(control) || !isActiveFocused(control);
}

}  // namespace

WheelInputGuard::WheelInputGuard(QWidget* root) : QObject(root), m_root(root) {}

void WheelInputGuard::track(QObject* object)
{
    if (!object)
        return;
    dropWheelFocus(object);
    if (!object->property(kTracked).toBool()) {
        object->setProperty(kTracked, true);
        object->installEventFilter(this);
    }
    // Children are visited even if the object was tracked before. The guard is itself a child of
    // the root and must be left out.
    const QObjectList children = object->children();
    for (QObject* child : children) {
        if (child != this)
            track(child);
    }
}

bool WheelInputGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // ChildAdded can come while the child is still being constructed, when its cast to a control
    // type fails. By the time it is polished its real type is known, so the focus policy is
    // checked again.
    case QEvent::Polish:
        dropWheelFocus(watched);
        break;
    case QEvent::ChildAdded:
        track(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::Wheel:
        if (QWidget* control = controlFor(watched); control && blocksWheel(control)) {
            // Returning true keeps the event from the control; leaving it ignored makes Qt offer
            // it to the parent, so the surrounding panel scrolls.
            event->ignore();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        if (QWidget* control = controlFor(watched))
            control->setProperty(kControlActive, true);
        break;
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus that arrives for other reasons, such as a setFocus call or window activation, does
        // not count as the user choosing the control.
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason
            || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
            if (QWidget* control = controlFor(watched))
                control->setProperty(kControlActive, true);
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void installWheelInputGuard(QWidget* root)
{
    if (!root || root->property(kRootInstalled).toBool())
        return;
    root->setProperty(kRootInstalled, true);
    auto* guard = new WheelInputGuard(root);
    guard->track(root);
}
