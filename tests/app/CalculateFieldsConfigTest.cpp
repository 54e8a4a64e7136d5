/*
 * Checks the reader of Calculate Fields files: which spellings it accepts, which defaults it fills
 * in, and the exact error text for input it refuses. The load helper puts each JSON text into a
 * real file, so the tests pass through the same entry point as the program. The last test feeds
 * the reader with what the dialog's writer produces, so that a change to the format on one side
 * alone is noticed.
 */
#include "export/CalculateFieldsConfig.h"
#include "export/CalculatedFieldPipeline.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Either config holds a value or error tells why not.
struct Loaded {
    std::optional<CalculateFieldsConfig> config;
    QString error;
};

Loaded load(const QByteArray& json)
{
    // The folder is deleted on return; the result must therefore hold everything that was read,
    // not refer to the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ops.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(json);
    // Closing flushes the buffer; the loader opens the file by its path and could otherwise find
    // it empty.
    file.close();
    Loaded r;
    r.config = loadCalculateFieldsConfig(path, &r.error);
    return r;
}

using Check = std::function<void(const CalculateFieldsConfig&)>;

// For cases that expect exactly one operation. The result refers into c and is valid only as long
// as c is.
const CalculateFieldsOperation& only(const CalculateFieldsConfig& c)
{
    EXPECT_EQ(c.operations.size(), 1);
    return c.operations.first();
}

