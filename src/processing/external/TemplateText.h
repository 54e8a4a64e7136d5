#pragma once

// The text side of the template editor: reading a Playbook file so that saving gives back its
// encoding marks and line endings, the placeholder scan of the text, and the bytes to save.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace processing::external {

// Files up to this size are editable; larger ones are previewed, head and tail.
inline constexpr qint64 kTemplateEditLimit = 4 * 1024 * 1024;
inline constexpr qint64 kTemplatePreviewPart = 256 * 1024;

struct TemplateFile {
    QString text;
    QByteArray lineEnding = "\n";
    bool byteOrderMark = false;
    bool preview = false;  // head and tail of a large file
    // Why the text may not be saved; empty when it may.
    QString readOnlyReason;
};

TemplateFile readTemplateFile(const QString& path);
// The editor's text ("\n" lines) as the file's bytes: its line ending and byte order mark.
QByteArray encodeTemplateText(const QString& text, const QByteArray& lineEnding, bool byteOrderMark);

struct TemplateProblem {
    qsizetype offset = 0;
    int line = 1;
    QString message;
};

struct TemplateScan {
    QMap<QString, QList<qsizetype>> occurrences;  // start offsets by name, ascending
    QList<TemplateProblem> problems;
};

TemplateScan scanTemplateText(const QString& text);
// The length of the placeholder starting at `offset`, or 0 when none starts there.
qsizetype placeholderLengthAt(const QString& text, qsizetype offset);

}  // namespace processing::external
