// The checks a Job passes before a Run Package is prepared or its results imported, and the
// run-relative path rules.

#include "processing/external/JobChecks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using namespace processing::external;

namespace {

// These texts are compared in full with what validateJob reports, so a reworded message has to be
// changed here too. Some cover several faults: kFiles stands for unsafe, reserved and repeated
// paths alike.
const QString kLabel = QStringLiteral("Run label must start with a letter or digit and use at most 80 letters, "
                                      "digits, spaces, underscores, hyphens or dots.");
const QString kNoInput = QStringLiteral("No exported input file mapping. Add ${inputData} to the library's input-file "
                                        "setting, rescan, and map it to 'Exported input file'. Fixed original data "
                                        "paths would bypass the selected stations.");
const QString kNoBindings = QStringLiteral("A Job needs parameter bindings.");
const QString kName = QStringLiteral("Profile name is required.");
const QString kFolderName = QStringLiteral("Playbook name must be a single folder name.");
const QString kScripts = QStringLiteral("entry and recoveryEntry must be relative script paths.");
const QString kFields = QStringLiteral("Fields need unique uppercase labels, sources and counts (1-10000).");
const QString kScalar = QStringLiteral("@record must be a scalar.");
const QString kOneRecord = QStringLiteral("Exactly one @record field is required for result tracking.");
const QString kBindings = QStringLiteral("Template bindings require unique names and valid mapping modes.");
const QString kFiles = QStringLiteral("Library files need safe, distinct relative source/target paths.");
const QString kEntries = QStringLiteral("Both entry scripts must be supplied in files.");
const QString kData = QStringLiteral("Output needs a run-relative Results data path (for example "
                                     "output/GA-LEI/inv.output.dat). Set it in the playbook's result configuration.");
const QString kDefinition = QStringLiteral("Output needs a run-relative Results definition (DFN) path. Set it in the "
                                           "playbook's result configuration.");
const QString kProjectFolder = QStringLiteral("Result project folder must be a safe run-relative path.");
const QString kRecipe = QStringLiteral("Output needs an import configuration: reference an import recipe JSON "
                                       "(importJson) or supply inline column mappings.");

QJsonObject binding(const QString& name, const QString& mode, const QString& value = QString())
{
    return QJsonObject{{"name", name}, {"mode", mode}, {"value", value}};
}

QJsonObject file(const QString& source, const QString& target)
{
    return QJsonObject{{"source", source}, {"target", target}};
}

QJsonObject field(const QString& label, const QString& source, const QJsonValue& count)
{
    return QJsonObject{{"label", label}, {"source", source}, {"count", count}};
}

// A small Job of the bindings form that passes: one binding of mode "input", and the entry script
// listed in files. It has neither output nor recoveryEntry, which this form can do without.
QJsonObject bindingsJob()
{
    return QJsonObject{{"name", "demo"},
                       {"entry", "run.sh"},
                       {"bindings", QJsonArray{binding("inputData", "input")}},
                       {"files", QJsonArray{file("run.sh", "run.sh")}}};
}

// A passing Job of the fields form, which asks for more: exactly one "@record" field, a
// recoveryEntry that is not empty, and an output. Rows of the table below take away or spoil one
// of these to reach the message for it.
QJsonObject fieldsJob()
{
    return QJsonObject{{"name", "demo"},
                       {"entry", "run.sh"},
                       {"recoveryEntry", "collate.sh"},
                       {"fields", QJsonArray{field("REC", "@record", 1), field("EM", "EM_Z", 20)}},
                       {"files", QJsonArray{file("run.sh", "run.sh"), file("collate.sh", "collate.sh")}},
                       {"output", QJsonObject{{"data", "out/inv.dat"}, {"importJson", "recipe.json"}}}};
}

using Edit = std::function<void(QJsonObject&)>;

// One row of the table: base builds a new Job, edit changes it, and message is the error expected
// first. Because base is a function, a change made for one row cannot reach the next.
struct JobCase {
    const char* what;
    std::function<QJsonObject()> base;
    Edit edit;
    QString message;  // empty: the Job passes
};

void set(QJsonObject& job, const char* key, const QJsonValue& value)
{
    job.insert(QLatin1String(key), value);
}

// The returned edit runs after this call has ended, so it captures copies. Of key only the pointer
// is copied, which is enough for string literals but not for a temporary buffer.
Edit with(const char* key, const QJsonValue& value)
{
    return [key, value](QJsonObject& job) { set(job, key, value); };
}

// Appends to the base's bindings instead of replacing them: "inputData" stays mapped, so
// validation gets past the missing-input check and reaches the rule about the added entries.
Edit withBindings(QJsonArray extra)
{
    return [extra](QJsonObject& job) {
        // value() and toArray() hand back a copy, so the longer array has to be stored in the Job
        // again.
        QJsonArray bindings = job.value("bindings").toArray();
        for (const QJsonValue& b : extra)
            bindings.append(b);
        set(job, "bindings", bindings);
    };
}

// The base's run.sh stays in the list, so the entry script is still supplied and an added target
// can collide with it: "a/../run.sh" cleans to "run.sh" and is refused as a repeat.
Edit withFiles(QJsonArray extra)
{
    return [extra](QJsonObject& job) {
        QJsonArray files = job.value("files").toArray();
        for (const QJsonValue& f : extra)
            files.append(f);
        set(job, "files", files);
    };
}

// Replaces the whole output object, so a row has to spell out each output key it needs; nothing is
// merged with the base.
Edit withOutput(const QJsonObject& output)
{
    return with("output", output);
}

const QJsonObject kGoodOutput{{"data", "out/inv.dat"}, {"definition", "out/inv.dfn"}, {"importJson", "r.json"}};

}  // namespace

