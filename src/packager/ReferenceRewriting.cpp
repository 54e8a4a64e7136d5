/*
 * Rewrites file references inside settings and dataset documents so that they lead to staged
 * copies and not to the originals. rewriteDocument handles parsed settings, as JSON or as INI
 * through a scratch file; rewriteDatasetDocument handles raw dataset bytes, with one path for VRT
 * XML and one for line-based headers. Both take a map from pathKey of a source path to its staged
 * path, and write references relative to the folder of the staged document. Neither writes the
 * staged document: they return its new bytes. A failure shows as text in the error argument, which
 * is cleared at the start of each call.
 */
#include "packager/PackageOperations.h"

#include "packager/DatasetDependencies.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace ui::packager {

bool isReferenceDocument(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("vrt") || suffix == QLatin1String("ers") || suffix == QLatin1String("tab");
}

QByteArray rewriteDocument(const Document& document, const QString& stagedPath, const QMap<QString, QString>& relocations,
                           const QSet<QString>& unavailable, const QString& scratchIniPath, QString* error)
{
    const QDir stagedFolder(QFileInfo(stagedPath).absolutePath());
    // Maps one stored value to its packaged form. Order matters: an unavailable file is handled
    // before the relocation lookup, and a value that is no known reference, or was not relocated,
    // comes back unchanged. With the document staged in /s/project/a and the copy at
    // /s/project/grids/g.tif, the result is ../grids/g.tif.
    const ReferenceCallback rule = [&](const QString& value, const QString& key) -> QString {
        // References are keyed by setting key, newline and value together, so the same text under
        // two keys can resolve to different files.
        const QString resolved = document.references.value(key + QLatin1Char('\n') + value);
        if (!resolved.isEmpty() && unavailable.contains(pathKey(resolved)))
            return key.endsWith(QLatin1String("designGeoPackage")) ? QStringLiteral("drill-design.gpkg") : QString();
        const auto copy = resolved.isEmpty() ? relocations.constEnd() : relocations.constFind(pathKey(resolved));
        if (copy == relocations.constEnd())
            return value;
        return stagedFolder.relativeFilePath(*copy);
    };
    if (error)
        error->clear();

    if (document.json.isObject()) {
        const QJsonObject input = document.json.object();
        QJsonObject output = rewriteJsonValue(input, QString(), rule).toObject();
        // Only a terrain path that was set and has just been emptied changes the policy. A
        // document that never had one keeps its own elevationPolicy.
        if (!input.value(QLatin1String("terrainPath")).toString().isEmpty()
            && output.value(QLatin1String("terrainPath")).toString().isEmpty())
            output.insert(QStringLiteral("elevationPolicy"), QStringLiteral("file"));
        return QJsonDocument(output).toJson(QJsonDocument::Indented);
    }

    // Ids are collected first and removed afterwards, because the loop walks gridIds itself and
    // must not change it.
    QStringList removedIds;
    QStringList gridIds = document.values.value(QStringLiteral("project/gridRecords")).toStringList();
    for (const QString& id : gridIds) {
        const QString key = QStringLiteral("grid/%1/path").arg(id);
        const QString value = document.values.value(key).toString();
        const QString resolved = document.references.value(key + QLatin1Char('\n') + value);
        if (!resolved.isEmpty() && unavailable.contains(pathKey(resolved)))
            removedIds << id;
    }
    for (const QString& id : removedIds)
        gridIds.removeAll(id);
    {
        QSettings scratch(scratchIniPath, QSettings::IniFormat);
        // The caller hands the same scratch path over for each document, so keys left by the
        // previous one have to go before new ones are set.
        scratch.clear();
        for (auto it = document.values.constBegin(); it != document.values.constEnd(); ++it) {
            // Drops every key of a removed grid, not just its path. For grid/g7/path, section 1 is
            // g7.
            if (it.key().startsWith(QLatin1String("grid/")) && removedIds.contains(it.key().section(QLatin1Char('/'), 1, 1)))
                continue;
            if (it.key() == QLatin1String("project/gridRecords"))
                scratch.setValue(it.key(), gridIds);
            else
                scratch.setValue(it.key(), rewriteSettingValue(it.value(), it.key(), rule, nullptr));
        }
        // Set after the loop so that it wins over a value copied from the document.
        scratch.setValue(QStringLiteral("project/packagedFilePathsRelativeToIni"), true);
        scratch.sync();
        if (scratch.status() != QSettings::NoError) {
            if (error)
                *error = QStringLiteral("Cannot prepare packaged project settings.");
            return {};
        }
    }
    QByteArray bytes;
    if (!readWholeFile(scratchIniPath, bytes, error))
        return {};
    return bytes;
}

