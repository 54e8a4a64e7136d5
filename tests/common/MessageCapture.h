/*
 * Swaps in a message handler that appends each text to one static, mutex-guarded list, since a Qt
 * handler is a plain function with no object to reach. All captures therefore share that list, and
 * captured messages are not passed on to the previous handler.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

// Collects Qt log messages (any thread) while alive, and restores the previous handler after.
class MessageCapture {
public:
    MessageCapture() { m_previous = qInstallMessageHandler(&MessageCapture::handle); }
    ~MessageCapture()
    {
        // Restored before clearing, so that later messages go to the previous handler instead of
        // refilling the list.
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&mutex());
        store().clear();
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList messages() const
    {
        QMutexLocker lock(&mutex());
        return store();
    }
    int count(const QString& text) const { return messages().count(text); }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker lock(&mutex());
        store().append(text);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& store()
    {
        static QStringList s;
        return s;
    }
    QtMessageHandler m_previous = nullptr;
};

}  // namespace testsupport
