// Where the annotation GeoPackage the panel names lies.
#include "mainwindow/commands/AnnotationCommands.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Rows cover the base folder in falling order: an absolute name ignores the project, a project
// folder comes next, then the folder of the active line, then the current directory.
TEST(AnnotationGeoPackagePath, NameSuffixAndBaseFolder)
{
    struct Case {
        const char* what;
        QString name;
        QString project;
        QString activeLine;
        QString expected;
    };
    // Name and project are both trimmed: "  picks " under "/data/survey " gives
    // "/data/survey/picks.gpkg". The suffix test ignores case, so "Picks.GPKG" must not become
    // "Picks.GPKG.gpkg", and an empty name falls back to "annotations".
    const Case cases[] = {
        {"default name", QString(), QStringLiteral("/data/survey"), QString(), QStringLiteral("/data/survey/annotations.gpkg")},
        {"suffix appended", QStringLiteral("  picks "), QStringLiteral("/data/survey "), QString(),
         QStringLiteral("/data/survey/picks.gpkg")},
        {"suffix in other case kept", QStringLiteral("Picks.GPKG"), QStringLiteral("/data/survey"), QString(),
         QStringLiteral("/data/survey/Picks.GPKG")},
        {"relative folder", QStringLiteral("gis/picks"), QStringLiteral("/data/survey"), QString(),
         QStringLiteral("/data/survey/gis/picks.gpkg")},
        {"absolute name", QStringLiteral("/elsewhere/picks.gpkg"), QStringLiteral("/data/survey"), QString(),
         QStringLiteral("/elsewhere/picks.gpkg")},
        {"no project: beside the active line", QString(), QString(), QStringLiteral("/lines/L100.cdi"),
         QStringLiteral("/lines/annotations.gpkg")},
        {"neither: the current folder", QStringLiteral("picks"), QString(), QString(),
         QDir::current().absoluteFilePath(QStringLiteral("picks.gpkg"))},
    };
    // A failing row does not stop the later ones, and c.what names it, since they share one source
    // line.
    for (const Case& c : cases)
        EXPECT_EQ(mainwindow::annotationGeoPackageFilePath(c.name, c.project, c.activeLine), c.expected) << c.what;
}

}  // namespace
