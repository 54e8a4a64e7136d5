#pragma once

#include "CliRunner.h"
#include "survey-gen/SurveyGen.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>

// A small generated survey (two lines of twenty stations) in `root`/survey; `config` gets its
// import file. Call under ASSERT_NO_FATAL_FAILURE.
inline void generateSmallSurvey(const QDir& root, std::uint64_t seed, QString* config)
{
    surveygen::Options survey;
    survey.seed = seed;
    survey.lines = 2;
    survey.stations = 20;
    survey.components = 1;
    survey.gates = 20;
    survey.writeGdf2 = false;
    survey.outputDirectory = root.filePath("survey");
    ASSERT_TRUE(surveygen::generateSurvey(survey).ok);
    *config = surveygen::outputFiles(survey).csvConfig;
}

// The small survey above, imported by the real program into `project`.
inline void importSmallSurvey(const QDir& root, std::uint64_t seed, const QString& project, QString* config)
{
    ASSERT_NO_FATAL_FAILURE(generateSmallSurvey(root, seed, config));
    const ProgramRun made = runTessaron({"--import-json", *config, "--output", project});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
}
