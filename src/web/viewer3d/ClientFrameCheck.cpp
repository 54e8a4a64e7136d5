/*
 * Checks that a WebSocket client masks its frames before Qt's WebSocket reads them.
 * watchClientFrames peeks at newly arrived bytes on readyRead and feeds them to a small state
 * machine, which keeps its place between calls, so a header may arrive split over several reads.
 * The peeked bytes stay in the socket for the WebSocket until an unmasked frame ends the
 * connection.
 */
#include "web/viewer3d/ClientFrameCheck.h"

#include <QTcpSocket>

#include <algorithm>

namespace web {

bool ClientFrameCheck::feed(const char* data, qint64 size)
{
    for (qint64 i = 0; i < size && m_phase != Phase::Broken;) {
        switch (m_phase) {
        case Phase::Handshake:
            // The last four bytes sit in one 32-bit value, so the blank line ending the handshake
            // is found even when it is split over two arrivals.
            m_handshakeTail = (m_handshakeTail << 8) | quint8(data[i++]);
            if (m_handshakeTail == 0x0d0a0d0au)
                m_phase = Phase::Header;
            break;
        case Phase::Header: {
            m_header[m_headerBytes++] = quint8(data[i++]);
            if (m_headerBytes == 2 && !(m_header[1] & 0x80)) {
                m_phase = Phase::Broken;
                break;
            }
            if (m_headerBytes < 2)
                break;
            const int length7 = m_header[1] & 0x7f;
            // A length of 126 means two more length bytes and 127 means eight; four mask bytes
            // follow, so a header takes at most 2 + 8 + 4 = 14 bytes.
            const int lengthBytes = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
            if (m_headerBytes < 2 + lengthBytes + 4)
                break;
            quint64 length = quint64(length7);
            if (lengthBytes > 0) {
                length = 0;
                // The high byte comes first: 0x01 0x00 gives 256.
                for (int k = 0; k < lengthBytes; ++k)
                    length = (length << 8) | m_header[2 + k];
            }
            m_headerBytes = 0;
            m_payloadLeft = length;
            // An empty frame has no payload, so the next byte starts another header.
            if (m_payloadLeft > 0)
                m_phase = Phase::Payload;
            break;
        }
        case Phase::Payload: {
            const quint64 take = std::min<quint64>(m_payloadLeft, quint64(size - i));
            m_payloadLeft -= take;
            i += qint64(take);
            if (m_payloadLeft == 0)
                m_phase = Phase::Header;
            break;
        }
        case Phase::Broken:
            break;
        }
    }
    return m_phase != Phase::Broken;
}

namespace {

struct FrameWatch : QObject {
    using QObject::QObject;
    ClientFrameCheck check;
    qint64 checked = 0;  // bytes at the front of the socket's buffer already checked
    bool broken = false;
};

}  // namespace

void watchClientFrames(QTcpSocket* socket, const std::function<void()>& handOver)
{
    auto* watch = new FrameWatch(socket);
    // Connected before the WebSocket's handlers, so it sees each arrival first.
    QObject::connect(socket, &QTcpSocket::readyRead, watch, [socket, watch] {
        const qint64 available = socket->bytesAvailable();
        if (watch->broken) {
            socket->readAll();
            return;
        }
        if (available > watch->checked) {
            const QByteArray bytes = socket->peek(available);
            // Bytes up to checked were fed on an earlier arrival and still wait unread; feeding
            // them twice would shift the frame positions.
            if (!watch->check.feed(bytes.constData() + watch->checked, available - watch->checked)) {
                watch->broken = true;
                socket->readAll();
                static const char close1002[] = {char(0x88), char(0x02), char(0x03), char(0xea)};
                socket->write(close1002, sizeof close1002);
                socket->disconnectFromHost();
                return;
            }
        }
        watch->checked = available;
    });
    handOver();
    // Queued after the WebSocket's own handlers (its handshake reader is queued too): what they
    // left unread is all that stays checked.
    QObject::connect(
        socket, &QTcpSocket::readyRead, watch,
        [socket, watch] { watch->checked = std::min(watch->checked, socket->bytesAvailable()); },
        Qt::QueuedConnection);
}

}  // namespace web
