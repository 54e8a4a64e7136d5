#pragma once

#include <QString>
#include <QStringList>

namespace processing::external {

// What a preparation or a result import hands back to its caller.
struct Outcome {
    bool ok = false;
    QString message;
    QString runFolder;
    QString resultFolder;
    int preparedStations = 0;
    int skippedNullRecords = 0;
    QStringList warnings;
    // Every source row's warning of the result import, in order; `warnings` keeps the first 100.
    QStringList rowWarnings;
};

}  // namespace processing::external
