#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "platform/DesktopLaunchers.h"

#include <functional>

class QPalette;
class QUrl;

namespace ui {

// Opens the layout designer: at the bridge's url, or when url is empty from a static copy of the
// page written into the user's cache folder ("layout-designer") with the generated scripts.
// `report` hears, while `context` lives, of a browser that ended at once (openUrlInBrowserWindow).
bool openLayoutDesigner(const QJsonObject& layout, QString* error, const QJsonObject& designerInfo, const QUrl& url,
                        const QObject* context = nullptr, BrowserFallbackReport report = {});

// The folder of the static copy.
QString layoutDesignerCacheFolder();

// The palette colours the page takes on so it matches the program.
QJsonObject designerThemeFromPalette(const QPalette& palette);

// Writes one file of the static copy whole, or leaves the earlier one in place.
bool writeDesignerAsset(const QString& folder, const QString& name, const QByteArray& bytes, QString* error);

// Tests take the URL the browser would be sent to; an empty function restores the browser.
void setLayoutDesignerBrowserForTests(std::function<bool(const QUrl&)> open);

}  // namespace ui
