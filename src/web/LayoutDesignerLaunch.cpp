/*
 * Opens the layout designer in a browser, either at an address it is given or from a copy it
 * writes to the cache folder. The copy holds the built-in assets plus schema.js and context.js,
 * whose text comes from the same functions the bridge uses. A step that fails ends the launch, so
 * the browser is not started on a half-written copy. Tests can put their own function in place of
 * the browser.
 */
#include "web/LayoutDesignerLaunch.h"

#include "platform/DesktopLaunchers.h"
#include "report/SectionMapLayout.h"
#include "web/LayoutDesignerBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include "platform/SafeWrite.h"
#include <QStandardPaths>
#include <QUrl>

namespace ui {

namespace {

// Built at its first use and returned by reference, so the setter below replaces the function that
// openLayoutDesigner calls. While it is empty, the real browser is used.
std::function<bool(const QUrl&)>& browserForTests()
{
    static std::function<bool(const QUrl&)> open;
    return open;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("ui::LayoutDesignerLaunch", text);
}

QString hex(const QColor& colour)
{
    return colour.name(QColor::HexRgb).toLower();
}

}  // namespace

void setLayoutDesignerBrowserForTests(std::function<bool(const QUrl&)> open)
{
    browserForTests() = std::move(open);
}

QString layoutDesignerCacheFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("layout-designer"));
}

QJsonObject designerThemeFromPalette(const QPalette& palette)
{
    // Dark when the window colour's lightness, 0 to 255, is below 128: a grey of 32 is dark, one
    // of 240 is not.
    return {
        {QStringLiteral("dark"), palette.color(QPalette::Window).lightness() < 128},
        {QStringLiteral("panel"), hex(palette.color(QPalette::Window))},
        {QStringLiteral("text"), hex(palette.color(QPalette::WindowText))},
        {QStringLiteral("base"), hex(palette.color(QPalette::Base))},
        {QStringLiteral("baseText"), hex(palette.color(QPalette::Text))},
        {QStringLiteral("button"), hex(palette.color(QPalette::Button))},
        {QStringLiteral("buttonText"), hex(palette.color(QPalette::ButtonText))},
        {QStringLiteral("border"), hex(palette.color(QPalette::Mid))},
        {QStringLiteral("highlight"), hex(palette.color(QPalette::Highlight))},
    };
}

bool writeDesignerAsset(const QString& folder, const QString& name, const QByteArray& bytes, QString* error)
{
    platform::SafeFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = tr("Cannot write designer asset %1: %2").arg(name, file.errorString());
    return false;
}

bool openLayoutDesigner(const QJsonObject& layout, QString* error, const QJsonObject& designerInfo, const QUrl& url,
                        const QObject* context, BrowserFallbackReport report)
{
    QUrl target = url;
    // A given url, such as the bridge's, is opened as it is and nothing is written; layout and
    // designerInfo matter only for the copy.
    if (target.isEmpty()) {
        const QString folder = layoutDesignerCacheFolder();
        if (!QDir().mkpath(folder)) {
            if (error)
                *error = tr("Cannot create designer cache folder.");
            return false;
        }
        static const char* const assets[] = {"index.html", "app.js", "styles.css", "layout.schema.json", "logo.svg"};
        for (const char* asset : assets) {
            const QString name = QString::fromLatin1(asset);
            QFile file(QStringLiteral(":/layout-designer/") + name);
            if (!file.open(QIODevice::ReadOnly)) {
                if (error)
                    *error = tr("Missing designer asset %1.").arg(name);
                return false;
            }
            // Each launch from the copy writes all the files again, so it does not keep assets of
            // an earlier run.
            if (!writeDesignerAsset(folder, name, file.readAll(), error))
                return false;
        }
        // designerInfo goes in unchanged, without the nativeBridge and path entries that the
        // bridge adds.
        if (!writeDesignerAsset(folder, QStringLiteral("schema.js"), layoutSchemaScript(embeddedLayoutSchema()) + '\n',
                                error)
            || !writeDesignerAsset(folder, QStringLiteral("context.js"),
                                   layoutContextScript(layout, designerInfo, "\n") + '\n', error))
            return false;
        target = QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("index.html")));
    }
    // A test function gets only the address; context and report are used on the other path.
    const bool opened =
        browserForTests() ? browserForTests()(target) : openUrlInBrowserWindow(target, context, std::move(report));
    if (!opened) {
        if (error)
            *error = tr("Cannot open the layout designer in the default browser.");
        return false;
    }
    return true;
}

}  // namespace ui
