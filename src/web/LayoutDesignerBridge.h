#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace web {
class HttpConnections;
}

namespace ui {

// Connects the layout designer page to the program while it is open: serves the page under a
// random path token on 127.0.0.1, answers its heartbeat and opens and saves layout files through
// the program's own file dialogs.
class LayoutDesignerBridge : public QObject {
    Q_OBJECT
public:
    // (saveAs, current path) -> the chosen path; empty when cancelled. May run a nested event loop.
    using ChooseFile = std::function<QString(bool saveAs, const QString& currentPath)>;

    static constexpr int kMaxConnections = 32;
    static constexpr qint64 kMaxHeadBytes = 8192;
    static constexpr qint64 kMaxLayoutBytes = 32 * 1024 * 1024;
    // What "open" may carry: the page sends an empty object.
    static constexpr qint64 kMaxOpenBytes = 1024;

    // parent also parents the file dialogs that chooseFile shows.
    LayoutDesignerBridge(QObject* parent, ChooseFile chooseFile);
    ~LayoutDesignerBridge() override;

    bool start(const QJsonObject& layout, const QJsonObject& designerInfo, const QString& layoutPath,
               QString* error = nullptr);
    QUrl url() const;

    QString layoutPath() const { return m_layoutPath; }
    QJsonObject layoutContext() const { return m_layoutContext; }
    bool operationPending() const { return m_operationPending; }
    void setRequestTimeoutMs(int ms);
    void setHeadDeadlineMs(int ms);

    // The two generated scripts as served now.
    QByteArray schemaScript() const;
    QByteArray contextScript() const;

signals:
    void layoutPathChanged(const QString& path);

private:
    void handleRequest(QTcpSocket* socket);
    // The head is whole: true when its connection goes on to read a body of bodyLength bytes.
    bool admitHead(QTcpSocket* socket);
    void handleWholeRequest(QTcpSocket* socket, const QByteArray& method, const QByteArray& path,
                            const QByteArray& body);
    void serveGet(QTcpSocket* socket, const QByteArray& path);
    void runOperation(QTcpSocket* socket, const QByteArray& path, const QJsonObject& layout);
    void answer(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& type);
    void fail(QTcpSocket* socket, int status, const QString& message);
    quint16 port() const;

    QString m_pathToken;
    QString m_layoutPath;
    QJsonObject m_layoutContext;
    QByteArray m_layoutContextJson;  // m_layoutContext written compactly, made once per change
    QJsonObject m_designerInfo;
    ChooseFile m_chooseFile;
    bool m_operationPending = false;
    web::HttpConnections* m_connections;
};

// The generated scripts the page loads before itself: the schema, and the layout with the
// designer information.
QByteArray layoutSchemaScript(const QJsonObject& schema);
QByteArray layoutContextScript(const QJsonObject& layout, const QJsonObject& designerInfo, const QByteArray& separator);
QByteArray layoutContextScript(const QByteArray& compactLayout, const QJsonObject& designerInfo,
                               const QByteArray& separator);

}  // namespace ui
