#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace testsupport {

// Takes the desktop's URL handling for the given schemes while alive and records what would
// have been opened, so no browser starts. With "file" among them, a local redirect page is
// recorded as the address it sends the browser to.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(QStringList schemes = {QStringLiteral("https"), QStringLiteral("http")});
    ~UrlRecorder() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url);

private:
    QStringList m_schemes;
};

}  // namespace testsupport
