// Libraries, the scan of Playbook folders and playbook.json.

#include "processing/external/PlaybookLibrary.h"

#include "RunFolderFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace processing::external;
using runfixture::readJson;
using runfixture::writeBytes;
using runfixture::writeJson;

namespace {

// Returns the first binding with this name, or an empty object when there is none. A missing
// binding therefore reads as "" or 0 through value(), so tests that expect a key to be absent
// depend on another check that the binding exists.
QJsonObject bindingNamed(const QJsonObject& playbook, const QString& name)
{
    for (const QJsonValue& value : playbook.value("bindings").toArray()) {
        if (value.toObject().value("name").toString() == name)
            return value.toObject();
    }
    return {};
}

// Keeps stored order and duplicates, so comparing the result also checks how often and in what
// order uses were recorded.
QStringList occurrences(const QJsonObject& binding)
{
    QStringList list;
    for (const QJsonValue& value : binding.value("occurrences").toArray())
        list << value.toString();
    return list;
}

// Sources come back in array order, so an equality check on this list covers sorting as well as
// content.
QStringList sources(const QJsonObject& playbook)
{
    QStringList list;
    for (const QJsonValue& value : playbook.value("files").toArray())
        list << value.toObject().value("source").toString();
    return list;
}

// GoogleTest builds a new fixture for each test, so each one works in its own temporary folder,
// which QTemporaryDir deletes at the end.
class PlaybookLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Links in the temporary path are resolved once here because the tests compare whole path
        // strings, in error messages and in playbookFolder.
        root = QFileInfo(dir.path()).canonicalFilePath();
        // Only the path is set. The folder appears with the first file() call, since writeBytes
        // has to create missing parents for that to succeed.
        book = root + "/lib/book";
    }

    // ASSERT_TRUE returns from this helper only. After a failed write the test is marked failed
    // but its body goes on.
    void file(const QString& relative, const QByteArray& bytes) { ASSERT_TRUE(writeBytes(book + "/" + relative, bytes)); }

    QString scanError()
    {
        // The seeded key shows that a failed scan leaves the caller's object untouched: neither
        // cleared nor partly filled.
        QJsonObject playbook{{"kept", true}};
        QString error;
        EXPECT_FALSE(scanLibraryFolder(book, &playbook, &error));
        EXPECT_EQ(playbook, (QJsonObject{{"kept", true}}));
        return error;
    }

    QTemporaryDir dir;
    QString root;
    QString book;
};

