/*
 * Reads a calculated-fields JSON file into a CalculateFieldsConfig. The loader checks and parses
 * the file, then hands each operation object to parseCalculateFieldsOperation, which follows an
 * advanced or a basic branch and turns the algorithm or operator text into an enum by table
 * lookup. The first failure ends the load, so a returned config holds at least one operation and
 * no half-read ones. Field and line names stay plain text here and are not checked against a
 * dataset.
 */
#include "export/CalculateFieldsConfig.h"
#include "core/ErrorOut.h"
#include "core/Paths.h"

#include "core/JsonValues.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

using core::fail;

// A missing key and a value of another type, such as the string "45", both give the fallback
// without an error.
double numberParameter(const QJsonObject& parameters, const char* key, double fallback)
{
    const QJsonValue v = parameters.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : fallback;
}

}  // namespace

std::optional<CalculatedFieldOperator> parseCalculateFieldsOperator(const QString& text)
{
    // Case and outer spaces do not count: " Plus " becomes "plus" and gives Add. Table texts must
    // therefore be lower case, or they could not match.
    const QString t = text.trimmed().toLower();
    using Op = CalculatedFieldOperator;
    static const struct {
        const char* text;
        Op op;
    } table[] = {
        {"assign", Op::Assign},     {"=", Op::Assign},         {"add", Op::Add},
        {"plus", Op::Add},          {"+", Op::Add},            {"subtract", Op::Subtract},
        {"minus", Op::Subtract},    {"-", Op::Subtract},       {"multiply", Op::Multiply},
        {"mul", Op::Multiply},      {"*", Op::Multiply},       {"divide", Op::Divide},
        {"div", Op::Divide},        {"/", Op::Divide},         {"prefer_a_else_b", Op::PreferAElseB},
        {"preferaelseb", Op::PreferAElseB}, {"field_a_else_field_b", Op::PreferAElseB},
    };
    for (const auto& row : table) {
        if (t == QLatin1String(row.text))
            return row.op;
    }
    return std::nullopt;
}

std::optional<CalculatedFieldAlgorithm> parseCalculateFieldsAlgorithm(const QString& text)
{
    // Names match with or without the underscore, so "Fraser_Filter" and "fraserfilter" give the
    // same algorithm. A space inside the name is not removed, so "fraser filter" gives nullopt.
    const QString t = text.trimmed().toLower();
    using Alg = CalculatedFieldAlgorithm;
    static const struct {
        const char* text;
        Alg algorithm;
    } table[] = {
        {"fourth_difference", Alg::FourthDifference}, {"fourthdifference", Alg::FourthDifference},
        {"deviation_span", Alg::DeviationSpan},       {"deviationspan", Alg::DeviationSpan},
        {"vector_magnitude", Alg::VectorMagnitude},   {"vectormagnitude", Alg::VectorMagnitude},
        {"total_energy", Alg::TotalEnergy},           {"totalenergy", Alg::TotalEnergy},
        {"sample_interval", Alg::SampleInterval},     {"sampleinterval", Alg::SampleInterval},
        {"noise", Alg::Noise},                        {"fraser_filter", Alg::FraserFilter},
        {"fraserfilter", Alg::FraserFilter},
    };
    for (const auto& row : table) {
        if (t == QLatin1String(row.text))
            return row.algorithm;
    }
    return std::nullopt;
}