TEST(JobChecks, JobsAndTheirFirstFailure)
{
    const auto B = bindingsJob;
    const auto F = fieldsJob;
    const Edit none = [](QJsonObject&) {};
    const QString label81 = QString(81, QLatin1Char('a'));
    // The rows depend on the order of the checks, since one message is reported per Job: a new row
    // should break one rule and satisfy those checked before it. Limits are tested on both sides,
    // such as a label of 80 and 81 characters or a count of 10000 and 10001. A bindings key that
    // is empty or of the wrong type is reported as a missing input mapping, while a Job with
    // neither bindings nor fields gets kNoBindings.
    const std::vector<JobCase> cases{
        {"bindings Job without output", B, none, {}},
        {"fields Job", F, none, {}},
        // Labels.
        {"numeric label", B, with("runLabel", 5), kLabel},
        {"blank label", B, with("runLabel", "   "), {}},
        {"81 characters", B, with("runLabel", label81), kLabel},
        {"80 characters", B, with("runLabel", label81.left(80)), {}},
        {"dots, spaces and dashes", B, with("runLabel", "Run 2025.01_a-b"), {}},
        {"leading dash", B, with("runLabel", "-x"), kLabel},
        // Forms.
        {"empty bindings", B, with("bindings", QJsonArray{}), kNoInput},
        {"bindings not an array", B, with("bindings", "x"), kNoInput},
        {"input mode is case-sensitive", B, with("bindings", QJsonArray{binding("inputData", "Input")}), kNoInput},
        {"neither bindings nor fields", F, [](QJsonObject& j) { j.remove("fields"); }, kNoBindings},
        // Names.
        {"blank name", B, with("name", "  "), kName},
        {"name with a slash", B, with("name", "a/b"), kFolderName},
        {"name with a backslash", B, with("name", "a\\b"), kFolderName},
        {"name of the parent", B, with("name", ".."), kFolderName},
        {"name of the folder itself", B, with("name", "."), kFolderName},
        {"name with a control character", B, with("name", "a\tb"), kFolderName},
        {"name with spaces inside", B, with("name", "my demo"), {}},
        // Script paths.
        {"bindings: empty recovery", B, with("recoveryEntry", ""), {}},
        {"fields: empty recovery", F, with("recoveryEntry", ""), kScripts},
        {"absolute entry", B, with("entry", "/bin/sh"), kScripts},
        {"climbing recovery", B, with("recoveryEntry", "../x.sh"), kScripts},
        // Bindings.
        {"same binding name twice", B, withBindings({binding("Depth", "text"), binding("Depth", "text")}), kBindings},
        {"names differing in case", B, withBindings({binding("depth", "text"), binding("Depth", "text")}), {}},
        {"name starting with a digit", B, withBindings({binding("1x", "text")}), kBindings},
        {"mode in the wrong case", B, withBindings({binding("a", "Column")}), kBindings},
        {"blank auto folder", B, withBindings({binding("out", "path", "  ")}), {}},
        {"climbing auto folder", B, withBindings({binding("out", "path", "../out")}),
         QStringLiteral("Auto folder ${out} needs a safe run-relative folder name.")},
        {"drive auto folder", B, withBindings({binding("o2", "path", "C:/out")}),
         QStringLiteral("Auto folder ${o2} needs a safe run-relative folder name.")},
        // Fields.
        {"count 0", F, with("fields", QJsonArray{field("REC", "@record", 1), field("EM", "EM_Z", 0)}), kFields},
        {"count 10001", F, with("fields", QJsonArray{field("REC", "@record", 1), field("EM", "EM_Z", 10001)}), kFields},
        {"count 10000", F, with("fields", QJsonArray{field("REC", "@record", 1), field("EM", "EM_Z", 10000)}), {}},
        {"fractional count", F, with("fields", QJsonArray{field("REC", "@record", 1), field("EM", "EM_Z", 2.5)}),
         kFields},
        {"lower-case label", F, with("fields", QJsonArray{field("REC", "@record", 1), field("em", "EM_Z", 1)}),
         kFields},
        {"repeated label", F, with("fields", QJsonArray{field("REC", "@record", 1), field("REC", "EM_Z", 1)}),
         kFields},
        {"empty source", F, with("fields", QJsonArray{field("REC", "@record", 1), field("EM", "", 1)}), kFields},
        {"record of count 3", F, with("fields", QJsonArray{field("REC", "@record", 3)}), kScalar},
        {"two records", F, with("fields", QJsonArray{field("REC", "@record", 1), field("R2", "@record", 1)}),
         kOneRecord},
        {"no record", F, with("fields", QJsonArray{field("EM", "EM_Z", 1)}), kOneRecord},
        // Library files.
        {"reserved target in other case", B, withFiles({file("a.json", "Run.JSON")}), kFiles},
        {"reserved launcher", B, withFiles({file("s.sh", "supervisor.sh")}), kFiles},
        {"targets differing in case", B, withFiles({file("a", "scripts/a.sh"), file("b", "SCRIPTS/A.SH")}), kFiles},
        {"recipe-named target", B, withFiles({file("x", "import-recipe-x.json")}), kFiles},
        {"recipe-like text file", B, withFiles({file("x", "import-recipe.txt")}), {}},
        {"target cleaned before compare", B, withFiles({file("x", "a/../run.sh")}), kFiles},
        {"absolute source", B, withFiles({file("/etc/passwd", "p")}), kFiles},
        // Entries in files.
        {"entry in a subfolder", B,
         [](QJsonObject& j) {
             set(j, "entry", "scripts/run.sh");
             set(j, "files", QJsonArray{file("scripts/run.sh", "scripts/run.sh")});
         },
         {}},
        {"entry not cleaned", B,
         [](QJsonObject& j) {
             set(j, "entry", "./run.sh");
         },
         kEntries},
        {"entry naming a reserved file", B, with("entry", "run.json"), kEntries},
        {"recovery not among files", B, with("recoveryEntry", "collate.sh"), kEntries},
        // Output.
        {"fields Job without output", F, [](QJsonObject& j) { j.remove("output"); }, kData},
        {"complete output", B, withOutput(kGoodOutput), {}},
        {"climbing data", B, withOutput({{"data", "../inv.dat"}, {"importJson", "r.json"}}), kData},
        {"absolute definition", B, withOutput({{"data", "a.dat"}, {"definition", "/a.dfn"}, {"importJson", "r"}}),
         kDefinition},
        {"empty definition", B, withOutput({{"data", "a.dat"}, {"definition", ""}, {"importJson", "r"}}), {}},
        {"unsafe project folder", B, withOutput({{"data", "a.dat"}, {"projectFolder", "a:b"}, {"importJson", "r"}}),
         kProjectFolder},
        {"blank recipe, no mappings", B, withOutput({{"data", "a.dat"}, {"importJson", "  "}}), kRecipe},
        {"inline mappings", B,
         withOutput({{"data", "a.dat"}, {"import", QJsonObject{{"columnMappings", QJsonArray{QJsonObject{}}}}}}), {}},
        {"missing recipe file is not opened", B, withOutput({{"data", "a.dat"}, {"importJson", "nowhere.json"}}), {}},
    };
    for (const JobCase& c : cases) {
        QJsonObject job = c.base();
        c.edit(job);
        // A passing Job must leave the error text alone, so a marker is put in and expected back.
        // Starting with an empty text would hide a needless write of an empty one.
        QString error = QStringLiteral("untouched");
        const bool ok = validateJob(job, &error);
        EXPECT_EQ(ok, c.message.isEmpty()) << c.what;
        EXPECT_EQ(error, c.message.isEmpty() ? QStringLiteral("untouched") : c.message) << c.what;
    }
}

