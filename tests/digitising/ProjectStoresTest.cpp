/*
 * Checks projectStoreFiles with a table of small projects. Each case gets a new temporary root
 * with two sibling folders, project and outside; make fills them, and the returned list is
 * compared with the expected names turned into full paths.
 */
#include "digitising/ProjectStores.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Creates the parent folders too, as "designs/phase2.gpkg" needs. A failed ASSERT leaves only this
// helper, not the test that called it.
void write(const QString& path, const QByteArray& bytes = "store\n")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Which of a project's own stores travel: only regular files inside the folder, the design under
// the name drilling.json gives.
TEST(ProjectStores, TheAnnotationsAndTheNamedDrillDesignInsideTheProject)
{
    struct Case {
        const char* name;
        std::function<void(const QDir& project, const QDir& outside)> make;
        QStringList expected;  // relative to the project
    };
    const std::vector<Case> cases{
        {"nothing made yet", [](const QDir&, const QDir&) {}, {}},
        {"both under their default names",
         [](const QDir& p, const QDir&) {
             write(p.filePath("annotations.gpkg"));
             write(p.filePath("drill-design.gpkg"));
         },
         {"annotations.gpkg", "drill-design.gpkg"}},
        {"a design named in drilling.json, without its suffix",
         [](const QDir& p, const QDir&) {
             write(p.filePath("drilling.json"), R"({"version":1,"designGeoPackage":"designs/phase2"})");
             write(p.filePath("designs/phase2.gpkg"));
             // The default file exists as well but must not be listed, because the name in
             // drilling.json takes its place.
             write(p.filePath("drill-design.gpkg"));
         },
         {"designs/phase2.gpkg"}},
        {"a design outside the project",
         [](const QDir& p, const QDir& o) {
             // The file exists and is a regular one, so only its position outside the project
             // keeps it out.
             write(o.filePath("shared.gpkg"));
             write(p.filePath("drilling.json"), R"({"designGeoPackage":"../outside/shared.gpkg"})");
         },
         {}},
        {"an annotation file that is a link",
         [](const QDir& p, const QDir& o) {
             // The link leads to a real file, so a check that follows links would wrongly accept
             // it.
             write(o.filePath("a.gpkg"));
             ASSERT_TRUE(QFile::link(o.filePath("a.gpkg"), p.filePath("annotations.gpkg")));
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QDir project(root.filePath("project"));
        const QDir outside(root.filePath("outside"));
        QDir().mkpath(project.path());
        QDir().mkpath(outside.path());
        c.make(project, outside);
        QStringList expected;
        for (const QString& name : c.expected)
            expected << QDir::cleanPath(project.filePath(name));
        // Comparing lists also fixes the order: annotations first, then the design.
        EXPECT_EQ(core::digitising::projectStoreFiles(project.path()), expected);
    }
}

}  // namespace
