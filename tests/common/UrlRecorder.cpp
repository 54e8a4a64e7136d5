/*
 * Diverts URL openings into a list for as long as the object lives: the constructor registers
 * open() for each scheme, and the destructor gives up the same schemes.
 */
#include "UrlRecorder.h"

#include <QDesktopServices>
#include <QFile>
#include <QRegularExpression>

namespace testsupport {

UrlRecorder::UrlRecorder(QStringList schemes) : m_schemes(std::move(schemes))
{
    for (const QString& scheme : std::as_const(m_schemes))
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder()
{
    for (const QString& scheme : std::as_const(m_schemes))
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::open(const QUrl& url)
{
    // A local redirect page stands for the page the browser goes on to.
    if (url.isLocalFile()) {
        QFile page(url.toLocalFile());
        if (page.open(QIODevice::ReadOnly)) {
            static const QRegularExpression refresh(QStringLiteral("http-equiv=\"refresh\" content=\"0;url=([^\"]*)\""));
            const QRegularExpressionMatch match = refresh.match(QString::fromUtf8(page.readAll()));
            if (match.hasMatch()) {
                QString target = match.captured(1);
                target.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&lt;"), QStringLiteral("<"));
                // "&amp;" is decoded last: "&amp;lt;" must end as the text "&lt;", and decoding it
                // first would turn it into "<".
                target.replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
                urls.append(QUrl(target));
                return;
            }
        }
    }
    // Also reached by a local page that cannot be read or has no matching refresh tag.
    urls.append(url);
}

}  // namespace testsupport
