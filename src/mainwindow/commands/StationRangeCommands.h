#pragma once

// The stacked views share one station range: a user's pan or zoom in the line context map, the
// profile or the line plot moves the sections to the stations under that view, and the other
// plots with them.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>
#include <QPair>

#include <optional>

namespace mainwindow {

class StationRangeCommands : public QObject {
    Q_OBJECT
public:
    explicit StationRangeCommands(CommandContext& context, QObject* parent = nullptr);

    void lineContextRangeChanged(double first, double last);
    void profileRangeChanged(double first, double last);
    void linePlotRangeChanged(double first, double last);
    // The last usable range the line context map handed in, ascending.
    std::optional<QPair<double, double>> lastLineContextRange() const { return m_lastLineContextRange; }

private:
    bool sectionPanelVisible() const;

    CommandContext& m_context;
    std::optional<QPair<double, double>> m_lastLineContextRange;
};

}  // namespace mainwindow