TEST(JobChecks, SafeRelativePaths)
{
    // The path is judged after cleaning: "a/../b" becomes "b" and stays inside, while "a/../../x"
    // becomes "../x" and leaves. "." and "./" name the folder itself and are refused, as are paths
    // with a colon, which covers drive forms such as "C:x". A leading backslash is refused like a
    // leading slash, though one inside a path is accepted.
    const std::vector<std::pair<const char*, bool>> cases{
        {"out/run.sh", true}, {"a/../b", true},  {"a\\b", true}, {"../x", false}, {"a/../../x", false},
        {"./", false},        {".", false},      {"C:x", false}, {"x:y", false},  {"/x", false},
        {"\\x", false},       {"", false},       {"..", false},  {"a/./b", true},
    };
    for (const auto& [path, safe] : cases)
        EXPECT_EQ(isSafeRelativePath(QString::fromUtf8(path)), safe) << path;
}

TEST(JobChecks, RunRelativeFoldersStayInsideWithoutLinks)
{
    QTemporaryDir dir;
    const QString run = dir.filePath("run");
    ASSERT_TRUE(QDir().mkpath(run));
    QString resolved;
    QString error;

    // Neither "results" nor "project" exists yet, so folders that are still to be created must
    // resolve too.
    EXPECT_TRUE(resolveRunRelativeFolder(run, "results/project", &resolved, &error)) << error.toStdString();
    EXPECT_EQ(resolved, QDir::cleanPath(run + "/results/project"));

    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
    // Now a parent of the requested folder is a link. The path is unchanged as text, so only a
    // look at the file system can refuse it.
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), run + "/results"));
    EXPECT_FALSE(resolveRunRelativeFolder(run, "results/project", &resolved, &error));
    EXPECT_EQ(error, "Result project folder must stay inside the run folder without links.");
    // The path is the one spelled below the run folder, not the target of the link.
    EXPECT_EQ(resolved, QDir::cleanPath(run + "/results/project"));

    // A link back to the Run Folder itself is still a link.
    ASSERT_TRUE(QFile::link(run, run + "/self"));
    EXPECT_FALSE(resolveRunRelativeFolder(run, "self", &resolved, &error));

    // A path that is refused for its text fails before a result is stored, so the caller's earlier
    // value has to survive.
    resolved = "kept";
    EXPECT_FALSE(resolveRunRelativeFolder(run, "../up", &resolved, &error));
    EXPECT_EQ(error, "Result project folder must be a safe run-relative path.");
    EXPECT_EQ(resolved, "kept");

    // Nothing of a Run Folder that does not exist yet can lead out of it.
    EXPECT_TRUE(resolveRunRelativeFolder(dir.filePath("missing"), "a", &resolved, &error));
    // QFile::remove deletes the link itself and not the folder it points to, which makes room for
    // a real "results" folder.
    QFile::remove(run + "/results");
    ASSERT_TRUE(QDir().mkpath(run + "/results"));
    // The last argument is the text to report in place of the standard one, as the refusal below
    // shows.
    EXPECT_TRUE(resolveRunRelativeFolder(run, "results", &resolved, &error, "custom")) << error.toStdString();
    // Here the link is the last part of the path, so the check has to cover the target itself as
    // well as the folders above it.
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), run + "/results/data.dat"));
    EXPECT_FALSE(resolveRunRelativeFolder(run, "results/data.dat", &resolved, &error, "custom"));
    EXPECT_EQ(error, "custom");
}