namespace {

// Copies the XML token by token and rebuilds just the two source elements. Everything written
// there is marked relative to the VRT, even when the source is not relocated and the reference
// still leads to the original file.
QByteArray rewriteVrt(const QByteArray& content, const QString& sourcePath, const QString& stagedPath,
                      const QMap<QString, QString>& relocations, QString* error)
{
    const QString sourceFolder = QFileInfo(sourcePath).absolutePath();
    const QDir stagedFolder(QFileInfo(stagedPath).absolutePath());
    QByteArray out;
    QXmlStreamReader reader(content);
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(false);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            break;
        if (reader.isStartElement()
            && (reader.name() == QLatin1String("SourceFilename") || reader.name() == QLatin1String("SourceDataset"))) {
            const QString name = reader.name().toString();
            // Taken before readElementText, which moves the reader past the start element to its
            // matching end. That is also why the end element is written by hand and the loop
            // continues without copying the current token.
            const QXmlStreamAttributes attributes = reader.attributes();
            const bool relative = attributes.value(QLatin1String("relativeToVRT")) == QLatin1String("1");
            const QString text = reader.readElementText();
            if (reader.hasError())
                break;
            const QString resolved = canonicalPath(text.trimmed(), relative ? sourceFolder : QDir::currentPath());
            writer.writeStartElement(name);
            for (const QXmlStreamAttribute& attribute : attributes)
                if (attribute.qualifiedName() != QLatin1String("relativeToVRT"))
                    writer.writeAttribute(attribute);
            writer.writeAttribute(QStringLiteral("relativeToVRT"), QStringLiteral("1"));
            writer.writeCharacters(stagedFolder.relativeFilePath(relocations.value(pathKey(resolved), resolved)));
            writer.writeEndElement();
            continue;
        }
        writer.writeCurrentToken(reader);
    }
    if (reader.hasError()) {
        if (error)
            *error = QStringLiteral("Invalid VRT %1: %2").arg(sourcePath, reader.errorString());
        return {};
    }
    return out;
}

// Bytes that are not valid UTF-8 are read as Latin-1 and must go back out in that same encoding.
// Each reference is written in quotes, so File = grid.dat becomes File = "grid.dat" when the name
// itself stays the same.
QByteArray rewriteHeader(const QByteArray& content, const QString& sourcePath, const QString& stagedPath,
                         const QMap<QString, QString>& relocations, QString* error)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(content);
    const bool latin1 = utf8.hasError();
    if (latin1)
        text = QString::fromLatin1(content);
    // The word boundary keeps keys such as "FileType" out of the rule.
    static const QRegularExpression rule(
        QStringLiteral("(?im)^(\\s*(?:DataFile|File)\\b\\s*=?\\s*)(?:\"([^\"]+)\"|([^\\r\\n]+))"));
    QList<QRegularExpressionMatch> matches;
    for (auto it = rule.globalMatch(text); it.hasNext();)
        matches << it.next();
    const QString sourceFolder = QFileInfo(sourcePath).absolutePath();
    const QDir stagedFolder(QFileInfo(stagedPath).absolutePath());
    const bool inPlace = pathKey(sourcePath) == pathKey(stagedPath);
    // Runs from the last match to the first, since a replacement of another length would shift the
    // offsets of the matches after it.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const QRegularExpressionMatch& match = *it;
        const QString value = match.capturedStart(2) >= 0 ? match.captured(2) : match.captured(3).trimmed();
        const QString resolved = canonicalPath(value, sourceFolder);
        const auto copy = relocations.constFind(pathKey(resolved));
        QString written;
        // A header that stays where it is can keep an unrelocated name as written. One that moves
        // needs it recomputed, as a relative name would otherwise be looked up from the wrong
        // folder.
        if (copy == relocations.constEnd() && inPlace)
            written = value;
        else
            written = stagedFolder.relativeFilePath(copy == relocations.constEnd() ? resolved : *copy);
        text.replace(match.capturedStart(0), match.capturedLength(0),
                     match.captured(1) + QLatin1Char('"') + written + QLatin1Char('"'));
    }
    if (latin1) {
        const QByteArray encoded = text.toLatin1();
        // toLatin1 substitutes characters it cannot hold, so a lossy conversion is found by
        // decoding again and comparing. A relocated name with a Greek letter in it fails here.
        if (QString::fromLatin1(encoded) != text) {
            if (error)
                *error = QStringLiteral("Cannot represent relocated filenames in dataset header encoding: %1").arg(sourcePath);
            return {};
        }
        return encoded;
    }
    return text.toUtf8();
}

}  // namespace

QByteArray rewriteDatasetDocument(const QByteArray& content, const QString& sourcePath, const QString& stagedPath,
                                  const QMap<QString, QString>& relocations, QString* error)
{
    if (error)
        error->clear();
    if (QFileInfo(sourcePath).suffix().compare(QLatin1String("vrt"), Qt::CaseInsensitive) == 0)
        return rewriteVrt(content, sourcePath, stagedPath, relocations, error);
    return rewriteHeader(content, sourcePath, stagedPath, relocations, error);
}

}  // namespace ui::packager