TEST_F(PlaybookLibrary, ScanListsFilesAndPlaceholders)
{
    file("run.sh", "#!/bin/sh\nsolver ${control:inv.con} --home ${HOME}\r\necho ${control}\n");
    file("inv.con", "east=${easting}\r\nnorth=${Northing}\r\ncrs=${EPSG}\r\nfixed=${depth:10}\n");
    file("cr.txt", "a\r${depth}\rb ${depth:10}\r");
    file("sub/deep.txt", "${lineID}");
    file("sub.txt", "plain $HOME and {braces}");
    file("Upper.txt", "");
    // The explicit size 4 keeps the NUL byte, which a plain C string would drop. This file and
    // latin.txt, whose \xe9 is not valid UTF-8 here, both hold an unclosed "${x", yet the scan
    // succeeds and lists them as non-templates.
    file("zero.bin", QByteArray("${x\0", 4));
    file("latin.txt", "caf\xe9 ${x");
    file(".hidden/h.txt", "${hidden}");
    // This file and job.json must not show up among the sources. files-only.json does, so a
    // "files" key alone is not enough to leave a JSON file out.
    file("copy/playbook.json", R"({"files": [], "bindings": []})");
    file("job.json", R"({"files": [], "fields": []})");
    file("files-only.json", R"({"files": []})");
    // The link points to a regular file that is listed itself, but linked.sh must be absent from
    // the result.
    ASSERT_TRUE(QFile::link(book + "/run.sh", book + "/linked.sh"));

    QJsonObject playbook;
    QString error;
    ASSERT_TRUE(scanLibraryFolder(book, &playbook, &error)) << error.toStdString();
    EXPECT_EQ(playbook.value("name").toString(), "book");
    EXPECT_EQ(playbook.value("entry").toString(), "");
    EXPECT_EQ(playbook.value("output").toObject(), QJsonObject());
    EXPECT_EQ(playbook.value("parameters").toObject(), QJsonObject());
    // By code unit: hidden first, capitals before lower case, "sub.txt" before "sub/".
    EXPECT_EQ(sources(playbook), (QStringList{".hidden/h.txt", "Upper.txt", "cr.txt", "files-only.json", "inv.con",
                                              "latin.txt", "run.sh", "sub.txt", "sub/deep.txt", "zero.bin"}));
    // Only files with a real placeholder become templates. The empty Upper.txt, and sub.txt with
    // its $HOME and {braces}, stay plain files to copy.
    QStringList templates;
    for (const QJsonValue& value : playbook.value("files").toArray()) {
        EXPECT_EQ(value.toObject().value("target"), value.toObject().value("source"));
        if (value.toObject().value("template").toBool())
            templates << value.toObject().value("source").toString();
    }
    EXPECT_EQ(templates, (QStringList{".hidden/h.txt", "cr.txt", "inv.con", "run.sh", "sub/deep.txt"}));

    QStringList names;
    for (const QJsonValue& value : playbook.value("bindings").toArray())
        names << value.toObject().value("name").toString();
    // One binding per name however many uses it has, sorted by code unit, so EPSG, HOME and
    // Northing precede the lower-case names.
    EXPECT_EQ(names, (QStringList{"EPSG", "HOME", "Northing", "control", "depth", "easting", "hidden", "lineID"}));

    const QJsonObject control = bindingNamed(playbook, "control");
    EXPECT_EQ(control.value("default").toString(), "inv.con");
    EXPECT_EQ(occurrences(control), (QStringList{"run.sh:2", "run.sh:3"}));
    EXPECT_EQ(control.value("mode").toString(), "text");
    // CR LF counts its LF; CR alone counts nothing.
    EXPECT_EQ(occurrences(bindingNamed(playbook, "Northing")), QStringList{"inv.con:2"});
    // Occurrences are kept per use, not per line: the two uses in cr.txt give "cr.txt:1" twice.
    EXPECT_EQ(occurrences(bindingNamed(playbook, "depth")), (QStringList{"cr.txt:1", "cr.txt:1", "inv.con:4"}));
    // No default means no key at all, which differs from an empty default such as ${x:}.
    EXPECT_FALSE(bindingNamed(playbook, "HOME").contains("default"));
}

TEST_F(PlaybookLibrary, ScanFailures)
{
    // An empty message marks a pair of files that must scan without error.
    struct Case {
        QByteArray a;
        QByteArray b;
        QString message;
    };
    // a.txt is scanned before b.txt, so a conflict is reported against b.txt. An empty default is
    // still a default: ${x:} against ${x:1} conflicts, while a bare ${x} agrees with anything. A
    // name may not start with a space or a digit, and a default may not run over a line end.
    const std::vector<Case> cases{
        {"${x:}", "${x:1}", "Conflicting defaults for ${x} in b.txt."},
        {"${x:1}", "${x} ${x:1}", {}},
        {"${x:1}", "${x:one}", "Conflicting defaults for ${x} in b.txt."},
        {"ok", "${ x}", "Malformed ${name} placeholder in b.txt."},
        {"ok", "${1x}", "Malformed ${name} placeholder in b.txt."},
        {"ok", "${open", "Malformed ${name} placeholder in b.txt."},
        {"ok", "${a:multi\nline}", "Malformed ${name} placeholder in b.txt."},
        {"ok", "$${a}{", "Malformed ${name} placeholder in b.txt."},
        {"ok", "$name and {name}", {}},
    };
    for (const Case& c : cases) {
        // Starting each case from an empty folder makes its result depend on a.txt and b.txt
        // alone.
        QDir(book).removeRecursively();
        file("a.txt", c.a);
        file("b.txt", c.b);
        if (c.message.isEmpty()) {
            QJsonObject playbook;
            QString error;
            EXPECT_TRUE(scanLibraryFolder(book, &playbook, &error)) << c.b.constData() << ": " << error.toStdString();
        } else {
            EXPECT_EQ(scanError(), c.message) << c.b.constData();
        }
    }

    QDir(book).removeRecursively();
    // playbook.json is not counted as a library file, so a folder holding nothing else fails as
    // empty.
    file("playbook.json", R"({"files": [], "bindings": []})");
    EXPECT_EQ(scanError(), "No files found in library: " + book);
    // Both out pointers may be null when the folder does not exist.
    EXPECT_EQ(scanLibraryFolder(root + "/none", nullptr, nullptr), false);
}

