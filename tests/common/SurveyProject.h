#pragma once

// Realistic projects for tests and pictures: a survey made by survey-gen, imported through the
// real import into a project folder, and read back through the archive.

#include "core/ProjectDataset.h"
#include "core/ArchiveRecords.h"

#include <QString>

#include <cstdint>

namespace testsupport {

struct SurveyProjectOptions {
    std::uint64_t seed = 20261216;
    int lines = 6;
    int stations = 200;
    int components = 3;  // Z, then X, then Y
    int gates = 30;
    bool stationFromEasting = false;
};

// Generates the survey's CSV form under `folder` and imports it into `folder`/"project".
// Returns the project folder, or an empty string with the reason in *error.
QString makeSurveyProject(const QString& folder, const SurveyProjectOptions& options = {},
                          QString* error = nullptr);

struct SurveyDataset {
    bool ok = false;
    QString error;
    core::ProjectDataset dataset;  // every line with all its stations
    core::archive::Manifest manifest;
};

// Reads a project's index and every line in full.
SurveyDataset loadSurveyDataset(const QString& projectFolder);

// Both steps: a generated project read back whole (project folder under `folder`).
SurveyDataset makeSurveyDataset(const QString& folder, const SurveyProjectOptions& options = {});

// Another inversion of a generated project: its lines copied into `folder` with every CDI
// conductivity multiplied by `factor`. Returns false with the reason in *error.
bool writeScaledInversion(const QString& projectFolder, const QString& folder, double factor, QString* error = nullptr);

}  // namespace testsupport
