#pragma once

#include <QWidget>

#include <functional>

namespace docktest {

// A plan view of a generated survey's flight lines, as a map window would show them.
QWidget* makeSurveyPlanView(QWidget* parent = nullptr);

// Tool forms as the map and grid windows carry them, filled from the same survey.
QWidget* makeLayersForm();
QWidget* makeColourForm();
QWidget* makeDisplayForm();

// Spins the event loop until the condition holds or the time is up; returns the condition.
bool waitFor(const std::function<bool()>& condition, int ms = 2000);

}  // namespace docktest
