#pragma once

#include "mainwindow/AuxiliaryRecords.h"

#include <QString>
#include <QStringList>

namespace mainwindow {

// The window's state behind the auxiliary table: the dataset's channel names and which
// project's settings the records came from.
struct AuxiliaryPanelState {
    QStringList channelNames;
    AuxChannelNameCache nameCache;
    bool tableUpdating = false;
    bool recordsLoaded = false;
    QString recordsFolder;  // the settings store's project folder the records belong to
};

}  // namespace mainwindow
