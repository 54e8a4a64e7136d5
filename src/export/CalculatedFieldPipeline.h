#pragma once

// The operation vocabulary, default output names, formula texts and the pipeline JSON of the
// Calculate Fields dialog. Plain functions over the values the dialog supplies.

#include "export/CalculatedFields.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// What the dialog holds for the operation being edited.
struct CalculatedFieldDraft {
    CalculatedFieldMode mode = CalculatedFieldMode::Basic;
    QString basicOutput;
    QString advancedOutput;
    QString fieldAId;
    QString fieldALabel;
    QString fieldBId;
    QString fieldBLabel;
    CalculatedFieldRhsKind rhsKind = CalculatedFieldRhsKind::Field;
    QString constantText;
    CalculatedFieldOperator op = CalculatedFieldOperator::Assign;
    CalculatedFieldAlgorithm algorithm = CalculatedFieldAlgorithm::FourthDifference;
    QString inputAId;  // B and C empty for "(None)"
    QString inputBId;
    QString inputCId;
    QString inputALabel;
    QString inputBLabel;
    QString inputCLabel;
    double parameter1 = 45.0;
    double parameter2 = 10.0;
    double parameter3 = 1000.0;
    QStringList lineIds;
};

inline constexpr int kCalculatedFieldOperatorCount = 6;
inline constexpr int kCalculatedFieldAlgorithmCount = 7;

QString calculateFieldsOperatorId(int op);
QString calculateFieldsAlgorithmId(int algorithm);
QString calculateFieldsOperatorLabel(CalculatedFieldOperator op);
QString calculateFieldsAlgorithmLabel(CalculatedFieldAlgorithm algorithm);
QString calculateFieldsAlgorithmDescription(CalculatedFieldAlgorithm algorithm);
QString calculateFieldsRhsKindLabel(CalculatedFieldRhsKind kind);

// The constant of a Basic operation: always the C locale, so a draft, its preview, its run
// and its saved JSON agree whatever the user's locale. Empty unless finite.
std::optional<double> parseCalculatedFieldConstant(const QString& text);

QString sanitizeCalculatedFieldToken(const QString& text);
// Trimmed, lower-cased, non-blank display labels of the offered fields.
QSet<QString> calculatedFieldExistingNames(const QList<QPair<QString, QString>>& fields);
QString uniqueCalculatedFieldName(const QSet<QString>& existing, const QString& base);
QString defaultBasicCalculatedFieldName(const CalculatedFieldDraft& draft, const QSet<QString>& existing);
QString defaultCalculatedFieldName(const CalculatedFieldDraft& draft, const QSet<QString>& existing);

QJsonObject calculateFieldsOperationToJson(const CalculatedFieldDraft& draft);
QString calculateFieldsOperationSummary(const QJsonObject& operation);
QString calculateFieldsOperationCompactJson(const QJsonObject& operation);
QString calculateFieldsPipelineToJson(const QList<QJsonObject>& executed, const QList<bool>& checked,
                                      bool includeDraft, const CalculatedFieldDraft& draft);

QString basicFormulaHtml(const CalculatedFieldDraft& draft);
QString advancedFormulaHtml(const CalculatedFieldDraft& draft);
QString currentFormulaHtml(const CalculatedFieldDraft& draft);

// ":/app/equations/..." for the algorithms that have a diagram, else empty.
QString equationDiagramPath(const CalculatedFieldDraft& draft);
// The rounded natural size of a known diagram; invalid for any other path.
QSize equationDiagramSize(const QString& path);
