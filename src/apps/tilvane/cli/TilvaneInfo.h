#pragma once

// What Tilvane prints and ends with: its version, its usage text and the discovery JSON.

#include <QString>

#include <cstdio>

namespace tilvane {

// The one source of the version shown by --version, the usage text and the discovery JSON.
QString applicationVersionText();

// The text and a line feed, UTF-8, flushed.
void writeConsoleLine(std::FILE* stream, const QString& text);

// The usage text on standard output; needs no application object.
void printTilvaneUsage();

// "C:\\luts\\warm.csv" and "/luts/warm.csv" both give "warm"; "a.b.lut" gives "a.b".
QString lutDisplayName(const QString& path);

// The discovery JSON, one compact line; needs an application object and the settings store.
QByteArray qgisPluginInfoJson();
void printQgisPluginInfo();

}  // namespace tilvane
