#pragma once

#include <QString>

class QUrl;

// Opens a page of the program's local services in an app window of Chromium when it is on PATH,
// else (or when TESSARON_USE_DEFAULT_BROWSER or TESSARON_LAYOUT_DESIGNER_USE_DEFAULT_BROWSER is
// "1") in the default browser. True when a browser was started or accepted the URL.
bool openUrlInBrowserWindow(const QUrl& url);

// Shows a file selected in its folder, or opens a folder, in the file manager: the freedesktop
// FileManager1 service on the session bus, else the folder through the desktop's default handler.
// False for an empty or missing path, or when the last fallback fails.
bool showInExplorer(const QString& path);