TEST_F(PlaybookLibrary, LargeFilesAreListedUnread)
{
    // One byte over the limit is the smallest size that is listed unread. The replace below swaps
    // three bytes for three, so the size stays the same.
    QByteArray big(kPlaybookScanLimit + 1, 'a');
    big.replace(0, 3, "${x");  // would be malformed if it were read
    file("solver.bin", big);
    file("small.txt", "${y}");
    QJsonObject playbook;
    QString error;
    ASSERT_TRUE(scanLibraryFolder(book, &playbook, &error)) << error.toStdString();
    EXPECT_EQ(sources(playbook), (QStringList{"small.txt", "solver.bin"}));
    // Index 1 is solver.bin, as small.txt sorts first. An unread file cannot be known to hold
    // placeholders, so it is not a template.
    EXPECT_FALSE(playbook.value("files").toArray().at(1).toObject().value("template").toBool());
}

TEST_F(PlaybookLibrary, SmartRules)
{
    // Names must match a rule as a whole, ignoring case: EASTING matches, while eastings, east_m
    // and line_number do not.
    const QStringList names{"easting", "Easting", "EASTING", "east", "eastings", "east_m", "LineID", "linenumber",
                            "line_number", "Projection", "EPSG", "station_definition", "elev", "northing"};
    QJsonArray bindings;
    for (const QString& name : names)
        bindings.append(QJsonObject{{"name", name}, {"mode", "text"}, {"source", ""}, {"value", ""}});
    // These four probe which bindings count as untouched. A default, a mode other than text or a
    // value each keeps the rules away, even where the name matches. An empty mode with nothing
    // else set is still open, so "line" is filled in.
    bindings.append(QJsonObject{{"name", "north"}, {"mode", "text"}, {"default", "1"}});
    bindings.append(QJsonObject{{"name", "elevation"}, {"mode", "column"}});
    bindings.append(QJsonObject{{"name", "crs"}, {"value", "x"}});
    bindings.append(QJsonObject{{"name", "line"}, {"mode", ""}});
    QJsonObject playbook{{"bindings", bindings}};

    // Of the 14 names in the list, 11 match, as eastings, east_m and line_number do not. "line"
    // makes 12.
    EXPECT_EQ(applySmartBindings(playbook), 12);
    const std::vector<std::tuple<const char*, const char*, const char*>> expected{
        {"easting", "column", "@easting"},    {"Easting", "column", "@easting"},
        {"EASTING", "column", "@easting"},    {"east", "column", "@easting"},
        {"eastings", "text", ""},             {"east_m", "text", ""},
        {"LineID", "column", "@line"},        {"linenumber", "column", "@line"},
        {"line_number", "text", ""},          {"Projection", "projectValue", "@crs"},
        {"EPSG", "projectValue", "@crs"},     {"station_definition", "projectValue", "@station_definition"},
        {"elev", "column", "@elevation"},     {"northing", "column", "@northing"},
        {"north", "text", ""},                {"elevation", "column", ""},
        {"crs", "", ""},                      {"line", "column", "@line"},
    };
    // Absent keys read as "", so the crs row with its empty mode and source means that nothing was
    // added to that binding.
    for (const auto& [name, mode, source] : expected) {
        const QJsonObject b = bindingNamed(playbook, name);
        EXPECT_EQ(b.value("mode").toString(), mode) << name;
        EXPECT_EQ(b.value("source").toString(), source) << name;
    }
    const QJsonObject once = playbook;
    // A second run changes nothing, because the first gave each matched binding a mode other than
    // text. Repeated calls are therefore harmless.
    EXPECT_EQ(applySmartBindings(playbook), 0);
    EXPECT_EQ(playbook, once);
}

