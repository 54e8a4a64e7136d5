#pragma once

#include <QString>

#include <functional>

class QObject;
class QUrl;

// What became of a page whose Chromium ended as soon as it started (as Chromium does when run as
// root): whether the default browser took the page instead, and what to tell the user.
struct BrowserFallback {
    bool opened = false;
    QString message;
};
using BrowserFallbackReport = std::function<void(const BrowserFallback&)>;

// Opens a page of the program's local services in an app window of Chromium when it is on PATH,
// else (or when TESSARON_USE_DEFAULT_BROWSER or TESSARON_LAYOUT_DESIGNER_USE_DEFAULT_BROWSER is
// "1") in the default browser. True when a browser was started or accepted the URL.
// A page of the program's own loopback servers (http on 127.0.0.1 or localhost) is never put on
// the browser's command line, where other local users could read its token: the browser gets a
// private redirect page (writeRedirectPage) instead, removed again shortly after.
// Chromium is watched without waiting for it: when it ends within its first seconds with an
// error, the page goes to the default browser, and `report` (while `context` lives) is told what
// happened. A Chromium that ends at once with success has handed the page to a running one.
bool openUrlInBrowserWindow(const QUrl& url, const QObject* context = nullptr, BrowserFallbackReport report = {});

// Writes a page that sends the browser on to url into a folder only this user can enter (under
// $XDG_RUNTIME_DIR, else a per-user folder), readable only by this user. The path, or empty with
// the reason in *error.
QString writeRedirectPage(const QUrl& url, QString* error = nullptr);
// How long a redirect page stays for the browser to read it; tests shorten it.
void setRedirectPageLifetimeMs(int ms);

// Shows a file selected in its folder, or opens a folder, in the file manager: the freedesktop
// FileManager1 service on the session bus, else the folder through the desktop's default handler.
// False for an empty or missing path, or when the last fallback fails.
bool showInExplorer(const QString& path);
