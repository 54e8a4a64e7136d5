/*
 * Builds on disk the folder tree that the import tests start from, with small read and write
 * helpers for changing it afterwards. writeRunFolder joins the parts: it stores a Job and the
 * recipe as JSON and puts the fixed definition and data text where the default Job's output paths
 * point. The parts have to agree: the recipe's field names are the columns of kDefinition, whose
 * widths cut the rows of kData. Writing creates missing parent folders, while reading turns an
 * unreadable file into an empty value.
 */
#pragma once

// A Run Folder as the runner leaves it after a finished solver: run.json, a bindings Job with an
// output, a 3-line results DAT with its DFN and an import recipe.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace runfixture {

// Replaces earlier content. The result of mkpath is not checked, because the open fails anyway
// when the folder could not be made.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An unreadable file and an empty one give the same result.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeJson(const QString& path, const QJsonObject& object)
{
    return writeBytes(path, QJsonDocument(object).toJson());
}

// Text that is no JSON, or whose top level is an array, also gives an empty object, so a later
// value() lookup yields undefined.
inline QJsonObject readJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

inline QJsonObject mapping(const char* role, const char* field)
{
    return QJsonObject{{"role", role}, {"fieldName", field}};
}

inline QJsonObject recipe()
{
    return QJsonObject{{"useGdf2", true},
                       {"columnMappings", QJsonArray{mapping("LineId", "LINE"), mapping("Station", "FID"),
                                                     mapping("Easting", "X"), mapping("Northing", "Y")}}};
}

inline QJsonObject job()
{
    return QJsonObject{
        {"name", "demo"},
        {"entry", "run.sh"},
        {"bindings", QJsonArray{QJsonObject{{"name", "inputData"}, {"mode", "input"}, {"source", ""}, {"value", ""}}}},
        {"files", QJsonArray{QJsonObject{{"source", "run.sh"}, {"target", "run.sh"}}}},
        {"output", QJsonObject{{"data", "output/inv.dat"},
                               {"definition", "output/inv.dfn"},
                               {"importJson", "import-recipe-demo.json"}}},
    };
}

// Three lines of two stations: 6 records.
inline const QByteArray kDefinition = "DEFN 1 ST=RECD,RT=;LINE:I6;FID:F8.1;X:F10.1;Y:F11.1;END DEFN\n";
// Each row is 6 + 8 + 10 + 11 = 35 characters, the widths in kDefinition; changing the spacing
// shifts values into the wrong column.
inline const QByteArray kData = "   100     1.0  500000.0  6000000.0\n"
                                "   100     2.0  500010.0  6000000.0\n"
                                "   200     1.0  500000.0  6000100.0\n"
                                "   200     2.0  500010.0  6000100.0\n"
                                "   300     1.0  500000.0  6000200.0\n"
                                "   300     2.0  500010.0  6000200.0\n";

// Paths only: resultFolder is named but not created, so a test that needs it beforehand has to
// make it.
struct RunFolder {
    QString source;
    QString folder;
    QString resultFolder;
    QString runJson() const { return folder + QStringLiteral("/run.json"); }
};

// Writes <source>/playbook-demo/runs/<run>; `jobObject` replaces the default Job.
inline RunFolder writeRunFolder(const QString& source, const QString& run = QStringLiteral("r1"),
                                const QJsonObject& jobObject = job(), const QString& status = "solver-finished")
{
    RunFolder r;
    r.source = source;
    r.folder = source + QStringLiteral("/playbook-demo/runs/") + run;
    r.resultFolder = source + QStringLiteral("/playbook-demo/result-") + run;
    QDir().mkpath(r.folder);
    writeJson(r.runJson(), QJsonObject{{"job", jobObject},
                                       {"sourceFolder", source},
                                       {"resultFolder", r.resultFolder},
                                       {"mode", "Overwrite"},
                                       {"status", status},
                                       {"createdUtc", "2025-03-07T13:03:22.125Z"}});
    // The name has to match output/importJson in job(). A custom jobObject still gets these
    // default files.
    writeJson(r.folder + QStringLiteral("/import-recipe-demo.json"), recipe());
    writeBytes(r.folder + QStringLiteral("/run.sh"), "#!/bin/sh\n");
    writeBytes(r.folder + QStringLiteral("/output/inv.dfn"), kDefinition);
    writeBytes(r.folder + QStringLiteral("/output/inv.dat"), kData);
    return r;
}

}  // namespace runfixture
