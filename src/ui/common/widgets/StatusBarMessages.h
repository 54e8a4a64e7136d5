#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QLabel;
class QStatusBar;
class QWidget;

namespace ui {

// What every window's status bar does with messages and the cursor readout: a message a command
// shows is seen whole while it lasts, and the readout shows only while the pointer is over a
// view that gives one.
//
// QStatusBar paints its messages only left of its first visible permanent widget, so a bar whose
// permanent widgets start at its left edge or fill it shows none. A label among the permanent
// widgets takes the bar's current message instead, elided to the room it is given. While a
// message lasts the readout gives it its room, and status tips (a menu's hover) neither cover nor
// clear it.
class StatusBarMessages : public QObject {
    Q_OBJECT

public:
    // The message label goes in as permanent widget `index` (at the end when negative). One per
    // bar; the bar owns it.
    static StatusBarMessages* install(QStatusBar* bar, int index, int stretch);
    static StatusBarMessages* of(const QStatusBar* bar);

    QLabel* label() const { return m_label; }
    // The bar's cursor readout; its visibility is this object's from now on.
    void setReadout(QWidget* readout);
    void setReadoutShown(bool shown);
    bool readoutShown() const { return m_readoutShown; }
    // A view that gives the readout: when the pointer leaves it or it hides, the readout hides and
    // `ended` runs (the view's owner forgets its hover there).
    void watchReadoutView(QWidget* view, std::function<void()> ended = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit StatusBarMessages(QStatusBar* bar);
    void messageChanged(const QString& text);
    void applyReadoutVisibility();

    QStatusBar* m_bar;
    QLabel* m_label = nullptr;
    QPointer<QWidget> m_readout;
    bool m_readoutShown = false;
    QPointer<QWidget> m_tipTarget;  // the window that shows status tips in this bar
    QString m_tip;                  // the status tip the bar shows, when it shows one
    struct View {
        QPointer<QWidget> widget;
        std::function<void()> ended;
    };
    QList<View> m_views;
};

}  // namespace ui
