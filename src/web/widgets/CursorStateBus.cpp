/*
 * Stores the payload before signalling, so slots reading current() see it.
 */
#include "web/widgets/CursorStateBus.h"

void CursorStateBus::publish(CursorPayload payload)
{
    m_current = std::move(payload);
    emit cursorChanged(m_current);
}
