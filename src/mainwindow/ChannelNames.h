#pragma once

#include "ui/common/TauSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace core {
struct Line;
struct ProjectDataset;
namespace digitising {
class DigitisingService;
}
}  // namespace core

namespace mainwindow {

// One Tau channel: a component fitted over one channel range; an end-channel product maps the
// channel where the fit ended instead of tau.
struct TauProduct {
    QString label;
    QString component;
    int fromChannel = 0;
    int toChannel = 0;
    bool endChannel = false;
};

// Core field keys with a finite value on the line, then the TEM channel names of its stations;
// distinct and sorted locale-aware.
QStringList coreChannelNames(const core::Line& line);
// Four fields per surface of the service; empty without one.
QStringList digitisedChannelNames(const core::digitising::DigitisingService* digitising);
// Products of the enabled components with real gate times, per component, then plain before
// end-channel, then per range. maxChannelCount and componentNames cover every component seen.
QList<TauProduct> collectTauProducts(const core::ProjectDataset& dataset,
                                     const QList<ui::TauChannelRange>& ranges,
                                     const QList<ui::TauComponentSetting>& components,
                                     int* maxChannelCount = nullptr, QStringList* componentNames = nullptr);

}  // namespace mainwindow
