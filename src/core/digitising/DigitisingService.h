#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <limits>
#include <optional>

namespace core::digitising {

// One digitised pick on a section line; unset numbers are NaN.
struct Node {
    double station = std::numeric_limits<double>::quiet_NaN();
    double rl = std::numeric_limits<double>::quiet_NaN();
    double east = std::numeric_limits<double>::quiet_NaN();
    double north = std::numeric_limits<double>::quiet_NaN();
    double resistivity = std::numeric_limits<double>::quiet_NaN();
    double depth = std::numeric_limits<double>::quiet_NaN();
    double layer = std::numeric_limits<double>::quiet_NaN();
    double conductance = std::numeric_limits<double>::quiet_NaN();
    bool endPoint = false;
    bool original = true;
    int autoPickMode = 0;
    double autoPickPrimary = std::numeric_limits<double>::quiet_NaN();
    double autoPickSecondary = std::numeric_limits<double>::quiet_NaN();
    double autoPickTertiary = std::numeric_limits<double>::quiet_NaN();
    bool autoPickInterpolate = false;
    bool autoPickStop = false;
};

struct SurfaceDescriptor {
    int index = 0;
    QString name;
    QColor colour;
};

// The nodes of one surface on one line, in station order.
struct DigitisedLine {
    QList<Node> nodes;
};

// Read side of the digitised surfaces, as the views and exports see them.
class DigitisingService {
public:
    virtual ~DigitisingService() = default;
    virtual QList<SurfaceDescriptor> surfaceDescriptors() const = 0;
    // The surface's nodes on the line (keyed by the line's path); none when nothing is digitised.
    virtual std::optional<DigitisedLine> surface(const QString& lineKey, int surfaceNumber) const = 0;
};

}  // namespace core::digitising