TEST(CalculateFieldsConfig, ReadsOperationsWithExactErrors)
{
    using Op = CalculatedFieldOperator;
    using Alg = CalculatedFieldAlgorithm;
    // A row with an error text must fail with exactly that text and needs no check; a row with a
    // null error must load and is then passed to its check. Names of modes, operators and
    // algorithms are matched without regard to case, and blanks around an operator are dropped,
    // but a blank inside "fraser filter" is not accepted in place of the underscore. A mode other
    // than "advanced", such as "adv", is read as basic, so its error speaks of source_a.
    const struct {
        const char* name;
        const char* json;
        const char* error;  // null: must load
        Check check;
    } cases[] = {
        {"single top-level operation",
         R"({"target_field":"plus10","source_a":"Alt","operator":"add","rhs":{"type":"constant","value":10},
             "line_ids":["L1"]})",
         nullptr,
         [](const CalculateFieldsConfig& c) {
             const auto& op = only(c);
             EXPECT_FALSE(op.advanced);
             EXPECT_EQ(op.op, Op::Add);
             EXPECT_TRUE(op.constantMode);
             EXPECT_EQ(op.constant, 10.0);
             // Without an operations array the top-level object is itself the operation, so its
             // line_ids count both as the default for the file and as the operation's own list.
             EXPECT_EQ(c.lineIds, QStringList{"L1"});
             EXPECT_EQ(op.lineIds, QStringList{"L1"});
         }},
        {"empty operations", R"({"operations":[]})", "No operations were defined in the JSON file.", {}},
        {"operation not an object", R"({"operations":[1]})", "Operation 1 is not an object.", {}},
        {"second without target",
         R"({"operations":[{"target_field":"a","source_a":"x","operator":"assign"},{"source_a":"x"}]})",
         "Operation 2 invalid: Each operation requires target_field.", {}},
        {"ADVANCED mode", R"({"target_field":"t","mode":"ADVANCED","algorithm":"noise","input_a":"a","input_b":"b"})",
         nullptr,
         [](const CalculateFieldsConfig& c) {
             EXPECT_TRUE(only(c).advanced);
             EXPECT_EQ(only(c).algorithm, Alg::Noise);
             // The default for noise when the file gives no parameters.
             EXPECT_DOUBLE_EQ(only(c).parameterA, 0.025);
         }},
        {"adv is basic", R"({"target_field":"t","mode":"adv","algorithm":"noise"})",
         "Operation 1 invalid: Basic operation requires source_a.", {}},
        {"Plus with blanks", R"({"target_field":"t","source_a":"a","operator":"  Plus ","source_b":"b"})", nullptr,
         [](const CalculateFieldsConfig& c) {
             EXPECT_EQ(only(c).op, Op::Add);
             EXPECT_EQ(only(c).inputB, QStringLiteral("b"));
         }},
        {"operator x", R"({"target_field":"t","source_a":"a","operator":" x "})",
         "Operation 1 invalid: Unsupported basic operator: x", {}},
        {"no operator", R"({"target_field":"t","source_a":"a"})", "Operation 1 invalid: Basic operation requires operator.", {}},
        {"Fraser_Filter", R"({"target_field":"t","mode":"advanced","algorithm":"Fraser_Filter","input_a":"a"})", nullptr,
         [](const CalculateFieldsConfig& c) { EXPECT_EQ(only(c).algorithm, Alg::FraserFilter); }},
        {"fraser filter with a blank", R"({"target_field":"t","mode":"advanced","algorithm":"fraser filter","input_a":"a"})",
         "Operation 1 invalid: Unsupported advanced algorithm: fraser filter", {}},
        {"no algorithm", R"({"target_field":"t","mode":"advanced","input_a":"a"})",
         "Operation 1 invalid: Advanced operation requires algorithm.", {}},
        {"no input_a", R"({"target_field":"t","mode":"advanced","algorithm":"total_energy"})",
         "Operation 1 invalid: Advanced operation requires input_a.", {}},
        {"noise without input_b", R"({"target_field":"t","mode":"advanced","algorithm":"noise","input_a":"a"})",
         "Operation 1 invalid: Noise requires input_b for relative uncertainty.", {}},
        {"assign needs nothing more", R"({"target_field":"t","source_a":"a","operator":"assign","rhs":{"type":"constant"}})",
         nullptr, [](const CalculateFieldsConfig& c) { EXPECT_EQ(only(c).op, Op::Assign); }},
        {"constant as text", R"({"target_field":"t","source_a":"a","operator":"add","rhs":{"type":"Constant","value":"5"}})",
         "Operation 1 invalid: rhs.value must be a finite number for constant mode.", {}},
        {"constant as number", R"({"target_field":"t","source_a":"a","operator":"add","rhs":{"type":"CONSTANT","value":5}})",
         nullptr, [](const CalculateFieldsConfig& c) { EXPECT_EQ(only(c).constant, 5.0); }},
        {"field rhs without field ignores source_b",
         R"({"target_field":"t","source_a":"a","operator":"add","rhs":{"type":"field"},"source_b":"b"})",
         "Operation 1 invalid: Basic operation requires rhs.field or source_b.", {}},
        {"prefer without field", R"({"target_field":"t","source_a":"a","operator":"field_a_else_field_b"})",
         "Operation 1 invalid: prefer_a_else_b requires rhs.field/source_b.", {}},
        {"deviation tolerance only",
         R"({"target_field":"t","mode":"advanced","algorithm":"deviationspan","input_a":"a","parameters":{"tolerance":12,"span_distance":"5"}})",
         nullptr,
         [](const CalculateFieldsConfig& c) {
             // Only tolerance is a number in the file. The angle is absent and span_distance is
             // the text "5", which is ignored rather than converted, so the defaults 45 and 1000
             // stay.
             EXPECT_EQ(only(c).parameterA, 45.0);
             EXPECT_EQ(only(c).parameterB, 12.0);
             EXPECT_EQ(only(c).parameterC, 1000.0);
         }},
        {"sample interval without input", R"({"target_field":"t","mode":"advanced","algorithm":"sample_interval"})", nullptr,
         [](const CalculateFieldsConfig& c) {
             // This algorithm needs no input_a, unlike total_energy above.
             EXPECT_EQ(only(c).algorithm, Alg::SampleInterval);
             EXPECT_EQ(only(c).parameterA, 0.0);
         }},
        {"line ids as text",
         R"({"schema":42,"output_folder":" out ","line_ids":"L1, L2,, L1","operations":[{"target_field":"t","source_a":"a","operator":"="}]})",
         nullptr,
         [](const CalculateFieldsConfig& c) {
             // A comma-separated text is accepted in place of an array; the empty entry and the
             // repeated L1 are dropped and the order is kept.
             EXPECT_EQ(c.lineIds, QStringList({"L1", "L2"}));
             // A schema that is not text is read as empty and does not make the file fail.
             EXPECT_TRUE(c.schema.isEmpty());
             EXPECT_EQ(c.outputFolder, QStringLiteral("out"));
             // With an operations array the default lines are not copied into the operations; the
             // caller has to combine the two lists.
             EXPECT_TRUE(only(c).lineIds.isEmpty());
         }},
        {"no target at top level", R"({"source_a":"a"})", "Operation 1 invalid: Each operation requires target_field.", {}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        const Loaded r = load(c.json);
        if (c.error) {
            EXPECT_FALSE(r.config.has_value());
            EXPECT_EQ(r.error, QString::fromUtf8(c.error));
        } else {
            // Must be fatal, because the check below dereferences the optional.
            ASSERT_TRUE(r.config.has_value()) << r.error.toStdString();
            c.check(*r.config);
        }
    }
}

