#pragma once

#include "export/CalculatedFields.h"

#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

class QJsonObject;

// One field calculation of a calculated-fields file.
struct CalculateFieldsOperation {
    bool advanced = false;
    QString targetField;
    QString inputA;
    CalculatedFieldOperator op = CalculatedFieldOperator::Assign;
    bool constantMode = false;
    double constant = std::numeric_limits<double>::quiet_NaN();
    QString inputB;
    CalculatedFieldAlgorithm algorithm = CalculatedFieldAlgorithm::FourthDifference;
    QString inputC;
    double parameterA = 0.0;  // deviation span: expected clearance; noise: noise constant
    double parameterB = 0.0;  // deviation span: tolerance
    double parameterC = 0.0;  // deviation span: span distance
    QStringList lineIds;      // empty: the file's default selection
};

struct CalculateFieldsConfig {
    QString schema;
    QString outputFolder;
    QStringList lineIds;
    QList<CalculateFieldsOperation> operations;
};

// On failure the result is empty and `error`, when given, holds the first failure text.
std::optional<CalculateFieldsConfig> loadCalculateFieldsConfig(const QString& path, QString* error = nullptr);
// `operation` must hold its initial values.
bool parseCalculateFieldsOperation(const QJsonObject& object, CalculateFieldsOperation* operation,
                                   QString* error = nullptr);
std::optional<CalculatedFieldOperator> parseCalculateFieldsOperator(const QString& text);
std::optional<CalculatedFieldAlgorithm> parseCalculateFieldsAlgorithm(const QString& text);