bool parseCalculateFieldsOperation(const QJsonObject& object, CalculateFieldsOperation* operation, QString* error)
{
    if (!operation)
        return fail(error, QStringLiteral("Internal parse error: destination is null."));
    // Values go straight into the destination as they are read. After a failure it holds a mix of
    // new and initial values and must be dropped, as the loader does.
    CalculateFieldsOperation& op = *operation;
    op.targetField = readJsonTrimmedString(object, QStringLiteral("target_field"));
    if (op.targetField.isEmpty())
        return fail(error, QStringLiteral("Each operation requires target_field."));
    op.lineIds = readJsonStringList(object.value(QStringLiteral("line_ids")));
    // Any other mode text, or none, selects the basic branch, where source_a and operator are
    // required.
    op.advanced = readJsonTrimmedString(object, QStringLiteral("mode")).toLower() == QLatin1String("advanced");

    if (op.advanced) {
        const QString algorithmText = readJsonTrimmedString(object, QStringLiteral("algorithm"));
        if (algorithmText.isEmpty())
            return fail(error, QStringLiteral("Advanced operation requires algorithm."));
        const auto algorithm = parseCalculateFieldsAlgorithm(algorithmText);
        if (!algorithm)
            return fail(error, QStringLiteral("Unsupported advanced algorithm: %1").arg(algorithmText));
        op.algorithm = *algorithm;
        op.inputA = readJsonTrimmedString(object, QStringLiteral("input_a"));
        op.inputB = readJsonTrimmedString(object, QStringLiteral("input_b"));
        op.inputC = readJsonTrimmedString(object, QStringLiteral("input_c"));
        // SampleInterval works from station coordinates alone, so it is the one algorithm that can
        // do without input_a.
        if (op.algorithm != CalculatedFieldAlgorithm::SampleInterval && op.inputA.isEmpty())
            return fail(error, QStringLiteral("Advanced operation requires input_a."));
        if (op.algorithm == CalculatedFieldAlgorithm::Noise && op.inputB.isEmpty())
            return fail(error, QStringLiteral("Noise requires input_b for relative uncertainty."));
        // If "parameters" is missing or not an object, this is an empty object and the defaults
        // below apply. With only tolerance set to 5, a deviation span gets 45, 5 and 1000.
        const QJsonObject parameters = object.value(QStringLiteral("parameters")).toObject();
        if (op.algorithm == CalculatedFieldAlgorithm::DeviationSpan) {
            op.parameterA = numberParameter(parameters, "expected_clearance", 45.0);
            op.parameterB = numberParameter(parameters, "tolerance", 10.0);
            op.parameterC = numberParameter(parameters, "span_distance", 1000.0);
        } else if (op.algorithm == CalculatedFieldAlgorithm::Noise) {
            // parameterA is shared between algorithms, so its meaning depends on op.algorithm.
            // applyAdvancedOperation unpacks it by the same rule, and the two must change
            // together.
            op.parameterA = numberParameter(parameters, "noise_constant", 0.025);
        }
        return true;
    }

    op.inputA = readJsonTrimmedString(object, QStringLiteral("source_a"));
    if (op.inputA.isEmpty())
        return fail(error, QStringLiteral("Basic operation requires source_a."));
    const QString operatorText = readJsonTrimmedString(object, QStringLiteral("operator"));
    if (operatorText.isEmpty())
        return fail(error, QStringLiteral("Basic operation requires operator."));
    const auto parsedOperator = parseCalculateFieldsOperator(operatorText);
    if (!parsedOperator)
        return fail(error, QStringLiteral("Unsupported basic operator: %1").arg(operatorText));
    op.op = *parsedOperator;
    // Assign has a single operand, so rhs and source_b are not even read.
    if (op.op == CalculatedFieldOperator::Assign)
        return true;

    const QJsonValue rhs = object.value(QStringLiteral("rhs"));
    // An rhs object takes precedence over source_b. An rhs of another type, such as a bare 5, is
    // passed over and source_b is read instead, so without source_b the operation is refused
    // below.
    if (rhs.isObject()) {
        const QJsonObject rhsObject = rhs.toObject();
        if (readJsonTrimmedString(rhsObject, QStringLiteral("type")).toLower() == QLatin1String("constant")) {
            op.constantMode = true;
            const QJsonValue value = rhsObject.value(QStringLiteral("value"));
            // A number given as the string "2" is refused, not converted. This check also ensures
            // that an accepted constant operation does not keep the initial NaN.
            if (!value.isDouble() || !std::isfinite(value.toDouble()))
                return fail(error, QStringLiteral("rhs.value must be a finite number for constant mode."));
            op.constant = value.toDouble();
        } else {
            op.inputB = readJsonTrimmedString(rhsObject, QStringLiteral("field"));
        }
    } else {
        op.inputB = readJsonTrimmedString(object, QStringLiteral("source_b"));
    }
    // Catches an empty source_b as well as an rhs object that is not of type constant and names no
    // field.
    if (!op.constantMode && op.inputB.isEmpty()) {
        return fail(error, op.op == CalculatedFieldOperator::PreferAElseB
                               ? QStringLiteral("prefer_a_else_b requires rhs.field/source_b.")
                               : QStringLiteral("Basic operation requires rhs.field or source_b."));
    }
    return true;
}

std::optional<CalculateFieldsConfig> loadCalculateFieldsConfig(const QString& path, QString* error)
{
    QFile file(path);
    QString notRegular;
    // The file type and size are checked before the file is opened, because readAll below loads
    // the whole content into memory at once.
    if (!core::checkRegularFile(path, &notRegular)) {
        fail(error, notRegular);
        return std::nullopt;
    }
    if (const QString tooLarge = core::projectFileTooLargeText(path); !tooLarge.isEmpty()) {
        fail(error, tooLarge);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        fail(error, QStringLiteral("Unable to open %1").arg(QDir::toNativeSeparators(path)));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Well-formed JSON with an array at the top is refused too, since the settings are looked up
    // by key in a root object.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        fail(error, QStringLiteral("Invalid JSON: %1").arg(parseError.errorString()));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    CalculateFieldsConfig config;
    config.schema = readJsonTrimmedString(root, QStringLiteral("schema"));
    config.outputFolder = readJsonTrimmedString(root, QStringLiteral("output_folder"));
    config.lineIds = readJsonStringList(root.value(QStringLiteral("line_ids")));

    // A file may hold one operation at its top level.
    const QJsonValue operations = root.value(QStringLiteral("operations"));
    // Without an "operations" array the root object itself is parsed as the only operation, and
    // its line_ids then land in both the config and the operation. An array that is present but
    // empty stays empty and is refused after the loop.
    const QJsonArray elements = operations.isArray() ? operations.toArray() : QJsonArray{root};
    for (int i = 0; i < elements.size(); ++i) {
        if (!elements.at(i).isObject()) {
            fail(error, QStringLiteral("Operation %1 is not an object.").arg(i + 1));
            return std::nullopt;
        }
        // A new operation for each element matters: the parser leaves fields alone when their
        // branch is not taken, so a reused one would carry constantMode or parameters over from
        // the element before.
        CalculateFieldsOperation operation;
        QString reason;
        if (!parseCalculateFieldsOperation(elements.at(i).toObject(), &operation, &reason)) {
            // Elements are numbered from 1 in messages: a fault in the second one reads "Operation
            // 2 invalid: ..." followed by the parser's reason.
            fail(error, QStringLiteral("Operation %1 invalid: %2").arg(i + 1).arg(reason));
            return std::nullopt;
        }
        config.operations.append(std::move(operation));
    }
    if (config.operations.isEmpty()) {
        fail(error, QStringLiteral("No operations were defined in the JSON file."));
        return std::nullopt;
    }
    return config;
}
