#include "RunPackage.h"

#include "JobChecks.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace processing::external {

namespace {

QString shown(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("(none)") : trimmed;
}

QString linked(const QDir& runFolder, const QString& path)
{
    const QString relative = runFolder.relativeFilePath(path);
    return relative.isEmpty() ? QStringLiteral(".") : QDir::fromNativeSeparators(relative);
}

struct VariationSetup {
    QString parameter;
    QStringList values;
};

QList<VariationSetup> variationSetup(const QJsonObject& variations)
{
    QJsonArray entries = variations.value(QStringLiteral("parameters")).toArray();
    if (entries.isEmpty())
        entries = QJsonArray{variations};
    QList<VariationSetup> setup;
    for (const QJsonValue& entry : entries) {
        const QJsonObject object = entry.toObject();
        VariationSetup item{object.value(QStringLiteral("parameter")).toString().trimmed(), {}};
        if (item.parameter.isEmpty())
            continue;
        for (const QJsonValue& value : object.value(QStringLiteral("values")).toArray()) {
            const QString text = value.toString().trimmed();
            if (!text.isEmpty())
                item.values.append(text);
        }
        setup.append(item);
    }
    return setup;
}

void appendVariationLines(QStringList& lines, const QList<VariationSetup>& setup)
{
    const QString joint = QStringLiteral("`, `");
    if (setup.isEmpty()) {
        lines << QStringLiteral("- Configured variation parameter: `(none)`")
              << QStringLiteral("- Configured variation values: (none)");
    } else if (setup.size() == 1) {
        const VariationSetup& only = setup.first();
        lines << QStringLiteral("- Configured variation parameter: `%1`").arg(only.parameter);
        lines << (only.values.isEmpty() ? QStringLiteral("- Configured variation values: (none)")
                                        : QStringLiteral("- Configured variation values (%1): `%2`")
                                              .arg(only.values.size())
                                              .arg(only.values.join(joint)));
    } else {
        QStringList names;
        for (const VariationSetup& item : setup)
            names << QStringLiteral("`%1`").arg(item.parameter);
        lines << QStringLiteral("- Configured variation parameters: %1").arg(names.join(QStringLiteral(", ")));
        for (const VariationSetup& item : setup) {
            lines << (item.values.isEmpty() ? QStringLiteral("- Configured variation values for `%1`: (none)")
                                                  .arg(item.parameter)
                                            : QStringLiteral("- Configured variation values for `%1` (%2): `%3`")
                                                  .arg(item.parameter)
                                                  .arg(item.values.size())
                                                  .arg(item.values.join(joint)));
        }
    }
}

void appendActiveVariationLines(QStringList& lines, const QJsonObject& active)
{
    auto number = [](const QJsonObject& object, const char* key) {
        return QString::number(object.value(QLatin1String(key)).toInteger(0));
    };
    auto text = [](const QJsonObject& object, const char* key) {
        return shown(object.value(QLatin1String(key)).toString());
    };
    if (active.isEmpty()) {
        lines << QStringLiteral("- Active variation for this run: (none)");
    } else if (active.value(QStringLiteral("parameters")).isArray()) {
        lines << QStringLiteral("- Active combination: %1 of %2").arg(number(active, "index"), number(active, "count"));
        int position = 0;
        for (const QJsonValue& entry : active.value(QStringLiteral("parameters")).toArray()) {
            const QJsonObject object = entry.toObject();
            lines << QStringLiteral("- Active variation %1: `%2` = `%3` (value %4 of %5)")
                         .arg(QString::number(++position), text(object, "parameter"), text(object, "value"),
                              number(object, "index"), number(object, "count"));
        }
    } else {
        lines << QStringLiteral("- Active variation parameter: `%1`").arg(text(active, "parameter"))
              << QStringLiteral("- Active variation index: `%1`").arg(number(active, "index"))
              << QStringLiteral("- Active variation value: `%1`").arg(text(active, "value"));
    }
}

}  // namespace

bool writeRunPackageSummary(const QString& resultFolder, const QString& runFolder, const QString& projectFolder,
                            const QString& playbookFolder, const QJsonObject& job, const QString& resultMode,
                            QString* error)
{
    const QDir run(runFolder);
    const QString name = job.value(QStringLiteral("name")).toString();
    QStringList lines;
    lines << QStringLiteral("# Run Package setup summary") << QString()
          << QStringLiteral("Generated during Prepare Job on `%1`.")
                 .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
          << QString() << QStringLiteral("## Context")
          << QStringLiteral("- Source project: `%1`").arg(QDir::toNativeSeparators(projectFolder))
          << QStringLiteral("- Library folder: `%1`")
                 .arg(QDir::toNativeSeparators(QFileInfo(playbookFolder).absolutePath()))
          << QStringLiteral("- Playbook: `%1`").arg(shown(name))
          << QStringLiteral("- Playbook folder: `%1`").arg(QDir::toNativeSeparators(playbookFolder))
          << QStringLiteral("- Run folder: `%1`").arg(QDir::toNativeSeparators(runFolder))
          << QStringLiteral("- Result folder: `%1`").arg(QDir::toNativeSeparators(resultFolder))
          << QStringLiteral("- Result mode: `%1`").arg(shown(resultMode))
          << QStringLiteral("- Job label: `%1`").arg(shown(job.value(QStringLiteral("runLabel")).toString()))
          << QString() << QStringLiteral("## Variation setup");
    appendVariationLines(lines, variationSetup(job.value(QStringLiteral("variations")).toObject()));
    appendActiveVariationLines(lines, job.value(QStringLiteral("activeVariation")).toObject());
    const QString defaults = QDir(playbookFolderPath(projectFolder, name.trimmed())).filePath(QLatin1String(kJobFileName));
    lines << QString() << QStringLiteral("## Useful links") << QStringLiteral("- [Run Package folder](.)")
          << QStringLiteral("- [Planned Result folder](%1)").arg(linked(run, resultFolder))
          << QStringLiteral("- [Run Package run.json](%1)").arg(linked(run, run.filePath(QLatin1String(kRunRecordFileName))))
          << QStringLiteral("- [Run Package job.json](%1)").arg(linked(run, run.filePath(QLatin1String(kJobFileName))))
          << QStringLiteral("- [Run Package input.dat](%1)").arg(linked(run, run.filePath(QStringLiteral("input.dat"))))
          << QStringLiteral("- [Run Package import.json](%1)")
                 .arg(linked(run, run.filePath(QLatin1String(kImportRequestFileName))))
          << QStringLiteral("- [Playbook definition (playbook.json)](%1)")
                 .arg(linked(run, QDir(playbookFolder).filePath(QStringLiteral("playbook.json"))))
          << QStringLiteral("- [Saved Job defaults (job.json)](%1)").arg(linked(run, defaults)) << QString();
    return writeFileCreatingParents(run.filePath(QStringLiteral("README.md")), lines.join(u'\n').toUtf8(), error);
}

}  // namespace processing::external