TEST(JobChecks, RunTimestampsBecomeLocal)
{
    QJsonObject run{{"createdUtc", "2025-03-07T13:03:22.125Z"}, {"updatedLocal", "old"}};
    QString error;
    ASSERT_TRUE(markRunUpdated(run, &error)) << error.toStdString();
    EXPECT_FALSE(run.contains("createdUtc"));
    // The old UTC key gives way to a local one. The expected text is worked out with Qt, so it
    // holds in any time zone: one hour east of UTC, 13:03:22.125Z becomes 14:03:22.125.
    EXPECT_EQ(run.value("createdLocal").toString(),
              QDateTime::fromString("2025-03-07T13:03:22.125Z", Qt::ISODateWithMs).toLocalTime().toString(Qt::ISODateWithMs));
    EXPECT_NE(run.value("updatedLocal").toString(), "old");
    // Qt writes local times without a suffix, so a final Z would mean that UTC was stored under a
    // local key.
    EXPECT_FALSE(run.value("updatedLocal").toString().endsWith('Z'));

    // Both UTC values are unreadable, and the message names createdUtc. A failed conversion leaves
    // updatedLocal as it was, so the run does not look freshly updated.
    QJsonObject bad{{"createdUtc", "yesterday"}, {"updatedUtc", "also bad"}, {"updatedLocal", "old"}};
    EXPECT_FALSE(markRunUpdated(bad, &error));
    EXPECT_EQ(error, "Cannot convert the stored createdUtc timestamp to local time.");
    EXPECT_EQ(bad.value("updatedLocal").toString(), "old");
}

