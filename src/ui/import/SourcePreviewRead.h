#pragma once

// What the import dialog's preview reads from a delimited text or GDF2 source. Holds no widget,
// so the reading runs on a worker thread and the dialog only shows the result.

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace ui {

struct SourcePreviewInputs {
    QString source;
    QString typedHeaderPath;  // the header file field; empty: a header beside the source, if any
    int rowLimit = 20;
    std::optional<QChar> delimiter;
    std::optional<bool> hasHeader;
    std::optional<std::int32_t> headerLine;
    QString linePrefix;
};

struct SourcePreviewRead {
    bool loaded = false;
    QStringList fields;
    QList<QStringList> rows;
    QChar delimiter = QLatin1Char(',');
    bool hasHeader = true;
    bool truncated = false;
    bool defnControlled = false;
    QString defnRecordType;
    QString headerMessage;
    // Without a preview: the status line and the text on the table's page.
    QString failure;
    QString failurePage;
};

// The header file the preview uses: the typed one, else one beside the source; none for
// sources that take no header file.
QString previewHeaderPath(const QString& source, const QString& typedHeaderPath);

// Reads the preview: GDF2 records through the header when it describes them, else delimited
// text named by the header's fields when there is one. Never throws.
SourcePreviewRead readSourcePreview(const SourcePreviewInputs& inputs);

}  // namespace ui
