/*
 * Turns a template file into editor text plus what is needed to write it back, encodes such text
 * again, and finds the placeholders in it. Reading goes one of two ways by size: a large file
 * gives a read-only head and tail, a smaller one is read whole and checked to survive the round
 * trip through UTF-8. The scan and the single lookup share one matcher, so they agree on what a
 * placeholder is.
 */
#include "processing/external/TemplateText.h"

#include <QFile>
#include <QFileInfo>

namespace processing::external {

namespace {

bool isNameStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return isNameStart(c) || (u >= '0' && u <= '9');
}

// "${", a name, an optional ":" and default without "}" or a line break, and "}": the length of
// the placeholder at `offset` and the length of its name, or 0 when none starts there. The same
// grammar as the highlighter's pattern, walked by hand because it runs at every "${" of the
// text on every change.
qsizetype matchPlaceholder(QStringView text, qsizetype offset, qsizetype* nameLength = nullptr)
{
    const qsizetype size = text.size();
    if (offset + 2 >= size || text[offset] != QLatin1Char('$') || text[offset + 1] != QLatin1Char('{')
        || !isNameStart(text[offset + 2]))
        return 0;
    qsizetype i = offset + 3;
    while (i < size && isNameChar(text[i]))
        ++i;
    // The name length is set even when the closing brace is missing, so it counts only with a
    // result above 0. For "${AB:1}" at offset 0, i stops at 4, the name length is 4 - 0 - 2 = 2,
    // and the brace at 6 gives a length of 7.
    if (nameLength)
        *nameLength = i - offset - 2;
    if (i < size && text[i] == QLatin1Char(':')) {
        ++i;
        while (i < size && text[i] != QLatin1Char('}') && text[i] != QLatin1Char('\n'))
            ++i;
    }
    return i < size && text[i] == QLatin1Char('}') ? i + 1 - offset : 0;
}

QString mebibytes(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

}  // namespace

TemplateFile readTemplateFile(const QString& path)
{
    TemplateFile result;
    QFile file(path);
    // A path with no file has size 0, takes the whole-file way and comes out as empty, editable
    // text.
    const qint64 size = QFileInfo(path).size();
    if (size > kTemplateEditLimit) {
        result.preview = true;
        QByteArray head;
        QByteArray tail;
        if (file.open(QIODevice::ReadOnly)) {
            head = file.read(kTemplatePreviewPart);
            if (file.seek(size - kTemplatePreviewPart))
                tail = file.read(kTemplatePreviewPart);
        }
        // The cuts fall at byte counts and may split a character, which affects only the display
        // because a preview is read-only. For a file of 5 MB the omitted part is 5 - 2 * 0.25 =
        // 4.5 MB.
        result.text = QString::fromUtf8(head)
                      + QStringLiteral("\n\n[... %1 MB omitted - open the file externally for the full content ...]\n\n")
                            .arg(mebibytes(size - 2 * kTemplatePreviewPart))
                      + QString::fromUtf8(tail);
        result.readOnlyReason = QStringLiteral("Preview: first and last %1 KB of %2 MB. Read-only; the file on disk is "
                                               "not modified.")
                                    .arg(kTemplatePreviewPart / 1024)
                                    .arg(mebibytes(size));
        return result;
    }

    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (QFileInfo::exists(path) && (!file.isOpen() || file.error() != QFileDevice::NoError)) {
        // An empty text must never be saved over a file that could not be read.
        result.readOnlyReason = QStringLiteral("Could not read %1: %2. It is shown read-only.")
                                    .arg(path, file.errorString());
        return result;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        result.byteOrderMark = true;
        bytes.remove(0, 3);
    }
    // "\r\n" is looked for first because it also contains '\r'. One such pair anywhere decides for
    // the whole file. The text itself keeps its line endings as read.
    result.lineEnding = bytes.contains("\r\n") ? QByteArray("\r\n") : bytes.contains('\r') ? QByteArray("\r")
                                                                                             : QByteArray("\n");
    result.text = QString::fromUtf8(bytes);
    // Invalid bytes decode to replacement characters, so encoding the text again gives other
    // bytes. A NUL would survive that comparison and is therefore tested by itself.
    if (bytes.contains('\0') || result.text.toUtf8() != bytes)
        result.readOnlyReason =
            QStringLiteral("This file is not UTF-8 text; it is shown read-only to avoid corrupting it.");
    return result;
}

QByteArray encodeTemplateText(const QString& text, const QByteArray& lineEnding, bool byteOrderMark)
{
    QByteArray bytes = text.toUtf8();
    // The text must hold bare "\n" line ends: a "\r\n" still in it would become "\r\r\n" here.
    if (lineEnding != "\n")
        bytes.replace('\n', lineEnding);
    if (byteOrderMark)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

TemplateScan scanTemplateText(const QString& text)
{
    TemplateScan scan;
    const QStringView view(text);
    qsizetype from = 0;
    qsizetype counted = 0;
    int line = 1;
    for (;;) {
        const qsizetype at = view.indexOf(QLatin1String("${"), from);
        if (at < 0)
            break;
        qsizetype nameLength = 0;
        const qsizetype length = matchPlaceholder(view, at, &nameLength);
        if (length > 0) {
            scan.occurrences[text.mid(at + 2, nameLength)].append(at);
            from = at + length;
            continue;
        }
        // Lines are counted only from the previous problem to this one, so the text is gone
        // through once however many problems it has.
        line += static_cast<int>(view.mid(counted, at - counted).count(QLatin1Char('\n')));
        counted = at;
        qsizetype end = view.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = text.size();
        const QString excerpt = text.mid(at, std::min<qsizetype>(end - at, 24));
        scan.problems.append({at, line, QStringLiteral("Line %1: malformed placeholder %2").arg(line).arg(excerpt)});
        // Only the "${" is skipped, so a good placeholder after a bad one is still found: "${1
        // ${A}" gives a problem at 0 and an occurrence of A at 4.
        from = at + 2;
    }
    return scan;
}

qsizetype placeholderLengthAt(const QString& text, qsizetype offset)
{
    return matchPlaceholder(text, offset);
}

}  // namespace processing::external
