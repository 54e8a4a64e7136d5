/*
 * Checks how references inside documents are rewritten when files move into a package. Dataset
 * text (VRT, header and table files) goes through rewriteDatasetDocument, and project settings in
 * ini or JSON form go through rewriteDocument. Each test passes the content in memory with its old
 * and new location and a map from pathKey of an old target to its new path, then inspects the
 * returned bytes. A refused rewrite shows as empty bytes together with a filled error string.
 */
#include "PackagerFixture.h"

#include "packager/PackageOperations.h"

#include <QJsonObject>

using namespace ui::packager;
using packagertest::PackagerTest;

TEST_F(PackagerTest, VrtSourcesBecomeRelativeToTheStagedVrt)
{
    const QString source = outside + "/grid.tif";
    packagertest::writeGeoTiff(source);
    // The VRT starts with an absolute source and the flag at 0, so both the path and the flag have
    // to change.
    const QByteArray vrt = packagertest::vrtOver(source, false, QString()).toUtf8();
    const QString staged = project + "/External/Grid/mosaic.vrt";
    // The source and the VRT land in the same folder, so the path from one to the other shrinks to
    // plain grid.tif.
    QMap<QString, QString> relocations{{pathKey(source), project + "/External/Grid/grid.tif"}};
    QString error;
    const QString out = QString::fromUtf8(rewriteDatasetDocument(vrt, outside + "/mosaic.vrt", staged, relocations, &error));
    EXPECT_TRUE(error.isEmpty());
    // Other attributes keep their order; the flag comes last.
    EXPECT_TRUE(out.contains("<SourceFilename shared=\"0\" relativeToVRT=\"1\">grid.tif</SourceFilename>")) << out.toStdString();
    EXPECT_TRUE(out.contains("<SourceBand>1</SourceBand>"));

    // A relative source with the flag off resolves against the current folder.
    const QString cwd = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked. With it set to outside, grid.tif means outside/grid.tif; seen from project/in, that
    // is two levels up and then down, ../../outside/grid.tif.
    QDir::setCurrent(outside);
    const QString relative = QString::fromUtf8(rewriteDatasetDocument(
        packagertest::vrtOver(QString(), false, "grid.tif").toUtf8(), project + "/in/mosaic.vrt", project + "/in/mosaic.vrt", {}, &error));
    QDir::setCurrent(cwd);
    EXPECT_TRUE(relative.contains(">../../outside/grid.tif<")) << relative.toStdString();

    // The unclosed element makes the XML malformed. The error names the VRT's original path and
    // not the staged one, so the user can find the file.
    EXPECT_TRUE(rewriteDatasetDocument("<VRTDataset><broken>", outside + "/bad.vrt", staged, {}, &error).isEmpty());
    EXPECT_TRUE(error.startsWith("Invalid VRT " + outside + "/bad.vrt: "));
}