TEST(CalculateFieldsConfig, FileFailuresAndDirectCalls)
{
    // An array is well-formed JSON, but the reader wants an object and reports both cases under
    // the same prefix. Only the prefix is compared, since the rest comes from Qt's parser.
    EXPECT_TRUE(load("[]").error.startsWith(QStringLiteral("Invalid JSON: ")));
    EXPECT_TRUE(load("{ nope").error.startsWith(QStringLiteral("Invalid JSON: ")));
    QString error;
    EXPECT_FALSE(loadCalculateFieldsConfig(QStringLiteral("/nonexistent/ops.json"), &error));
    EXPECT_EQ(error, QStringLiteral("Unable to open /nonexistent/ops.json"));

    // A null destination is reported as an error instead of being written to.
    EXPECT_FALSE(parseCalculateFieldsOperation(QJsonObject(), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Internal parse error: destination is null."));

    // Symbols and short names are accepted beside the full words, but only listed ones: "times"
    // and "energy" give no value instead of a nearest match.
    EXPECT_EQ(parseCalculateFieldsOperator(QStringLiteral("/")), CalculatedFieldOperator::Divide);
    EXPECT_EQ(parseCalculateFieldsOperator(QStringLiteral("MUL")), CalculatedFieldOperator::Multiply);
    EXPECT_EQ(parseCalculateFieldsOperator(QStringLiteral("times")), std::nullopt);
    EXPECT_EQ(parseCalculateFieldsAlgorithm(QStringLiteral(" TotalEnergy ")), CalculatedFieldAlgorithm::TotalEnergy);
    EXPECT_EQ(parseCalculateFieldsAlgorithm(QStringLiteral("energy")), std::nullopt);
}

// The round trip from dialog drafts through the writer to the reader.
TEST(CalculateFieldsConfig, ReadsWhatTheDialogWrites)
{
    CalculatedFieldDraft add;
    add.basicOutput = QStringLiteral("EM_Z_PLUS_CONST");
    add.fieldAId = QStringLiteral("att:EM Z");
    add.op = CalculatedFieldOperator::Add;
    add.rhsKind = CalculatedFieldRhsKind::Constant;
    add.constantText = QStringLiteral("1.5");
    add.lineIds = {QStringLiteral("L2"), QStringLiteral("L1")};
    // The copy keeps the constant 1.5 as its right-hand side. Since this operator chooses between
    // two fields, the file must name field B nevertheless, which is checked below.
    CalculatedFieldDraft prefer = add;
    prefer.basicOutput = QStringLiteral("P");
    prefer.op = CalculatedFieldOperator::PreferAElseB;
    prefer.fieldBId = QStringLiteral("att:EM X");
    prefer.lineIds.clear();
    CalculatedFieldDraft span;
    span.mode = CalculatedFieldMode::Advanced;
    span.advancedOutput = QStringLiteral("CLR");
    span.algorithm = CalculatedFieldAlgorithm::DeviationSpan;
    span.inputAId = QStringLiteral("__rl");
    span.parameter1 = 40;
    span.parameter2 = 5.5;
    span.parameter3 = 750;
    // Input B stays unset while C is given, so a gap between the inputs has to survive the round
    // trip.
    CalculatedFieldDraft vm = span;
    vm.advancedOutput = QStringLiteral("MAG");
    vm.algorithm = CalculatedFieldAlgorithm::VectorMagnitude;
    vm.inputAId = QStringLiteral("att:X");
    vm.inputCId = QStringLiteral("att:Z");

    const QList<QJsonObject> ops{calculateFieldsOperationToJson(add), calculateFieldsOperationToJson(prefer),
                                 calculateFieldsOperationToJson(span)};
    // Three executed operations plus the current draft, which the last true adds at the end, make
    // four.
    const Loaded r = load(calculateFieldsPipelineToJson(ops, {true, true, true}, true, vm).toUtf8());
    ASSERT_TRUE(r.config) << r.error.toStdString();
    const QList<CalculateFieldsOperation>& read = r.config->operations;
    ASSERT_EQ(read.size(), 4);
    EXPECT_FALSE(read[0].advanced);
    EXPECT_EQ(read[0].targetField, QStringLiteral("EM_Z_PLUS_CONST"));
    EXPECT_EQ(read[0].inputA, QStringLiteral("att:EM Z"));
    EXPECT_EQ(read[0].op, CalculatedFieldOperator::Add);
    EXPECT_TRUE(read[0].constantMode);
    EXPECT_EQ(read[0].constant, 1.5);
    // L2 stays before L1: the lists are not sorted.
    EXPECT_EQ(read[0].lineIds, (QStringList{QStringLiteral("L2"), QStringLiteral("L1")}));
    EXPECT_EQ(read[1].op, CalculatedFieldOperator::PreferAElseB);
    // The constant left over from the copied draft must not turn this into constant mode.
    EXPECT_FALSE(read[1].constantMode);
    EXPECT_EQ(read[1].inputB, QStringLiteral("att:EM X"));
    EXPECT_TRUE(read[2].advanced);
    EXPECT_EQ(read[2].algorithm, CalculatedFieldAlgorithm::DeviationSpan);
    EXPECT_EQ(read[2].inputA, QStringLiteral("__rl"));
    EXPECT_EQ(read[2].parameterA, 40.0);
    EXPECT_EQ(read[2].parameterB, 5.5);
    EXPECT_EQ(read[2].parameterC, 750.0);
    EXPECT_EQ(read[3].algorithm, CalculatedFieldAlgorithm::VectorMagnitude);
    // The missing input B comes back empty, and Z has not moved up into its place.
    EXPECT_TRUE(read[3].inputB.isEmpty());
    EXPECT_EQ(read[3].inputC, QStringLiteral("att:Z"));

    // A constant the writer had to keep as text is refused by the reader.
    add.constantText = QStringLiteral("1,5");
    // No executed operations this time, so the draft is the only one in the file. "1,5" with a
    // comma is no number, and the reader accepts constants only as JSON numbers.
    const Loaded refused = load(calculateFieldsPipelineToJson({}, {}, true, add).toUtf8());
    EXPECT_FALSE(refused.config);
    EXPECT_FALSE(refused.error.isEmpty());
}

} // namespace
