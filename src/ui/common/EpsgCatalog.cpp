/*
 * Parses an embedded CSV of coordinate reference systems, turns codes and entries into display
 * text, and keeps a short list of recent references in the application settings. Rows pass from
 * loadEpsgCatalog through splitEpsgCatalogRow into one shared list, which the lookup and
 * describeEpsgCode then read. The recent-list functions do not consult the catalogue; they go to
 * the settings store on every call and normalise text both when reading and when remembering.
 */
#include "ui/common/EpsgCatalog.h"

#include "settings/AppSettings.h"

#include <QFile>
#include <QtDebug>

namespace {

constexpr int kMaxRecentReferences = 12;
const QString kCatalogPath = QStringLiteral(":/app/epsg/epsg_catalog.csv");

}  // namespace

QString EpsgCatalogEntry::codeText() const
{
    return QStringLiteral("EPSG:%1").arg(code);
}

// A quote flips the quoted state and is dropped, so 7,"A, ""B""",X gives the fields 7, then A,
// "B", then X. Trimming applies to quoted fields too, and an unclosed quote takes in every comma
// up to the end of the row.
QStringList splitEpsgCatalogRow(const QString& row)
{
    QStringList fields;
    QString field;
    bool inQuotes = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QChar c = row.at(i);
        if (c == u'"') {
            if (inQuotes && i + 1 < row.size() && row.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (c == u',' && !inQuotes) {
            fields << field.trimmed();
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it, so it is added here; even an empty row yields one
    // field.
    fields << field.trimmed();
    return fields;
}

QList<EpsgCatalogEntry> loadEpsgCatalog(const QString& path)
{
    QList<EpsgCatalogEntry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("Unable to open embedded EPSG catalog.");
        return entries;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // Lines are cut before quotes are read, so a quoted field cannot span two lines.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = splitEpsgCatalogRow(line);
        // Columns past the fourth are ignored, and an empty kind or area is accepted.
        if (fields.size() < 4) {
            qWarning().noquote() << "Skipping malformed EPSG row:" << line;
            continue;
        }
        bool ok = false;
        const int code = fields.at(0).toInt(&ok, 10);
        if (!ok) {
            qWarning().noquote() << "Skipping EPSG row with invalid code:" << fields.at(0);
            continue;
        }
        // These rows are dropped without a warning, unlike the two cases above.
        if (code <= 0 || fields.at(1).isEmpty())
            continue;
        entries.append(EpsgCatalogEntry{code, fields.at(1), fields.at(2), fields.at(3)});
    }
    return entries;
}

const QList<EpsgCatalogEntry>& epsgCatalog()
{
    // Initialisation of a local static runs once even with several threads. If the file cannot be
    // opened, the catalogue stays empty for the rest of the run.
    static const QList<EpsgCatalogEntry> catalog = loadEpsgCatalog(kCatalogPath);
    return catalog;
}

// A linear scan that returns a copy; if a code occurs twice, the earlier row wins.
std::optional<EpsgCatalogEntry> findEpsgCatalogEntry(int code)
{
    for (const EpsgCatalogEntry& entry : epsgCatalog()) {
        if (entry.code == code)
            return entry;
    }
    return std::nullopt;
}

QString formatEpsgEntryText(const EpsgCatalogEntry& entry)
{
    if (entry.code < 1 || entry.name.isEmpty())
        return {};
    if (entry.area.isEmpty())
        return QStringLiteral("EPSG:%1 - %2 [%3]").arg(entry.code).arg(entry.name, entry.kind);
    // Name and area go in through one two-argument call, so a "%3" inside a name is not taken for
    // a placeholder.
    return QStringLiteral("EPSG:%1 - %2 (%3)").arg(entry.code).arg(entry.name, entry.area);
}

QString epsgEntryDisplayText(const EpsgCatalogEntry& entry)
{
    return formatEpsgEntryText(entry);
}

QString formatEpsgCode(int code)
{
    return code > 0 ? QStringLiteral("EPSG:%1").arg(code) : QString();
}

QString describeEpsgCode(int code)
{
    if (code <= 0)
        return {};
    if (const auto entry = findEpsgCatalogEntry(code))
        return formatEpsgEntryText(*entry);
    return formatEpsgCode(code);
}

QString normalizedCoordinateReferenceText(const QString& text)
{
    QString copy = text;
    copy.replace(u'\r', u' ').replace(u'\n', u' ');
    return copy.simplified();
}

QStringList recentCoordinateReferences()
{
    QStringList result;
    const QStringList stored = settings::AppSettings::instance().recentCoordinateReferences();
    for (const QString& text : stored) {
        const QString normalized = normalizedCoordinateReferenceText(text);
        // The first of several equal entries survives, which keeps the most recent spelling.
        if (normalized.isEmpty() || result.contains(normalized, Qt::CaseInsensitive))
            continue;
        result << normalized;
    }
    return result;
}

void rememberCoordinateReference(const QString& text)
{
    const QString normalized = normalizedCoordinateReferenceText(text);
    if (normalized.isEmpty())
        return;
    auto& store = settings::AppSettings::instance();
    QStringList list = store.recentCoordinateReferences();
    // Walking backwards keeps the indexes still to be visited valid after a removal.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).compare(normalized, Qt::CaseInsensitive) == 0)
            list.removeAt(i);
    }
    list.prepend(normalized);
    while (list.size() > kMaxRecentReferences)
        list.removeLast();
    store.setRecentCoordinateReferences(list);
}
