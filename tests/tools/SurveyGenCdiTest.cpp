/*
 * Generates a small survey and holds each line's CDI file against three things: the CSV rows of
 * the same run, the arithmetic between its own columns, and the project's CDI reader. File names
 * and line numbers come from a SurveyModel and outputFiles() given the same options as the
 * generator, so the options must not change between the calls.
 */
#include "survey-gen/SurveyGen.h"

#include "datareaders/CdiFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace surveygen;

namespace {

// Splits a file into rows. Text ending in a newline yields an empty last piece, which is dropped
// so that size() is the row count: "a\nb\n" gives two. A file that cannot be opened gives an empty
// list.
QList<QByteArray> lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> out = file.readAll().split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

}  // namespace

TEST(SurveyGenCdi, OneCdiFilePerLineHoldsEveryLayerOfTheCsv)
{
    QTemporaryDir dir;
    Options options;
    options.outputDirectory = dir.path();
    options.lines = 2;
    options.stations = 40;
    options.writeGdf2 = false;
    options.writeCdi = true;
    const Outcome outcome = generateSurvey(options);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();

    const SurveyModel model(options);
    const QString folder = outputFiles(options).cdiFolder;
    const QList<QByteArray> csv = lines(outputFiles(options).csv);
    const QList<QByteArray> header = csv.first().split(',');
    // Found by name, so the test does not depend on the CSV's column order.
    const int elevation = int(header.indexOf("Elevation"));
    const int cond1 = int(header.indexOf("COND_1"));
    const int depth1 = int(header.indexOf("DEPTH_1"));
    for (int line = 0; line < 2; ++line) {
        const QString path = QDir(folder).filePath(cdiFileName(model.lineNumber(line)));
        EXPECT_TRUE(outcome.files.contains(path));
        const QList<QByteArray> rows = lines(path);
        // One header, then a row for each layer of each station. It is an ASSERT because fixed
        // rows are indexed below.
        ASSERT_EQ(rows.size(), 1 + 40 * kCdiLayers);
        EXPECT_EQ(rows[0], "Line,Station,East,North,RL,Depth,Res,LogRes,Con,LogCon");
        // The second layer of the line's first station against its CSV row.
        const QList<QByteArray> source = csv[1 + line * 40].split(',');
        // The CDI file lists a station's layers on consecutive rows, while the CSV has one row per
        // station. The second line (line = 1) therefore starts at CSV row 1 + 1 * 40 = 41.
        const QList<QByteArray> first = rows[1].split(',');
        const QList<QByteArray> second = rows[2].split(',');
        ASSERT_EQ(second.size(), 10);
        EXPECT_EQ(first[0], source[0]);
        EXPECT_EQ(first[4], source[elevation]);
        EXPECT_EQ(first[5], "0.00");
        EXPECT_EQ(first[8], source[cond1]);
        EXPECT_EQ(second[5], source[depth1]);
        // RL is the layer's height: elevation minus depth.
        EXPECT_NEAR(second[4].toDouble(), source[elevation].toDouble() - source[depth1].toDouble(), 1e-9);
        // Resistivity is the reciprocal of conductivity; the margin allows for digits rounded in
        // the text.
        EXPECT_NEAR(first[6].toDouble() * first[8].toDouble(), 1.0, 1e-4);
        EXPECT_NEAR(first[9].toDouble(), std::log10(first[8].toDouble()), 1e-4);

        // The project's CDI reader takes it with its default columns.
        const qirdata::LineLoadResult read = qirdata::readCdiLine({path, {}, 1, {}, {}});
        // Checked first, because read.line is dereferenced from here on.
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.line->id, QString::number(model.lineNumber(line)));
        ASSERT_EQ(read.line->stations.size(), 40);
        EXPECT_EQ(read.line->stations[0].layers.size(), kCdiLayers);
        EXPECT_EQ(read.line->cells.size(), 40 * kCdiLayers);
    }
}
