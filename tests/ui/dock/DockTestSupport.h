#pragma once

#include <QWidget>

namespace docktest {

// A plan view of a generated survey's flight lines, as a map window would show them.
QWidget* makeSurveyPlanView(QWidget* parent = nullptr);

// Tool forms as the map and grid windows carry them, filled from the same survey.
QWidget* makeLayersForm();
QWidget* makeColourForm();
QWidget* makeDisplayForm();

}  // namespace docktest
