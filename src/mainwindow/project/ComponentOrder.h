#pragma once

namespace mainwindow {
struct TemComponentSummary;
}

namespace mainwindow::project {

// Order of the TEM component lists: by label (the key when there is none), ignoring case, then
// with case.
bool componentSummaryLess(const TemComponentSummary& a, const TemComponentSummary& b);

}  // namespace mainwindow::project
