#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <limits>
#include <optional>

namespace core {
struct Line;
struct ProjectDataset;
struct Station;
}

enum class CalculatedFieldOperator : int { Assign = 0, Add = 1, Subtract = 2, Multiply = 3, Divide = 4, PreferAElseB = 5 };

// The dialog's tab index.
enum class CalculatedFieldMode : int { Basic = 0, Advanced = 1 };

enum class CalculatedFieldRhsKind : int { Field = 0, Constant = 1 };

enum class CalculatedFieldAlgorithm : int {
    FourthDifference = 0,
    DeviationSpan = 1,
    VectorMagnitude = 2,
    TotalEnergy = 3,
    SampleInterval = 4,
    Noise = 5,
    FraserFilter = 6,
};

// One station's value of a field: a number, or samples with their positions.
struct CalculatedFieldValue {
    bool isArray = false;
    double scalar = std::numeric_limits<double>::quiet_NaN();
    QList<double> values;
    QList<double> axis;  // the channel's sample positions (gate times in ms), else 0, 1, 2, ...
};

// Built-in station members ("__station", "__east", ...) then "att:" + every auxiliary channel
// name in the dataset, sorted for display. Ids with their labels.
QList<QPair<QString, QString>> calculateFieldsInputFields(const core::ProjectDataset& dataset);
// Adds the trimmed, non-empty channel names of the line's stations; `previous` carries the names
// of the station before from call to call.
void addCalculateFieldsChannelNames(const core::Line& line, QSet<QString>& names, QList<QString>& previous);
// The same from the trimmed, non-empty channel names of the stations.
QList<QPair<QString, QString>> calculateFieldsInputFields(const QSet<QString>& channelNames);

QString attributeFieldKey(const QString& name);
// The channel name inside a field id: without a leading "att:", trimmed.
QString stripAttributePrefix(const QString& fieldId);
bool isBuiltinStationField(const QString& fieldId);
// The first channel of the station with that name in any letter case; -1 when none.
int stationAuxChannelIndex(const core::Station& station, const QString& name);

// Every function below returns false with a message in `error` (when given) on failure.

bool readStationFieldValues(const core::Station& station, const QString& fieldId, CalculatedFieldValue* out,
                            QString* error);

// Which operand of a basic operation a station lacks.
enum class MissingOperand { None, A, B };

// A station's operands as a basic operation takes them: A (empty when missing and `prefer`), then
// the right side: `constantRight` when given, none for an assignment, else B (empty when missing
// and `prefer`). On a missing operand `error` says why (it may be left empty).
MissingOperand readBasicOperands(const core::Station& station, const QString& aId, const QString& bId, bool prefer,
                                 bool assign, const std::optional<CalculatedFieldValue>& constantRight,
                                 CalculatedFieldValue& a, CalculatedFieldValue& b,
                                 std::optional<CalculatedFieldValue>& right, QString& error);

// Combines left and right sample by sample; a scalar operand is used for every sample.
bool evaluateArrayOperation(const CalculatedFieldValue& left, std::optional<CalculatedFieldValue> right, int op,
                            CalculatedFieldValue* out, QString* error);

// (x[k+1] + x[k+2]) - (x[k-1] + x[k]) at station k over windows of four valid stations.
bool applyFraserFilter(const QList<CalculatedFieldValue>& inputs, const QList<bool>& valid,
                       QList<CalculatedFieldValue>* out, QString* error);

// Writes a result into a built-in member or into an auxiliary channel with provenance metadata.
bool assignCalculatedField(core::Station& station, const QString& fieldId, const QString& fallbackName,
                           const CalculatedFieldValue& value, QString* error);

// The inputs of one line for a line algorithm, one entry per station in stored order.
struct LineAlgorithmInput {
    QList<bool> valid;
    QList<CalculatedFieldValue> a;
    QList<CalculatedFieldValue> b;  // empty when input B is not used
    QList<CalculatedFieldValue> c;  // empty when input C is not used
    bool isArray = false;           // the line shape, fixed by the first readable A
    int sampleCount = 1;
    const QList<core::Station>* stations = nullptr;  // positions for the distance-based algorithms
};

struct LineAlgorithmParameters {
    double expectedClearance = 45.0;
    double tolerance = 10.0;
    double spanDistance = 1000.0;
    double noiseConstant = 0.025;
};

// One result per station. Fails only where the algorithm cannot handle the line (the Fraser
// filter's checks, Deviation Span on array input).
bool computeLineAlgorithm(CalculatedFieldAlgorithm algorithm, const LineAlgorithmInput& input,
                          const LineAlgorithmParameters& parameters, QList<CalculatedFieldValue>* results,
                          QString* error);
