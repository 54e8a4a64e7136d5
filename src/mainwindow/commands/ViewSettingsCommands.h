#pragma once

// Settings edited in the view windows: the plan map's display settings, stored with the project,
// and the Tau settings the profile and the plan map share.

#include "mainwindow/ProjectMemory.h"
#include "mainwindow/commands/CommandContext.h"

#include <QObject>

namespace mainwindow {

class ViewSettingsCommands : public QObject {
    Q_OBJECT
public:
    explicit ViewSettingsCommands(CommandContext& context, QObject* parent = nullptr);

    // The plan map was made with these settings: their channels are the ones it shows.
    void planMapCreated(const PlanMapViewSettings& settings);
    // Stored; the plan map's samples are rebuilt when what they show changed.
    void planMapSettingsChanged(const PlanMapViewSettings& settings);
    // The views drawing Tau products draw them again.
    void tauSettingsEdited();

private:
    CommandContext& m_context;
    PlanMapChannelSelection m_channels;
};

}  // namespace mainwindow
