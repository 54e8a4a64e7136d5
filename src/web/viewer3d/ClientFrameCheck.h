#pragma once

#include <QtGlobal>

#include <functional>

class QTcpSocket;

namespace web {

// Follows a WebSocket client's bytes in order: the opening handshake, then each frame's header.
// A client frame without a mask breaks RFC 6455, which requires the server to close.
class ClientFrameCheck {
public:
    // False from the first unmasked frame on.
    bool feed(const char* data, qint64 size);

private:
    enum class Phase { Handshake, Header, Payload, Broken };
    Phase m_phase = Phase::Handshake;
    quint32 m_handshakeTail = 0;  // the last four bytes of the handshake so far
    unsigned char m_header[14] = {};
    int m_headerBytes = 0;
    quint64 m_payloadLeft = 0;
};

// Checks a data channel connection's frames before Qt's WebSocket, which takes unmasked ones,
// reads them; handOver gives the connection to it. On an unmasked frame nothing more is handed
// on: the buffer is emptied, a close frame (1002, protocol error) sent and the connection closed.
void watchClientFrames(QTcpSocket* socket, const std::function<void()>& handOver);

}  // namespace web
