// A binding Job's fields and parameters, and the run tokens filled in once the run folder exists.

#include "processing/external/RunInput.h"
#include "processing/external/RunTokens.h"

#include "core/ProjectDataset.h"
#include "core/StationDefinition.h"
#include "core/archive/Manifest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace processing::external;

namespace {

// Builds one channel per entry in times: the time is the x value of a sample and its y value is a
// constant 1, as these tests compare timing and not amplitudes. The default kind marks a TEM
// series; the tests pass 2 for an auxiliary one.
core::StationSeries series(const char* name, const QList<double>& times, qint32 kind = core::kTemSeriesKind)
{
    core::StationSeries s;
    s.name = name;
    s.kind = kind;
    for (double t : times)
        s.samples.append(QPointF(t, 1));
    QVariantList widths;
    // One width per time, so the metadata list and the samples have the same length even for the
    // short series.
    for (qsizetype i = 0; i < times.size(); ++i)
        widths.append(1.0);
    s.metadata.insert("widths_msec", widths);
    return s;
}

// One line with two stations, each carrying "Z" with 7 channels and "AUX" with 2. The argument
// sets the times of Z at the second station only, so a test can make the stations disagree; by
// default they are equal.
core::ProjectDataset bindingDataset(const QList<double>& secondTimes = {2, 3, 4, 5, 6, 7, 8})
{
    core::Station a;
    a.station = 1;
    a.series = {series("Z", {2, 3, 4, 5, 6, 7, 8}), series("AUX", {0, 1}, 2)};
    // Copied first, then only Z is replaced, so AUX stays the same at both stations.
    core::Station b = a;
    b.series[0] = series("Z", secondTimes);
    core::Line line;
    line.name = "L1";
    line.stations = {a, b};
    core::ProjectDataset dataset;
    dataset.lines = {line};
    return dataset;
}

// The name and mode are written last and win over equal keys in extra. A null mode leaves the key
// out altogether, which one of the refusal cases needs.
QJsonObject binding(const char* name, const char* mode, QJsonObject extra = {})
{
    extra.insert("name", name);
    if (mode)
        extra.insert("mode", mode);
    return extra;
}

// The "keep" parameter is there to show that parameters the job already has survive when those
// from the bindings are added.
QJsonObject jobWith(const QJsonArray& bindings)
{
    return QJsonObject{{"name", "demo"}, {"bindings", bindings}, {"parameters", QJsonObject{{"keep", "me"}}}};
}

TEST(ComponentBindingsTest, FieldsAndParameters)
{
    // Columns are handed out in binding order: rec takes 1, aux takes 2 and 3, and z starts at 4.
    // For z, a last channel of 0 means up to the end, so channels 2 to 7 give 6 columns. The label
    // binding is accepted with an empty value because it also has a default, itself empty.
    const QJsonObject job = jobWith({
        binding("rec", "column", {{"source", "@record"}}),
        binding("aux", "column", {{"source", "AUX"}, {"scale", "2"}, {"columnFormat", "c{n}/{n}"}}),
        binding("z", "column", {{"source", "Z"}, {"first", 2}, {"last", 0}}),
        binding("label", "text", {{"value", ""}, {"default", ""}}),
        binding("data", "input"),
        binding("out", "path"),
        binding("crs", "projectValue", {{"source", "@crs"}}),
        binding("gates", "windowCount", {{"source", "z"}}),
        binding("centres", "windowCentresMs", {{"source", "z"}}),
    });
    // Starts as a copy of the job, so the parameters already present are there to be kept.
    QJsonObject out = job;
    QString error;
    ASSERT_TRUE(applyComponentBindings(job, bindingDataset(), &out, &error)) << error.toStdString();
    const QJsonArray fields = out.value("fields").toArray();
    ASSERT_EQ(fields.size(), 3);  // "@record" is mapped: no "_record" entry
    // The binding gave no channel range, so the full one, 1 to 2, is filled in. Its scale was the
    // text "2" and comes out as a number.
    EXPECT_EQ(fields[1].toObject(), (QJsonObject{{"label", "aux"}, {"source", "AUX"}, {"count", 2}, {"first", 1},
                                                 {"last", 2}, {"column", 2}, {"scale", 2}}));
    EXPECT_EQ(fields[2].toObject().value("column").toInt(), 4);
    EXPECT_EQ(fields[2].toObject().value("count").toInt(), 6);
    // Both {n} in the column format are replaced, giving "c2/2". The window centres follow the
    // chosen channels and so begin with 3, the time of channel 2. The path and the project value
    // hold only markers here, since they depend on the run folder and the project;
    // completeBindingTokens supplies the real values.
    EXPECT_EQ(out.value("parameters").toObject(),
              (QJsonObject{{"keep", "me"}, {"rec", "1"}, {"aux", "c2/2"}, {"z", "4"}, {"label", ""},
                           {"data", "input.dat"}, {"out", "__AUTO_PATH__"}, {"crs", "__PROJECT_VALUE__"},
                           {"gates", 6}, {"centres", "3, 4, 5, 6, 7, 8"}}));

    // Maps one of the two AUX channels and no @record, so this time the "_record" field has to be
    // added.
    const QJsonObject plain = jobWith({binding("a", "column", {{"source", "AUX"}, {"last", 1}})});
    ASSERT_TRUE(applyComponentBindings(plain, bindingDataset(), &out, &error));
    EXPECT_EQ(out.value("fields").toArray().last().toObject(),
              (QJsonObject{{"label", "_record"}, {"source", "@record"}, {"count", 1}}));

    // A job without bindings passes through unchanged. Even the field list with a bare number in
    // it is neither checked nor altered.
    QJsonObject noBindings{{"name", "x"}, {"fields", QJsonArray{1}}};
    ASSERT_TRUE(applyComponentBindings(noBindings, bindingDataset(), &out, &error));
    EXPECT_EQ(out, noBindings);
}

TEST(ComponentBindingsTest, ColumnsOfOneFiveAndTwoChannels)
{
    core::ProjectDataset dataset = bindingDataset();
    // Only the first of the two stations gets this series, and the mapping is still accepted with
    // its five channels.
    dataset.lines[0].stations[0].series.append(series("FIVE", {1, 2, 3, 4, 5}, 2));
    const QJsonObject job = jobWith({binding("a", "column", {{"source", "@station"}}),
                                     binding("b", "column", {{"source", "FIVE"}}),
                                     binding("c", "column", {{"source", "AUX"}})});
    QJsonObject out;
    QString error;
    ASSERT_TRUE(applyComponentBindings(job, dataset, &out, &error)) << error.toStdString();
    const QJsonObject parameters = out.value("parameters").toObject();
    // Without a format a script gets the column number itself.
    EXPECT_EQ(parameters.value("a").toString(), "1");
    EXPECT_EQ(parameters.value("b").toString(), "2");
    // One station column and five channels come first, so c starts at 1 + 5 + 1 = 7.
    EXPECT_EQ(parameters.value("c").toString(), "7");
    EXPECT_EQ(out.value("fields").toArray().last().toObject().value("label").toString(), "_record");
}

TEST(ComponentBindingsTest, Refusals)
{
    // A valid mapping that the window cases can refer to, so that each of them fails at its second
    // binding.
    const QJsonObject z = binding("z", "column", {{"source", "Z"}});
    const struct {
        const char* what;
        QJsonArray bindings;
        core::ProjectDataset dataset;
        // Null where the test requires only that the job is refused and leaves the wording open.
        const char* error;
    } cases[] = {
        {"unknown series", {binding("q", "column", {{"source", "NOPE"}})}, bindingDataset(),
         "Invalid field/channel range for ${q}: 'NOPE', 1-1 (available 1)."},
        {"last beyond the series", {binding("q", "column", {{"source", "Z"}, {"first", 2}, {"last", 9}})},
         bindingDataset(), "Invalid field/channel range for ${q}: 'Z', 2-9 (available 7)."},
        {"scaled core field", {binding("q", "column", {{"source", "@station"}, {"scale", 2}})}, bindingDataset(),
         "Export scale for ${q} must be finite; core fields require 1."},
        {"scale text", {binding("q", "column", {{"source", "Z"}, {"scale", "big"}})}, bindingDataset(),
         "Export scale for ${q} must be finite; core fields require 1."},
        {"format without {n}", {binding("q", "column", {{"source", "@station"}, {"columnFormat", "Column"}})},
         bindingDataset(), "Column format for ${q} must contain {n} for its 1-based index."},
        {"text without value", {binding("q", "text", {{"value", ""}})}, bindingDataset(),
         "Set a value or mapping for ${q}."},
        {"window on a series directly", {z, binding("w", "windowTimes", {{"source", "Z"}})}, bindingDataset(),
         "${w} must reference a component field mapping, not a project field directly."},
        {"binding without mode", {z, binding("w", nullptr, {{"source", "Z"}})}, bindingDataset(),
         "${w} must reference a component field mapping, not a project field directly."},
        {"window on an auxiliary channel",
         {binding("a", "column", {{"source", "AUX"}}), binding("w", "windowTimes", {{"source", "a"}})},
         bindingDataset(), "${w} must reference a TEM component mapping."},
        {"different gate times", {z, binding("w", "windowCentres", {{"source", "z"}})},
         bindingDataset({2, 3, 4, 5, 6, 7, 9}),
         "Component 'Z' has inconsistent gate timing between stations. A single system template cannot describe both."},
        {"fewer channels", {z, binding("w", "windowCentres", {{"source", "z"}})}, bindingDataset({2, 3}),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so output or a message from one case cannot satisfy the checks
        // of the next.
        QJsonObject out;
        QString error;
        EXPECT_FALSE(applyComponentBindings(jobWith(c.bindings), c.dataset, &out, &error));
        if (c.error) {
            EXPECT_EQ(error.toStdString(), c.error);
        }
        // In several cases z is mapped correctly before another binding fails; the parameter it
        // gave must not show up in the output of a refused job.
        EXPECT_FALSE(out.value("parameters").toObject().contains("z"));
    }
    // A window count does not look at the gate times.
    QJsonObject out;
    QString error;
    // The last gate differs between the stations (8 and 9), which makes windowCentres fail in the
    // table above. A count needs only the number of channels, 7 at both.
    EXPECT_TRUE(applyComponentBindings(jobWith({z, binding("n", "windowCount", {{"source", "z"}})}),
                                       bindingDataset({2, 3, 4, 5, 6, 7, 9}), &out, &error))
        << error.toStdString();
}

TEST(RunTokensTest, ColumnTokensOfAPlainJob)
{
    QJsonObject tokens;
    // Each token is the first column of its field, so the channel counts before it add up: A is 1,
    // B is 1 + 1 = 2, and C is 2 + 3 = 5.
    addColumnTokens(QJsonObject{{"fields", QJsonArray{QJsonObject{{"label", "A"}, {"count", 1}},
                                                      QJsonObject{{"label", "B"}, {"count", 3}},
                                                      QJsonObject{{"label", "C"}, {"count", 1}}}}},
                    tokens);
    EXPECT_EQ(tokens, (QJsonObject{{"COL_A", 1}, {"COL_B", 2}, {"COL_C", 5}}));
}

// A project folder whose index knows the given lines with their station definitions.
QString writeIndex(const QTemporaryDir& dir, const std::string& crs,
                   const std::vector<std::pair<std::string, core::StationDefinition>>& lines)
{
    core::archive::Manifest manifest;
    manifest.coordinateReference = crs;
    for (const auto& [id, definition] : lines) {
        core::archive::ManifestLine entry;
        entry.lineId = id;
        // Only the index is written; the line files it names are never created, as the tokens need
        // nothing but the definitions.
        entry.blobFilename = id + ".qirline";
        entry.stationDefinition = definition;
        manifest.lines.push_back(entry);
    }
    std::error_code ec;
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(core::archive::saveManifest(manifest, QDir(dir.path()).filePath("project.archive").toStdString(), ec))
        << ec.message();
    return dir.path();
}

TEST(RunTokensTest, ProjectValuesAndOutputFolders)
{
    QTemporaryDir project;
    QTemporaryDir run;
    core::StationDefinition definition;
    definition.mode = core::StationDefinition::ModeAlongLineDistance;
    core::StationDefinition other = definition;
    // The start station is the only difference, and it is enough for the two definitions to count
    // as different.
    other.startStation = 5000;
    writeIndex(project, " GDA94 / MGA zone 52 ", {{"A100", definition}, {"B100", other}});
    core::ProjectDataset dataset;
    // C200 is in the dataset but not in this project's index. That does no harm as long as the
    // selection leaves it out.
    for (const char* name : {"A100", "B100", "C200"}) {
        core::Line line;
        line.name = line.id = name;
        dataset.lines.append(line);
    }
    Selection selection;
    selection.lineIndices = {0, 1};
    selection.numericLineNumbers = false;

    const QJsonObject job{{"bindings", QJsonArray{binding("crs", "projectValue", {{"source", "@crs"}}),
                                                  binding("name", "projectValue", {{"source", "@projectName"}}),
                                                  binding("runDir", "projectValue", {{"source", "@runFolder"}}),
                                                  binding("defs", "projectValue", {{"source", "@station_definition"}}),
                                                  binding("out", "path", {{"value", "  "}}),
                                                  binding("sub", "path", {{"value", "a/b"}})}}};
    SourceArchive archive(project.path());
    // An existing token, to show that completing adds to the object and does not replace it.
    QJsonObject tokens{{"keep", 1}};
    QString error;
    ASSERT_TRUE(completeBindingTokens(job, dataset, selection, project.path(), run.path(), archive, tokens, &error))
        << error.toStdString();
    // The coordinate reference is passed on as stored, with its outer spaces.
    EXPECT_EQ(tokens.value("crs").toString(), " GDA94 / MGA zone 52 ");
    EXPECT_EQ(tokens.value("name").toString(), QFileInfo(project.path()).fileName());
    EXPECT_EQ(tokens.value("runDir").toString(), run.path());
    // A path binding with a blank value falls back to the folder "output".
    EXPECT_EQ(tokens.value("out").toString(), run.filePath("output"));
    // Missing parent folders are created too.
    EXPECT_TRUE(QFileInfo(run.filePath("a/b")).isDir());
    EXPECT_EQ(tokens.value("keep").toInt(), 1);
    const QJsonObject defs = QJsonDocument::fromJson(tokens.value("defs").toString().toUtf8()).object();
    // A100 and B100 have different definitions, so one common definition cannot describe the
    // selection and each line gets its own.
    EXPECT_EQ(defs.value("mode").toString(), "perLine");
    // The JSON is written compactly, which keeps the token a single word in a script.
    EXPECT_FALSE(tokens.value("defs").toString().contains(' '));

    // Numeric identifiers: both lines export 100.
    selection.numericLineNumbers = true;
    // With numeric identifiers A100 and B100 both become 100. One key cannot stand for two
    // different definitions, so the tokens are refused.
    EXPECT_FALSE(completeBindingTokens(job, dataset, selection, project.path(), run.path(), archive, tokens, &error));
    EXPECT_EQ(error, "Lines with different station definitions export the same line identifier '100'.");

    QTemporaryDir same;
    // Now A100 and B100 agree and only C200 differs. The coordinate reference consists of blanks,
    // for the refusal further down.
    writeIndex(same, "   ", {{"A100", definition}, {"B100", definition}, {"C200", other}});
    SourceArchive sameArchive(same.path());
    // Index 3 is the "defs" binding. The others are left out because @crs would be refused for
    // this project.
    const QJsonObject definitionsOnly{{"bindings", QJsonArray{job["bindings"].toArray()[3]}}};
    ASSERT_TRUE(completeBindingTokens(definitionsOnly, dataset, selection, same.path(), run.path(), sameArchive,
                                      tokens, &error))
        << error.toStdString();
    // Equal definitions are written once for the whole selection.
    EXPECT_NE(QJsonDocument::fromJson(tokens.value("defs").toString().toUtf8()).object().value("mode").toString(),
              "perLine");
    // Per line, A100 and B100 share one entry under 100: their definitions are equal.
    selection.lineIndices = {0, 1, 2};
    ASSERT_TRUE(completeBindingTokens(definitionsOnly, dataset, selection, same.path(), run.path(), sameArchive,
                                      tokens, &error))
        << error.toStdString();
    const QJsonObject perLine = QJsonDocument::fromJson(tokens.value("defs").toString().toUtf8()).object();
    EXPECT_EQ(perLine.value("mode").toString(), "perLine");
    const QString perLineText = tokens.value("defs").toString();
    // The entries are keyed by the exported numbers: 100 for both A100 and B100, and 200 for C200.
    // The original names must not appear.
    EXPECT_TRUE(perLineText.contains("\"100\"") && perLineText.contains("\"200\"")) << perLineText.toStdString();
    EXPECT_FALSE(perLineText.contains("A100"));
    // Back to the two lines with equal definitions, so the refusals below have one cause each.
    selection.lineIndices = {0, 1};

    // A coordinate reference made only of blanks counts as missing, and an unknown @ name is
    // reported together with the binding that uses it.
    const struct {
        QJsonObject binding;
        const char* error;
    } refusals[] = {
        {binding("crs", "projectValue", {{"source", "@crs"}}), "The source project has no coordinate reference for ${crs}."},
        {binding("x", "projectValue", {{"source", "@nope"}}), "Unknown project value '@nope' for ${x}."},
    };
    for (const auto& r : refusals) {
        EXPECT_FALSE(completeBindingTokens(QJsonObject{{"bindings", QJsonArray{r.binding}}}, dataset, selection,
                                           same.path(), run.path(), sameArchive, tokens, &error));
        EXPECT_EQ(error, r.error);
    }
    // Only the id changes while the name stays "B100". The refusal shows that definitions are
    // looked up by id, and that one selected line without a definition is enough to stop.
    dataset.lines[1].id = "C100";
    EXPECT_FALSE(completeBindingTokens(definitionsOnly, dataset, selection, same.path(), run.path(), sameArchive,
                                       tokens, &error));
    EXPECT_EQ(error, "Line 'C100' has no saved station definition. Import or reassign its stations and save the "
                     "source project before using @station_definition.");
}

}  // namespace