TEST_F(PlaybookLibrary, LoadRescanAndSave)
{
    file("run.sh", "go ${easting} ${keep:1} ${renamed}\n");
    QJsonObject playbook;
    QString error;
    // There is no playbook.json yet, so loading falls back to a scan of the folder.
    ASSERT_TRUE(loadPlaybook(book, &playbook, &error)) << error.toStdString();
    EXPECT_EQ(playbook.value("playbookFolder").toString(), book);
    EXPECT_EQ(bindingNamed(playbook, "easting").value("source").toString(), "@easting");  // smart rules on load

    // The user's settings, a changed target and Job keys.
    QJsonArray bindings = playbook.value("bindings").toArray();
    // Qt's JSON values are copies, so each edited binding has to be put back in the array, and the
    // array back in the playbook, to take effect.
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        QJsonObject b = bindings.at(i).toObject();
        b.insert("mode", "column");
        b.insert("source", "EM_" + b.value("name").toString());
        b.insert("first", 2);
        // 1e12 does not fit a 32-bit integer, so this value shows that numbers pass through the
        // rescan as doubles.
        b.insert("scale", 1e12);
        b.insert("note", "dropped by rescan");
        bindings.replace(i, b);
    }
    playbook.insert("bindings", bindings);
    QJsonArray files = playbook.value("files").toArray();
    QJsonObject run = files.at(0).toObject();
    run.insert("target", "bin/run.sh");
    files.replace(0, run);
    playbook.insert("files", files);
    playbook.insert("entry", "bin/run.sh");
    playbook.insert("output", QJsonObject{{"data", "out.dat"}});
    // These keys must be gone from the file that savePlaybook writes.
    for (const char* key : {"scope", "runLabel", "resultName", "resultMode"})
        playbook.insert(key, "job");

    file("run.sh", "go ${easting} ${keep:2}\n${keep} ${added}\n");
    file("extra.txt", "more");
    // Rescanning merges by binding name: known settings survive, while defaults, occurrences and
    // the file list come from the files as they are now.
    ASSERT_TRUE(rescanPlaybook(book, playbook, &error)) << error.toStdString();
    EXPECT_EQ(bindingNamed(playbook, "keep").value("source").toString(), "EM_keep");
    EXPECT_EQ(bindingNamed(playbook, "keep").value("first").toInt(), 2);
    EXPECT_EQ(bindingNamed(playbook, "keep").value("scale").toDouble(), 1e12);
    EXPECT_FALSE(bindingNamed(playbook, "keep").contains("note"));
    EXPECT_EQ(bindingNamed(playbook, "keep").value("default").toString(), "2");
    EXPECT_EQ(occurrences(bindingNamed(playbook, "keep")), (QStringList{"run.sh:1", "run.sh:2"}));
    EXPECT_TRUE(bindingNamed(playbook, "renamed").isEmpty());
    EXPECT_EQ(bindingNamed(playbook, "added").value("mode").toString(), "text");
    EXPECT_EQ(sources(playbook), (QStringList{"extra.txt", "run.sh"}));
    // The file list is rebuilt, so the edited target falls back to the source path. entry is kept
    // as stored and still says bin/run.sh.
    EXPECT_EQ(playbook.value("files").toArray().at(1).toObject().value("target").toString(), "run.sh");
    EXPECT_EQ(playbook.value("entry").toString(), "bin/run.sh");
    EXPECT_EQ(playbook.value("output").toObject().value("data").toString(), "out.dat");

    // Saved from a copied folder, it records where it now is.
    playbook.insert("playbookFolder", "/somewhere/else");
    ASSERT_TRUE(savePlaybook(book, playbook, &error)) << error.toStdString();
    const QJsonObject saved = readJson(book + "/playbook.json");
    for (const char* key : {"scope", "runLabel", "resultName", "resultMode"})
        EXPECT_FALSE(saved.contains(key)) << key;
    EXPECT_EQ(saved.value("playbookFolder").toString(), book);
    QJsonObject reloaded;
    ASSERT_TRUE(loadPlaybook(book, &reloaded, &error));
    // Loading a saved playbook must give back exactly what is on disk, with nothing added by a
    // scan or the smart rules.
    EXPECT_EQ(reloaded, saved);

    // A configuration is read, never replaced by a scan.
    file("playbook.json", "{ not json");
    EXPECT_FALSE(loadPlaybook(book, &reloaded, &error));
    // Only the start is compared, since the rest of the message is the parser's own detail.
    EXPECT_TRUE(error.startsWith("Invalid JSON in " + book + "/playbook.json: ")) << error.toStdString();
}

