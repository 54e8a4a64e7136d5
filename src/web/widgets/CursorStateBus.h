#pragma once

#include "views/CursorPayload.h"

#include <QObject>

// Holds the last shared cursor and signals every publish, repeats included.
class CursorStateBus : public QObject {
    Q_OBJECT
public:
    explicit CursorStateBus(QObject* parent = nullptr) : QObject(parent) {}

    void publish(CursorPayload payload);
    const CursorPayload& current() const { return m_current; }

signals:
    void cursorChanged(const CursorPayload& payload);

private:
    CursorPayload m_current;
};
