#pragma once

// Parameter variations of a Job: the check of the two parameter/values pairs and the expansion
// of a Job into one Job per combination of values, with names made from the values.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace ui {

// More Jobs than this are refused before any Job object is built.
inline constexpr int kMaxVariationJobs = 1000;

struct VariationSpec {
    QString name;
    QStringList values;  // trimmed, in line order
};

struct VariationCheck {
    QList<VariationSpec> specs;
    bool active = false;
    int jobCount = 1;
    QString error;  // empty when valid
};

// parameter: the box's text; values: the values box's text, one value per line.
VariationCheck checkVariations(const QString& parameter1, const QString& values1, const QString& parameter2,
                               const QString& values2);

QString sanitizeVariationName(const QString& name);
QString sanitizeVariationValue(const QString& value);
// "<name>_<index>", then "_<value>" when the trimmed value is short and keeps a sanitised form.
QString variationSuffix(const QString& name, int index, const QString& value);

// One Job per combination, first spec outermost. Empty, with the message, when a spec names no
// binding of the Job.
QList<QJsonObject> expandVariationJobs(const QJsonObject& job, const QList<VariationSpec>& specs, QString* error);

}  // namespace ui
