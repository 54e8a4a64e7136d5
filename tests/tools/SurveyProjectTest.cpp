/*
 * Builds a small survey in a temporary directory through the shared test helpers, reads it back
 * and checks its shape, then checks that options the generator rejects give an empty result with a
 * reason.
 */
#include "common/SurveyProject.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// The fixture the window tests draw with: a generated survey imported and read back whole.
TEST(SurveyProject, GeneratedProjectReadsBackWithEveryLineAndStation)
{
    QTemporaryDir dir;
    testsupport::SurveyProjectOptions options;
    options.lines = 3;
    options.stations = 50;
    options.components = 2;
    options.gates = 20;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(dir.path(), options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    ASSERT_EQ(survey.dataset.lines.size(), 3);
    EXPECT_EQ(survey.manifest.lines.size(), 3u);
    for (const core::Line& line : survey.dataset.lines) {
        // This has to be an ASSERT, since front() on the next line needs a non-empty list.
        ASSERT_EQ(line.stations.size(), 50);
        EXPECT_FALSE(line.stations.front().layers.isEmpty());
    }
}

TEST(SurveyProject, BadOptionsGiveTheGeneratorsReason)
{
    QTemporaryDir dir;
    testsupport::SurveyProjectOptions options;
    options.gates = 3;
    QString error;
    EXPECT_TRUE(testsupport::makeSurveyProject(dir.path(), options, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}