TEST(JobChecks, FileUtilitiesReportTheirFailures)
{
    QTemporaryDir dir;
    QString error;
    QJsonObject object;
    EXPECT_FALSE(readJsonObjectFile(dir.filePath("none.json"), &object, &error));
    // The reason after the colon is left open, so the check does not depend on its wording.
    EXPECT_TRUE(error.startsWith("Cannot read " + dir.filePath("none.json") + ": ")) << error.toStdString();

    // A folder or a named pipe is refused at once; a pipe is never opened to wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.json")).constData(), 0600), 0);
    // "." leads to the temporary folder itself and stands for the folder case. Opening a pipe for
    // reading normally blocks until someone opens it for writing, so a reader that opened first
    // and checked later would hang here instead of failing.
    for (const char* name : {"pipe.json", "."}) {
        QByteArray bytes;
        EXPECT_FALSE(readFileBytes(dir.filePath(name), &bytes, &error)) << name;
        EXPECT_EQ(error, "Cannot read " + dir.filePath(name) + ": not a regular file");
    }

    // One call creates both "a" and "a/b". The content is valid JSON but an array, and reading it
    // as an object has to be reported as invalid as well.
    ASSERT_TRUE(writeFileCreatingParents(dir.filePath("a/b/list.json"), "[1]", &error));
    EXPECT_FALSE(readJsonObjectFile(dir.filePath("a/b/list.json"), &object, &error));
    EXPECT_TRUE(error.startsWith("Invalid JSON in " + dir.filePath("a/b/list.json") + ": ")) << error.toStdString();

    // A file where a parent folder must go.
    ASSERT_TRUE(writeFileCreatingParents(dir.filePath("plain"), "x", &error));
    EXPECT_FALSE(writeFileCreatingParents(dir.filePath("plain/child.json"), "{}", &error));
    EXPECT_EQ(error, "Cannot create parent directory for " + dir.filePath("plain/child.json"));
    // A folder where the file must go: the earlier content is untouched.
    EXPECT_FALSE(writeFileCreatingParents(dir.filePath("a/b"), "{}", &error));
    EXPECT_TRUE(error.startsWith("Cannot write " + dir.filePath("a/b") + ": ")) << error.toStdString();

    // The name is attached as it stands, with its leading space, so nothing may be trimmed on the
    // way to the folder.
    EXPECT_EQ(playbookFolderPath("/p", " odd name"), "/p/playbook- odd name");
    // Adding or removing a binding mode means changing this count.
    EXPECT_EQ(bindingModeKeys().size(), 13);
    EXPECT_EQ(projectValueTokens().first(), "@crs");
}

TEST(JobChecks, MainProgramIsTessaronBesideThisProgram)
{
    // The test program is not named tessaron; the window program is looked for beside it.
    const QString self = QCoreApplication::applicationFilePath();
    const QString beside = QDir(QFileInfo(self).absolutePath()).filePath("tessaron");
    // The expectation follows the build folder: if a regular file named tessaron lies beside the
    // test program, that is the answer, otherwise the running program itself. The test therefore
    // works whether or not the window program has been built.
    EXPECT_EQ(mainProgramExecutablePath(), QFileInfo(beside).isFile() ? beside : self);
}
