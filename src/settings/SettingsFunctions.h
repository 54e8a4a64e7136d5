#pragma once

#include <QString>

namespace settings {

// The path unchanged when it is empty, a resource path (":/") or absolute; otherwise the cleaned
// absolute path of it inside base.
QString resolveProjectPath(const QString& base, const QString& path);

// A path inside projectFolder made relative to it. Empty, resource and relative paths come back
// unchanged; so does an absolute path outside the folder (it then survives moving the project).
QString toProjectRelativePath(const QString& projectFolder, const QString& path);

// "TwoPoint" 0, "LogLinear" 1, "PowerLaw" 2, "V37" 3; trimmed, ignoring case; otherwise 0.
int parseTauMethod(const QString& text);
// "LogLinear" 0, "Log" 1, "Linear" 2; trimmed, ignoring case; otherwise 0.
int parseProfileScaleMode(const QString& text);
// "ColourLUT" 0, "Monochrome" 1; trimmed, ignoring case; otherwise 0.
int parseProfileColourMode(const QString& text);
// 0 "LogLinear", 1 "Log", 2 "Linear"; any other value "LogLinear".
QString formatProfileScaleMode(int mode);
// 1 "Monochrome"; any other value "ColourLUT".
QString formatProfileColourMode(int mode);

}  // namespace settings