TEST_F(PlaybookLibrary, StoredPathsStayInsideThePlaybook)
{
    file("run.sh", "x");
    ASSERT_TRUE(QDir().mkpath(root + "/outside"));
    // "away/x" contains no ".." and looks harmless as text. It leaves the folder only through this
    // link, so a check on the string alone would miss it.
    ASSERT_TRUE(QFile::link(root + "/outside", book + "/away"));
    // The second member is the path the error must name, and an empty one means the load succeeds.
    // For an occurrence the line suffix is cut off: "../x.txt:3" is reported as "../x.txt". The
    // last case shows that a target in a subfolder that does not exist yet is accepted.
    const std::vector<std::pair<QJsonObject, QString>> cases{
        {QJsonObject{{"files", QJsonArray{QJsonObject{{"source", "../../etc/passwd"}, {"target", "p"}}}}},
         "../../etc/passwd"},
        {QJsonObject{{"files", QJsonArray{QJsonObject{{"source", "/etc/passwd"}, {"target", "p"}}}}}, "/etc/passwd"},
        {QJsonObject{{"files", QJsonArray{QJsonObject{{"source", "away/x"}, {"target", "x"}}}}}, "away/x"},
        {QJsonObject{{"files", QJsonArray{QJsonObject{{"source", "run.sh"}, {"target", "../run.sh"}}}}}, "../run.sh"},
        {QJsonObject{{"bindings", QJsonArray{QJsonObject{{"name", "a"}, {"occurrences", QJsonArray{"../x.txt:3"}}}}}},
         "../x.txt"},
        {QJsonObject{{"files", QJsonArray{QJsonObject{{"source", "run.sh"}, {"target", "bin/run.sh"}}}},
                     {"bindings", QJsonArray{QJsonObject{{"name", "a"}, {"occurrences", QJsonArray{"run.sh:3"}}}}}},
         {}},
    };
    for (const auto& [stored, path] : cases) {
        ASSERT_TRUE(writeJson(book + "/playbook.json", stored));
        QJsonObject playbook;
        QString error;
        EXPECT_EQ(loadPlaybook(book, &playbook, &error), path.isEmpty()) << path.toStdString();
        if (!path.isEmpty()) {
            EXPECT_EQ(error, "Playbook file path leaves the Playbook folder: " + path);
        }
    }
}

TEST_F(PlaybookLibrary, ListingAndSettings)
{
    ASSERT_TRUE(QDir().mkpath(root + "/Beta/zeta"));
    ASSERT_TRUE(QDir().mkpath(root + "/Beta/Alpha"));
    // Neither this hidden folder nor the plain file below is a playbook, so Beta contributes two
    // entries.
    ASSERT_TRUE(QDir().mkpath(root + "/Beta/.hidden"));
    ASSERT_TRUE(writeBytes(root + "/Beta/not-a-folder.txt", "x"));
    ASSERT_TRUE(writeBytes(root + "/alpha/one/playbook.json", "{}"));
    // The list is stored as given, in this order and with the missing folder kept. Absence is
    // reported only when the playbooks are listed.
    setConfiguredLibraries({root + "/Beta", root + "/missing", root + "/alpha"});
    EXPECT_EQ(configuredLibraries(), (QStringList{root + "/Beta", root + "/missing", root + "/alpha"}));

    QStringList errors;
    const QList<PlaybookEntry> entries = listConfiguredPlaybooks(&errors);
    // A missing library adds an error but does not stop the others from being listed.
    EXPECT_EQ(errors, QStringList{"Library does not exist: " + root + "/missing"});
    ASSERT_EQ(entries.size(), 3);
    // Entries are sorted by library name ignoring case, not by configured order: alpha comes
    // before Beta, although a code unit sort would put the capital first.
    EXPECT_EQ(entries[0].libraryName, "alpha");
    EXPECT_EQ(entries[0].name, "one");
    EXPECT_TRUE(entries[0].hasConfiguration);
    EXPECT_EQ(entries[0].folder, root + "/alpha/one");
    EXPECT_EQ(entries[0].libraryPath, root + "/alpha");
    EXPECT_EQ(entries[1].name, "Alpha");
    EXPECT_FALSE(entries[1].hasConfiguration);
    EXPECT_EQ(entries[2].name, "zeta");
    EXPECT_EQ(listPlaybooks({root + "/missing"}).size(), 0);

    // Zero is what an unset size reads as, so this must run before the setter.
    EXPECT_EQ(editorFontSize(), 0);
    setEditorFontSize(14);
    EXPECT_EQ(editorFontSize(), 14);
}

}  // namespace