TEST_F(PackagerTest, HeaderReferencesAreQuotedAndOtherKeysLeftAlone)
{
    // DataFile resolves beside the header to outside/grid, which is the key in the map. Header and
    // data move together, so the name stays grid and only the quotes are new. Filename looks like
    // a reference too, but it has to come through unchanged.
    const QString header = "DatasetHeader Begin\n\tDataFile = grid\n\tFileType = Raster\n\tFilename = keep\nDatasetHeader End\n";
    QMap<QString, QString> relocations{{pathKey(outside + "/grid"), project + "/External/Grid/grid"}};
    QString error;
    const QString moved = QString::fromUtf8(rewriteDatasetDocument(header.toUtf8(), outside + "/grid.ers",
                                                                   project + "/External/Grid/grid.ers", relocations, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(moved.contains("\tDataFile = \"grid\"\n")) << moved.toStdString();
    EXPECT_TRUE(moved.contains("\tFileType = Raster\n"));
    EXPECT_TRUE(moved.contains("\tFilename = keep\n"));

    // Rewritten where it stands, an unmoved target keeps its text, now quoted.
    const QString inPlace = QString::fromUtf8(
        rewriteDatasetDocument("DataFile = ../data/grid\n", project + "/grid.ers", project + "/grid.ers", {}, &error));
    EXPECT_EQ(inPlace, "DataFile = \"../data/grid\"\n");
}

TEST_F(PackagerTest, Latin1TablesStayLatin1OrFailClearly)
{
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // next letter, e, is one.
    const QString folder = QString::fromUtf8("Donn\xc3\xa9" "es");
    const QByteArray table = QString("!table\n!version 300\nOpen Table \"" + folder + "/roads.TAB\"\nFile \"" + folder + "/roads.dat\"\n").toLatin1();
    QString error;
    // With the same path on both sides and no relocations, the bytes must match exactly. Writing
    // the result as UTF-8 would turn the accented letter into two bytes and break the match.
    const QByteArray same = rewriteDatasetDocument(table, project + "/x.tab", project + "/x.tab", {}, &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(same, table);

    // The table names its file relative to its own folder, so the key is built from the same name
    // resolved against project.
    const QString dat = canonicalPath(folder + "/roads.dat", project);
    // The new folder name has characters outside Latin-1. Replacing them with question marks would
    // point the table at a file that does not exist, so the rewrite must fail and name the table.
    QMap<QString, QString> relocations{{pathKey(dat), project + QString::fromUtf8("/\xe6\x95\xb0\xe6\x8d\xae/roads.dat")}};
    EXPECT_TRUE(rewriteDatasetDocument(table, project + "/x.tab", project + "/x.tab", relocations, &error).isEmpty());
    EXPECT_EQ(error, "Cannot represent relocated filenames in dataset header encoding: " + project + "/x.tab");
}

TEST_F(PackagerTest, ProjectSettingsDropUnavailableGridRecordsAndMarkRelativePaths)
{
    const QString gone = outside + "/gone.tif";
    // The document is filled by hand. Each reference is keyed by its setting, a newline and the
    // text found there, and maps to the path it stands for; the text is what tells apart several
    // files held in one list setting.
    Document ini;
    ini.path = project + "/tessaron.ini";
    ini.values = {{"project/gridRecords", QStringList{"a", "b"}},
                  {"grid/a/path", gone},
                  {"grid/a/colour", "red"},
                  {"grid/b/path", "kept.tif"},
                  {"section/files", QStringList{"", gone, "x"}}};
    ini.references = {{"grid/a/path\n" + gone, gone}, {"section/files\n" + gone, gone}};
    QString error;
    const QString scratch = root + "/updated.ini";
    // No relocations are given, and the set in the fourth argument names the paths to treat as
    // unavailable.
    const QByteArray bytes = rewriteDocument(ini, ini.path, {}, {pathKey(gone)}, scratch, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // QSettings reads from a file and not from memory, so the bytes are saved under another name
    // before they are checked.
    packagertest::writeFile(root + "/out.ini", bytes);
    QSettings out(root + "/out.ini", QSettings::IniFormat);
    // Losing its path removes record a as a whole: its id leaves the list and its colour goes too,
    // while b is untouched.
    EXPECT_EQ(out.value("project/gridRecords").toStringList(), QStringList("b"));
    EXPECT_FALSE(out.contains("grid/a/path"));
    EXPECT_FALSE(out.contains("grid/a/colour"));
    EXPECT_EQ(out.value("grid/b/path").toString(), "kept.tif");
    // Only the unavailable path leaves the list. The empty first item stays, so the three items
    // become two.
    EXPECT_EQ(out.value("section/files").toStringList(), QStringList({"", "x"}));
    // The flag is set even though nothing was relocated in this call.
    EXPECT_TRUE(out.value("project/packagedFilePathsRelativeToIni").toBool());
}

TEST_F(PackagerTest, DrillingSettingsLoseUnavailableFiles)
{
    const QString terrain = outside + "/terrain.tif";
    const QString design = outside + "/design.gpkg";
    const QString holes = outside + "/holes.csv";
    Document drilling;
    drilling.path = project + "/drilling.json";
    drilling.json = QJsonDocument(QJsonObject{
        {"terrainPath", terrain},
        {"elevationPolicy", "terrain"},
        {"designGeoPackage", design},
        {"sources", QJsonArray{QJsonObject{{"path", holes}}, QJsonObject{{"path", "kept.csv"}}}}});
    // Items of a JSON array share one key with no index, so /sources/path covers each source and
    // the text after the newline picks the one that is meant.
    drilling.references = {{"/terrainPath\n" + terrain, terrain}, {"/designGeoPackage\n" + design, design},
                           {"/sources/path\n" + holes, holes}};
    QString error;
    const QJsonObject out = QJsonDocument::fromJson(rewriteDocument(drilling, drilling.path, {},
                                                                    {pathKey(terrain), pathKey(design), pathKey(holes)},
                                                                    root + "/updated.ini", &error))
                                .object();
    // Each setting has its own way to lose a file: the terrain path becomes empty and its policy
    // moves from terrain to file, the design file falls back to a default name, and the source
    // drops out of the array, leaving one of two.
    EXPECT_EQ(out.value("terrainPath").toString(), "");
    EXPECT_EQ(out.value("elevationPolicy").toString(), "file");
    EXPECT_EQ(out.value("designGeoPackage").toString(), "drill-design.gpkg");
    EXPECT_EQ(out.value("sources").toArray().size(), 1);
}
