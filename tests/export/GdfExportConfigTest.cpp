// GDF export configuration: its JSON file, default names and the line selection.

#include "core/ProjectDataset.h"
#include "export/GdfExport.h"
#include "export/GdfExportConfig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

using namespace exporting;

namespace {

// Returns the full path so that a call can be passed straight to the loader. The file is flushed
// and closed when the function returns, before the caller reads it, and Truncate lets successive
// cases reuse one name.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return file.fileName();
}

// Sets nothing but the ids, in list order, so a line's index equals the position of its id in the
// list.
core::ProjectDataset datasetWithIds(const QStringList& ids)
{
    core::ProjectDataset dataset;
    for (const QString& id : ids) {
        core::Line line;
        line.id = id;
        dataset.lines << line;
    }
    return dataset;
}

}  // namespace

// Covers which malformed values are rejected and which fall back to a default. A wrongly typed
// selectAllLines is ignored and stays true, but a nullValue that is present and not a number fails
// the load, even when it is JSON null.
TEST(GdfExportConfig, LoadRules)
{
    // A blank outputPath gives way to the older-style key "output". Numeric ids are not accepted
    // as strings, so [1001, 1002] counts as an empty selection. An array at top level is valid
    // JSON but not an object, which is why its message carries the parser's "no error occurred".
    const struct {
        QByteArray json;
        QString error;  // empty: loads
        QString outputPath;
        bool selectAll;
        std::optional<double> nullValue;
    } cases[] = {
        {R"({"output": "D:/x/a.dat"})", "", "D:/x/a.dat", true, std::nullopt},
        {R"({"outputPath": " ", "output": "b.dat"})", "", "b.dat", true, std::nullopt},
        {R"({"output": "a", "selectAllLines": false, "selectedLineIds": [1001, 1002]})",
         "selectedLineIds must contain at least one line when selectAllLines=false", "", true, std::nullopt},
        {R"({"output": "a", "selectAllLines": "no"})", "", "a", true, std::nullopt},
        {R"({"output": "a", "nullValue": 0})", "", "a", true, 0.0},
        {R"({"output": "a", "nullValue": "0"})", "nullValue must be a finite numeric value", "", true, std::nullopt},
        {R"({"output": "a", "nullValue": null})", "nullValue must be a finite numeric value", "", true, std::nullopt},
        {R"([])", "Invalid JSON: no error occurred", "", true, std::nullopt},
        {R"({"output": "a",)", "Invalid JSON: ", "", true, std::nullopt},
        {R"({"version": 7})", "Missing required field: outputPath", "", true, std::nullopt},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        // Starts with old text to show that a successful load clears the message.
        QString error = QStringLiteral("stale");
        const std::optional<GdfExportConfig> config = loadGdfExportConfig(write(dir, "c.json", c.json), &error);
        if (!c.error.isEmpty()) {
            EXPECT_FALSE(config.has_value());
            // Compares the beginning only, since the parser's own wording follows "Invalid JSON:
            // ".
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(config.has_value()) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(config->outputPath, c.outputPath);
        EXPECT_EQ(config->selectAllLines, c.selectAll);
        // None of the cases sets these options, so this checks their defaults: numeric line ids
        // off, all four content groups on.
        EXPECT_FALSE(config->forceNumericLineId);
        EXPECT_TRUE(config->includeCdiConductivity && config->includeCdiDepth && config->includeAuxFields
                    && config->includeTemArrays);
        EXPECT_EQ(config->nullValue, c.nullValue);
    }
    QString error;
    EXPECT_FALSE(loadGdfExportConfig(dir.filePath("none.json"), &error).has_value());
    EXPECT_EQ(error, "Unable to open " + dir.filePath("none.json") + ": No such file or directory");
}

TEST(GdfExportConfig, SaveAndLoadRoundTrip)
{
    GdfExportConfig config;
    config.outputPath = QStringLiteral("/data/out/survey.dat");
    config.selectAllLines = false;
    // Padding, blanks and repeats are cleaned up somewhere between saving and loading, and
    // first-seen order is kept: these four entries come back as 1001, 1002.
    config.selectedLineIds = {" 1001 ", "", "1002", "1001"};
    config.forceNumericLineId = true;
    config.includeCdiDepth = false;
    config.includeTemArrays = false;
    config.selectedAuxFields = {"Alt", "  ", "Alt", "Mag"};
    config.selectedTemArrays = {"Z_EM"};
    // Compared exactly below, so the number has to survive its JSON text form without losing
    // precision.
    config.nullValue = -1e30;
    QTemporaryDir dir;
    // Neither folder exists yet, so saving has to create both.
    const QString path = dir.filePath("deep/folder/c.export-gdf.json");
    QString error;
    ASSERT_TRUE(saveGdfExportConfig(path, config, &error)) << error.toStdString();
    const std::optional<GdfExportConfig> back = loadGdfExportConfig(path, &error);
    ASSERT_TRUE(back.has_value()) << error.toStdString();
    EXPECT_EQ(back->outputPath, config.outputPath);
    EXPECT_FALSE(back->selectAllLines);
    EXPECT_EQ(back->selectedLineIds, (QStringList{"1001", "1002"}));
    EXPECT_TRUE(back->forceNumericLineId);
    EXPECT_TRUE(back->includeCdiConductivity);
    EXPECT_FALSE(back->includeCdiDepth);
    EXPECT_TRUE(back->includeAuxFields);
    EXPECT_FALSE(back->includeTemArrays);
    EXPECT_EQ(back->selectedAuxFields, (QStringList{"Alt", "Mag"}));
    EXPECT_EQ(back->selectedTemArrays, (QStringList{"Z_EM"}));
    EXPECT_EQ(back->nullValue, -1e30);

    // A folder where the file must go: the save fails and the earlier file stays.
    const QByteArray before = [&] {
        // The lambda's scope closes the file before the failing saves are tried.
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // A directory already holding the target name makes the write fail without depending on file
    // permissions.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("blocked.json")));
    EXPECT_FALSE(saveGdfExportConfig(dir.filePath("blocked.json"), config, &error));
    EXPECT_TRUE(error.startsWith("Unable to write " + dir.filePath("blocked.json"))) << error.toStdString();
    EXPECT_FALSE(saveGdfExportConfig(QStringLiteral("  "), config, &error));
    EXPECT_EQ(error, "No target path provided for GDF export config.");
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);
}

TEST(GdfExportConfig, DefaultPathAndBaseNames)
{
    // Runs of unsuitable characters become one underscore and outer underscores are dropped, so "
    // (" turns into "_" and the final ")" vanishes. When nothing is left the fallback name is
    // used; dots are kept.
    const struct {
        QString text;
        QString base;
    } bases[] = {{"", "gdf_export"}, {"___", "gdf_export"}, {"My Survey (rev B)", "My_Survey_rev_B"},
                 {"Survey.final", "Survey.final"}};
    for (const auto& c : bases)
        EXPECT_EQ(sanitizeGdfExportBaseName(c.text), c.base) << c.text.toStdString();

    QTemporaryDir dir;
    // The two six-digit groups change with the time of the call, so only their shape is checked
    // and the base name is captured for comparison.
    const QRegularExpression stamp(QStringLiteral("^(.*)_\\d{6}_\\d{6}\\.export-gdf\\.json$"));
    // The config goes beside the target file and drops its .dat extension; an empty target means
    // the current directory.
    const struct {
        QString target;
        QString folder;
        QString base;
    } paths[] = {{dir.filePath("My Survey (rev B).dat"), dir.path(), "My_Survey_rev_B"},
                 {dir.filePath("___.dat"), dir.path(), "gdf_export"},
                 {"", QDir::currentPath(), "gdf_export"}};
    for (const auto& c : paths) {
        const QString path = defaultGdfExportConfigPath(c.target);
        EXPECT_EQ(QFileInfo(path).absolutePath(), c.folder);
        const QRegularExpressionMatch match = stamp.match(QFileInfo(path).fileName());
        // The capture below is meaningful only after a match.
        ASSERT_TRUE(match.hasMatch()) << path.toStdString();
        EXPECT_EQ(match.captured(1), c.base);
    }
}

TEST(GdfExportConfig, LineSelection)
{
    // The last line has no id and can be reached only through its position, as line_4. The id
    // "1001.0" is distinct text from "1001".
    core::ProjectDataset dataset = datasetWithIds({"1001", "1002", "1001.0", ""});
    // One unknown id fails the whole request even when others match: 1001 is found, yet 9999
    // rejects it. The wording differs when no id matches at all, and blank ids count as no
    // selection. In the passing case, line_4 gives index 3 and the trimmed 1002 gives index 1.
    const struct {
        QStringList ids;
        bool ok;
        QSet<int> indices;
        QString message;
    } cases[] = {
        {{"1001", "9999", "1001"}, false, {}, "Unknown line IDs in selectedLineIds: 9999"},
        {{"9999", "1002", "x"}, false, {}, "Unknown line IDs in selectedLineIds: 9999, x"},
        {{"line_4", " 1002 "}, true, {1, 3}, ""},
        {{"nope", "x"}, false, {}, "No matching lines found for selectedLineIds: nope, x"},
        {{" "}, false, {}, "No lines were selected for export."},
    };
    for (const auto& c : cases) {
        GdfExportConfig config;
        config.outputPath = QStringLiteral("/tmp/x.dat");
        config.selectAllLines = false;
        config.selectedLineIds = c.ids;
        GdfExportRequest request;
        // False is the opposite of the config's default, so the later check can tell an untouched
        // request from a filled one.
        request.includeAuxFields = false;  // left unchanged on failure
        QString message = QStringLiteral("stale");
        EXPECT_EQ(resolveGdfExportRequest(dataset, config, &request, &message), c.ok) << c.ids.join(',').toStdString();
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(request.selectedLineIndices, c.indices);
        EXPECT_EQ(request.includeAuxFields, !c.ok ? false : true);
    }
    // Selects all lines by default and has no output path yet, which the first check relies on.
    GdfExportConfig all;
    GdfExportRequest request;
    QString message;
    EXPECT_FALSE(resolveGdfExportRequest(dataset, all, &request, &message));
    EXPECT_EQ(message, "Output path is required for GDF export.");
    // The path is still empty here, so this message shows that the null request is tested before
    // the path.
    EXPECT_FALSE(resolveGdfExportRequest(dataset, all, nullptr, &message));
    EXPECT_EQ(message, "Internal error: missing GDF export request output.");
    EXPECT_FALSE(resolveGdfLineSelection(dataset, all, nullptr, &message));
    EXPECT_EQ(message, "Internal error: selectedLineIndices output is null.");
    all.outputPath = QStringLiteral(" /tmp/y.dat ");
    ASSERT_TRUE(resolveGdfExportRequest(dataset, all, &request, &message));
    // Selecting all lines leaves the set empty instead of listing 0 to 3. An explicit selection
    // that names nothing fails, so after success an empty set can be read as no restriction.
    EXPECT_TRUE(request.selectedLineIndices.isEmpty());
    // The spaces around the configured path are trimmed before conversion.
    EXPECT_EQ(request.outputPath, std::filesystem::path("/tmp/y.dat"));
}
