/*
 * Converts between setting texts and numbers, and between absolute and project-relative paths.
 * Parsing goes through one helper that looks the text up in the key's descriptor, so the order of
 * the enum texts there defines the numbers; the formatters for scale and colour mode spell their
 * names out and must agree with that order.
 */
#include "settings/SettingsFunctions.h"

#include "settings/DisplayDataType.h"
#include "settings/KeyDescriptors.h"

#include <QDir>
#include <QFileInfo>

namespace settings {

namespace {

int parseWith(KeyId id, const QString& text)
{
    const int index = enumTextIndex(descriptor(id).enumTexts, text);
    // Unknown text gives 0, the first enum text, so callers cannot tell it from a real match.
    return index < 0 ? 0 : index;
}

bool isResourcePath(const QString& path)
{
    return path.startsWith(QLatin1String(":/"));
}

}  // namespace

namespace section {

DisplayDataType displayDataTypeFromString(const QString& text)
{
    return static_cast<DisplayDataType>(parseWith(KeyId::SectionDisplayDataType, text));
}

QString displayDataTypeName(int type)
{
    const QStringList& texts = descriptor(KeyId::SectionDisplayDataType).enumTexts;
    if (type < 0 || type >= texts.size())
        return QStringLiteral("LogResistivity");
    return texts[type];
}

}  // namespace section

QString resolveProjectPath(const QString& base, const QString& path)
{
    if (path.isEmpty() || isResourcePath(path) || QDir::isAbsolutePath(path))
        return path;
    // Cleaning resolves "..", so base "/p/a" with "../b.tif" gives "/p/b.tif", outside base.
    return QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

QString toProjectRelativePath(const QString& projectFolder, const QString& path)
{
    if (path.isEmpty() || isResourcePath(path) || !QDir::isAbsolutePath(path) || projectFolder.isEmpty())
        return path;
    const QString folder = QDir::cleanPath(QDir(projectFolder).absolutePath());
    const QString cleaned = QDir::cleanPath(path);
    // Case-sensitive, as paths are here.
    if (cleaned == folder)
        return QStringLiteral(".");
    // The closing slash stops "/data/p" from matching "/data/p2/x"; the root folder already ends
    // with one.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!cleaned.startsWith(prefix))
        return path;
    return cleaned.mid(prefix.size());
}

int parseTauMethod(const QString& text)
{
    return parseWith(KeyId::TauMethod, text);
}

int parseProfileScaleMode(const QString& text)
{
    return parseWith(KeyId::ProfileScaleMode, text);
}

int parseProfileColourMode(const QString& text)
{
    return parseWith(KeyId::ProfileColourMode, text);
}

QString formatProfileScaleMode(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("Log");
    case 2:
        return QStringLiteral("Linear");
    default:
        return QStringLiteral("LogLinear");
    }
}

QString formatProfileColourMode(int mode)
{
    return mode == 1 ? QStringLiteral("Monochrome") : QStringLiteral("ColourLUT");
}

}  // namespace settings
