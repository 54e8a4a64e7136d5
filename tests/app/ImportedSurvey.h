#pragma once

#include "CliRunner.h"
#include "survey-gen/SurveyGen.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>

// A generated CSV survey of one component and twenty gates in `folder`; its import file, or an
// empty text (with a test failure) when it could not be written.
inline QString generateCsvSurvey(const QString& folder, std::uint64_t seed, int lines, int stations)
{
    surveygen::Options survey;
    survey.seed = seed;
    survey.lines = lines;
    survey.stations = stations;
    survey.components = 1;
    survey.gates = 20;
    survey.writeGdf2 = false;
    survey.outputDirectory = folder;
    if (!surveygen::generateSurvey(survey).ok) {
        ADD_FAILURE() << "no survey in " << folder.toStdString();
        return {};
    }
    return surveygen::outputFiles(survey).csvConfig;
}

// A small generated survey (two lines of twenty stations) in `root`/survey; `config` gets its
// import file. Call under ASSERT_NO_FATAL_FAILURE.
inline void generateSmallSurvey(const QDir& root, std::uint64_t seed, QString* config)
{
    *config = generateCsvSurvey(root.filePath("survey"), seed, 2, 20);
    ASSERT_FALSE(config->isEmpty());
}

// The small survey above, imported by the real program into `project`.
inline void importSmallSurvey(const QDir& root, std::uint64_t seed, const QString& project, QString* config)
{
    ASSERT_NO_FATAL_FAILURE(generateSmallSurvey(root, seed, config));
    const ProgramRun made = runTessaron({"--import-json", *config, "--output", project});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
}
