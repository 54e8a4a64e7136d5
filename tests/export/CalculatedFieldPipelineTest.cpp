/*
 * Checks the text side of calculated fields: how a draft of a basic or advanced calculation
 * becomes an output name, an operation in JSON, a whole pipeline document, a one-line summary, an
 * HTML formula and a diagram path. Most tests are tables of drafts with the exact expected string,
 * built by two small helpers and then adjusted field by field. The expected strings fix key order,
 * spacing and escaping, so a change in formatting fails here just as a change in meaning does. One
 * test replaces the process-wide default locale and must put it back before it ends.
 */
#include "export/CalculatedFieldPipeline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

using Op = CalculatedFieldOperator;
using Alg = CalculatedFieldAlgorithm;
using Kind = CalculatedFieldRhsKind;

// Ids are the label behind an "att:" prefix, which lets the tests tell output taken from an id
// from output taken from a label. An empty B label gives an empty B id, not a bare "att:". The
// constant is filled in even for field operands, where it should have no effect.
CalculatedFieldDraft basic(Op op, const QString& aLabel, Kind kind = Kind::Field, const QString& bLabel = {})
{
    CalculatedFieldDraft d;
    d.op = op;
    d.fieldAId = QStringLiteral("att:") + aLabel;
    d.fieldALabel = aLabel;
    d.rhsKind = kind;
    d.fieldBId = bLabel.isEmpty() ? QString() : QStringLiteral("att:") + bLabel;
    d.fieldBLabel = bLabel;
    d.constantText = QStringLiteral("1");
    return d;
}

// Uses the same text for id and label, so a test that must tell the two apart sets the labels
// itself afterwards.
CalculatedFieldDraft advanced(Alg algorithm, const QString& a, const QString& b = {}, const QString& c = {})
{
    CalculatedFieldDraft d;
    d.mode = CalculatedFieldMode::Advanced;
    d.algorithm = algorithm;
    d.inputAId = a;
    d.inputBId = b;
    d.inputCId = c;
    d.inputALabel = a;
    d.inputBLabel = b;
    d.inputCLabel = c;
    return d;
}

QString compact(const QJsonObject& o)
{
    return calculateFieldsOperationCompactJson(o);
}

TEST(CalculatedFieldPipeline, IdsFallBackForUnknownValues)
{
    // Index 5 is the last one with its own operator; 6 and -1 lie on either side of the range and
    // both become "assign".
    EXPECT_EQ(calculateFieldsOperatorId(5), QStringLiteral("prefer_a_else_b"));
    EXPECT_EQ(calculateFieldsOperatorId(6), QStringLiteral("assign"));
    EXPECT_EQ(calculateFieldsOperatorId(-1), QStringLiteral("assign"));
    // For algorithms the last index is 6, and 7 falls back to the fourth difference.
    EXPECT_EQ(calculateFieldsAlgorithmId(6), QStringLiteral("fraser_filter"));
    EXPECT_EQ(calculateFieldsAlgorithmId(7), QStringLiteral("fourth_difference"));
}

TEST(CalculatedFieldPipeline, TokensAndUniqueNames)
{
    // Text is upper-cased and a run of other characters becomes one underscore, so the space and
    // bracket before "ppm" give a single "_". Runs at either end vanish, which is why input made
    // of punctuation alone yields an empty token.
    EXPECT_EQ(sanitizeCalculatedFieldToken(QStringLiteral(" em z (ppm) ")), QStringLiteral("EM_Z_PPM"));
    EXPECT_EQ(sanitizeCalculatedFieldToken(QStringLiteral("()!")), QString());
    // 30 characters go in and the first 20 come out, A to T.
    EXPECT_EQ(sanitizeCalculatedFieldToken(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123")),
              QStringLiteral("ABCDEFGHIJKLMNOPQRST"));

    // The taken set holds lower-case names while the candidate is upper case, so the match has to
    // ignore case. Numbering starts at 2: the plain name and "_2" are taken, which leaves "_3".
    const QSet<QString> taken{QStringLiteral("alt_plus_const"), QStringLiteral("alt_plus_const_2")};
    EXPECT_EQ(uniqueCalculatedFieldName(taken, QStringLiteral("ALT_PLUS_CONST")), QStringLiteral("ALT_PLUS_CONST_3"));
    EXPECT_EQ(uniqueCalculatedFieldName(taken, QStringLiteral("  ")), QStringLiteral("calc_output"));

    // Names come from the labels, lower-cased, and not from the ids: "__station" is absent from
    // the result. The blank label adds no entry.
    const QSet<QString> names = calculatedFieldExistingNames(
        {{QStringLiteral("__station"), QStringLiteral("Station")},
         {QStringLiteral("__logical_index"), QStringLiteral("Logical Index")},
         {QStringLiteral("att:x"), QStringLiteral("  ")}});
    EXPECT_EQ(names, (QSet<QString>{QStringLiteral("station"), QStringLiteral("logical index")}));
}

TEST(CalculatedFieldPipeline, DefaultNames)
{
    // Same form as calculatedFieldExistingNames returns: lower case, with the space in "logical
    // index" kept.
    const QSet<QString> existing{QStringLiteral("station"), QStringLiteral("logical index")};
    struct Case {
        CalculatedFieldDraft draft;
        QString expected;
    };
    CalculatedFieldDraft station = basic(Op::Assign, QStringLiteral("Station"));
    CalculatedFieldDraft logical = basic(Op::Assign, QStringLiteral("Logical Index"));
    // An operand whose token is empty falls back to its letter, so "(?)" gives A and "--" gives B.
    // The 20-character cap applies to each operand and not to the whole name: 30 q's become 20 Q's
    // and "_X_CONST" still follows. "Station" collides with an existing name and gets "_2", but
    // LOGICAL_INDEX does not, because the existing name has a space where the token has an
    // underscore.
    const QList<Case> basicCases{
        {basic(Op::Add, QStringLiteral("alt"), Kind::Constant), QStringLiteral("ALT_PLUS_CONST")},
        {basic(Op::Divide, QStringLiteral("EM Z"), Kind::Field, QStringLiteral("EM X")), QStringLiteral("EM_Z_ON_EM_X")},
        {basic(Op::Add, QStringLiteral("(?)"), Kind::Constant), QStringLiteral("A_PLUS_CONST")},
        {basic(Op::Subtract, QStringLiteral("alt"), Kind::Field, QStringLiteral("--")), QStringLiteral("ALT_MINUS_B")},
        {basic(Op::PreferAElseB, QStringLiteral("a"), Kind::Field, QStringLiteral("b")), QStringLiteral("A_OR_B")},
        {basic(Op::Multiply, QString(30, QLatin1Char('q')), Kind::Constant),
         QString(20, QLatin1Char('Q')) + QStringLiteral("_X_CONST")},
        {station, QStringLiteral("STATION_2")},
        {logical, QStringLiteral("LOGICAL_INDEX")},
    };
    for (const Case& c : basicCases)
        EXPECT_EQ(defaultBasicCalculatedFieldName(c.draft, existing), c.expected) << c.expected.toStdString();

    // A missing first input becomes INPUT, or CLEARANCE for the deviation span, while a missing
    // later input is skipped, as in A_C_MAG. The sample interval ignores its input. An algorithm
    // value outside the enum is named like a deviation span, unlike calculateFieldsAlgorithmId,
    // which falls back to the fourth difference. The "4Diff" suffix keeps its mixed case, so the
    // finished name must not be upper-cased.
    const QList<Case> advancedCases{
        {advanced(Alg::FourthDifference, QStringLiteral("att:EM Z")), QStringLiteral("ATT_EM_Z_4Diff")},
        {advanced(Alg::Noise, QString()), QStringLiteral("INPUT_NOISE")},
        {advanced(Alg::FraserFilter, QStringLiteral("x")), QStringLiteral("X_FRASER")},
        {advanced(Alg::DeviationSpan, QString()), QStringLiteral("CLEARANCE_CLR_DEV_SPAN")},
        {advanced(Alg::VectorMagnitude, QStringLiteral("a"), QString(), QStringLiteral("c")), QStringLiteral("A_C_MAG")},
        {advanced(Alg::TotalEnergy, QString(), QStringLiteral("b")), QStringLiteral("INPUT_B_ENERGY")},
        {advanced(Alg::SampleInterval, QStringLiteral("x")), QStringLiteral("SAMPLE_INTERVAL")},
        {advanced(Alg(42), QStringLiteral("p")), QStringLiteral("P_CLR_DEV_SPAN")},
    };
    for (const Case& c : advancedCases)
        EXPECT_EQ(defaultCalculatedFieldName(c.draft, existing), c.expected) << c.expected.toStdString();
}

TEST(CalculatedFieldPipeline, OperationJson)
{
    struct Case {
        const char* name;
        CalculatedFieldDraft draft;
        QString expected;
    };
    CalculatedFieldDraft assign = basic(Op::Assign, QStringLiteral("a"));
    // Padding here shows that the output name is trimmed on its way into target_field.
    assign.basicOutput = QStringLiteral("  OUT  ");
    // Asks for a constant but also carries a B field, because this operator writes its right side
    // as a field whatever the kind says.
    CalculatedFieldDraft preferConstant = basic(Op::PreferAElseB, QStringLiteral("a"), Kind::Constant, QStringLiteral("b"));
    CalculatedFieldDraft text = basic(Op::Add, QStringLiteral("a"), Kind::Constant);
    text.constantText = QStringLiteral(" 1,5 ");
    CalculatedFieldDraft infinite = basic(Op::Add, QStringLiteral("a"), Kind::Constant);
    // This text can be read as a floating-point value, but JSON has no number for infinity, so it
    // has to stay a string.
    infinite.constantText = QStringLiteral("inf");
    CalculatedFieldDraft lines = basic(Op::Multiply, QStringLiteral("a"), Kind::Constant);
    lines.constantText = QStringLiteral("0.025");
    // L2 stands before L1 to show that the ids keep their given order and are not sorted.
    lines.lineIds = {QStringLiteral(" L2 "), QStringLiteral("  "), QStringLiteral("L1")};
    CalculatedFieldDraft interval = advanced(Alg::SampleInterval, QStringLiteral("__east"));
    // Leaves the parameters untouched, so the 45, 1000 and 10 expected below are the draft's own
    // defaults.
    CalculatedFieldDraft span = advanced(Alg::DeviationSpan, QStringLiteral("__rl"), QStringLiteral(" "));
    CalculatedFieldDraft noise = advanced(Alg::Noise, QStringLiteral(" p "), QStringLiteral("u"));
    // The meaning of parameter1 depends on the algorithm: it is the noise constant here and the
    // expected clearance for a deviation span.
    noise.parameter1 = 0.025;
    CalculatedFieldDraft unusedInputs = advanced(Alg::FourthDifference, QStringLiteral("a"), QStringLiteral("b"),
                                                 QStringLiteral("c"));
    // QJsonObject keeps its keys sorted, so the expected strings list them alphabetically. An
    // unset output is still written as an empty target_field, whereas line_ids is left out when no
    // line is chosen.
    const QList<Case> cases{
        {"assign has no rhs", assign,
         R"({"mode":"basic","operator":"assign","source_a":"att:a","target_field":"OUT"})"},
        {"prefer keeps the field form", preferConstant,
         R"({"mode":"basic","operator":"prefer_a_else_b","rhs":{"field":"att:b","type":"field"},"source_a":"att:a","target_field":""})"},
        {"foreign decimal separator stays text", text,
         R"({"mode":"basic","operator":"add","rhs":{"type":"constant","value":"1,5"},"source_a":"att:a","target_field":""})"},
        {"non-finite stays text", infinite,
         R"({"mode":"basic","operator":"add","rhs":{"type":"constant","value":"inf"},"source_a":"att:a","target_field":""})"},
        {"line ids trimmed, blanks dropped", lines,
         R"({"line_ids":["L2","L1"],"mode":"basic","operator":"multiply","rhs":{"type":"constant","value":0.025},"source_a":"att:a","target_field":""})"},
        {"sample interval writes input_a", interval,
         R"({"algorithm":"sample_interval","input_a":"__east","mode":"advanced","target_field":""})"},
        {"deviation span parameters, blank B left out", span,
         R"({"algorithm":"deviation_span","input_a":"__rl","mode":"advanced","parameters":{"expected_clearance":45,"span_distance":1000,"tolerance":10},"target_field":""})"},
        {"noise keeps ids untrimmed", noise,
         R"({"algorithm":"noise","input_a":" p ","input_b":"u","mode":"advanced","parameters":{"noise_constant":0.025},"target_field":""})"},
        {"unused inputs still written", unusedInputs,
         R"({"algorithm":"fourth_difference","input_a":"a","input_b":"b","input_c":"c","mode":"advanced","target_field":""})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compact(calculateFieldsOperationToJson(c.draft)), c.expected) << c.name;
}

TEST(CalculatedFieldPipeline, ConstantIgnoresTheUserLocale)
{
    // A default-constructed QLocale copies the current default, which the last line restores. The
    // checks in between are EXPECT and not ASSERT, so a failure cannot return early and leave the
    // German locale set for later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(parseCalculatedFieldConstant(QStringLiteral("1.0")), 1.0);
    // German uses the dot to group thousands, so a locale-aware parser would read this as 1000.
    EXPECT_EQ(parseCalculatedFieldConstant(QStringLiteral("1.000")), 1.0);
    // A German parser would take this as 1.5; here the comma makes the text invalid.
    EXPECT_FALSE(parseCalculatedFieldConstant(QStringLiteral("1,5")));
    EXPECT_FALSE(parseCalculatedFieldConstant(QStringLiteral("nan")));
    CalculatedFieldDraft d = basic(Op::Add, QStringLiteral("a"), Kind::Constant);
    d.constantText = QStringLiteral("1.5");
    EXPECT_EQ(calculateFieldsOperationToJson(d).value(QStringLiteral("rhs")).toObject().value(QStringLiteral("value")),
              QJsonValue(1.5));
    QLocale::setDefault(saved);
}

TEST(CalculatedFieldPipeline, CompactExampleAndIndentedPipeline)
{
    CalculatedFieldDraft d = basic(Op::Add, QStringLiteral("EM Z"), Kind::Constant);
    d.basicOutput = QStringLiteral("EM_Z_PLUS_CONST");
    d.lineIds = {QStringLiteral("L10")};
    const QJsonObject op = calculateFieldsOperationToJson(d);
    // With the third argument true the operation is written although its flag is false. It is
    // built from the same draft that is passed last, so the expected content is that draft's
    // operation.
    const QString pipeline = calculateFieldsPipelineToJson({op}, {false}, true, d);
    // Parsing and writing again in compact form drops the whitespace, so this compares content
    // alone. The constant text "1" has become the number 1.
    EXPECT_EQ(QString::fromUtf8(QJsonDocument::fromJson(pipeline.toUtf8()).toJson(QJsonDocument::Compact)),
              QStringLiteral(R"({"operations":[{"line_ids":["L10"],"mode":"basic","operator":"add",)"
                             R"("rhs":{"type":"constant","value":1},"source_a":"att:EM Z",)"
                             R"("target_field":"EM_Z_PLUS_CONST"}],"schema":"tessaron.calculate_fields.v1"})"));

    CalculatedFieldDraft n = advanced(Alg::Noise, QStringLiteral("p"), QStringLiteral("u"));
    n.advancedOutput = QStringLiteral("N");
    n.parameter1 = 0.025;
    // Compares the raw text, which fixes the four-space indent and the final newline. The draft
    // passed last is a different one and must not appear, since the third argument is false.
    EXPECT_EQ(calculateFieldsPipelineToJson({calculateFieldsOperationToJson(n)}, {true}, false, d),
              QStringLiteral("{\n"
                             "    \"operations\": [\n"
                             "        {\n"
                             "            \"algorithm\": \"noise\",\n"
                             "            \"input_a\": \"p\",\n"
                             "            \"input_b\": \"u\",\n"
                             "            \"mode\": \"advanced\",\n"
                             "            \"parameters\": {\n"
                             "                \"noise_constant\": 0.025\n"
                             "            },\n"
                             "            \"target_field\": \"N\"\n"
                             "        }\n"
                             "    ],\n"
                             "    \"schema\": \"tessaron.calculate_fields.v1\"\n"
                             "}\n"));

    // Checked flags pick executed operations in order; a missing flag counts as unchecked.
    const QJsonObject first{{QStringLiteral("target_field"), QStringLiteral("one")}};
    const QJsonObject second{{QStringLiteral("target_field"), QStringLiteral("two")}};
    const QJsonObject third{{QStringLiteral("target_field"), QStringLiteral("three")}};
    // Three operations meet two flags: the first is checked, the second is not and the third has
    // none, so one operation remains.
    const QJsonArray picked = QJsonDocument::fromJson(calculateFieldsPipelineToJson({first, second, third},
                                                                                    {true, false}, false, d)
                                                          .toUtf8())
                                  .object()
                                  .value(QStringLiteral("operations"))
                                  .toArray();
    EXPECT_EQ(picked, QJsonArray{first});
    // Comparing with an empty array also proves that the key is there, because a missing key would
    // give an undefined value instead.
    EXPECT_EQ(QJsonDocument::fromJson(calculateFieldsPipelineToJson({first}, {false}, false, d).toUtf8())
                  .object()
                  .value(QStringLiteral("operations")),
              QJsonValue(QJsonArray{}));
}

TEST(CalculatedFieldPipeline, Summaries)
{
    struct Case {
        QJsonObject operation;
        QString expected;
    };
    // The mode is matched exactly. "Advanced" with a capital counts as basic, so the algorithm is
    // not read, and with no operator present the summary ends in an empty part after the last bar.
    const QList<Case> cases{
        {{{"target_field", " ALT_PLUS_CONST "}, {"mode", "basic"}, {"operator", "add"}},
         QStringLiteral("Basic | ALT_PLUS_CONST | add")},
        {{{"mode", "advanced"}, {"algorithm", "noise"}}, QStringLiteral("Advanced | <output> | noise")},
        {{{"target_field", "X"}, {"mode", "Advanced"}, {"algorithm", "noise"}}, QStringLiteral("Basic | X | ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(calculateFieldsOperationSummary(c.operation), c.expected);
}

TEST(CalculatedFieldPipeline, FormulasEscapeWhatTheyInsert)
{
    // The font name is in double quotes inside a single-quoted style attribute, and the expected
    // strings repeat this exactly.
    const QString wrap = QStringLiteral(
        "<div style='margin-left:16px;'><span style='font-family:Consolas,\"Courier New\",monospace;'>%1</span></div>");
    CalculatedFieldDraft add = basic(Op::Add, QStringLiteral("<b>EM</b> & Z"), Kind::Constant);
    add.basicOutput = QStringLiteral(" OUT ");
    add.constantText = QStringLiteral(" 2.5 ");
    EXPECT_EQ(basicFormulaHtml(add), wrap.arg(QStringLiteral("OUT = &lt;b&gt;EM&lt;/b&gt; &amp; Z + 2.5")));

    // Missing operands show as bracketed placeholders, which must be escaped as well or a rich
    // text view would take them for tags.
    CalculatedFieldDraft empty = basic(Op::Divide, QString(), Kind::Field, QString());
    EXPECT_EQ(basicFormulaHtml(empty), wrap.arg(QStringLiteral("&lt;output&gt; = (&lt;Field A&gt;) / (&lt;Field B&gt;)")));
    // basic() sets the constant to "1", so it has to be cleared to reach the placeholder.
    CalculatedFieldDraft multiply = basic(Op::Multiply, QStringLiteral("a"), Kind::Constant);
    multiply.constantText.clear();
    EXPECT_EQ(basicFormulaHtml(multiply),
              wrap.arg(QStringLiteral("&lt;output&gt; = a ") + QChar(0x00D7) + QStringLiteral(" &lt;constant&gt;")));
    EXPECT_EQ(basicFormulaHtml(basic(Op::PreferAElseB, QStringLiteral("a"), Kind::Field, QStringLiteral("b"))),
              wrap.arg(QStringLiteral("&lt;output&gt; = finite(a) ? a : b")));
    // A label holding a placeholder marker is inserted as it is.
    EXPECT_EQ(basicFormulaHtml(basic(Op::Assign, QStringLiteral("%2"))), wrap.arg(QStringLiteral("&lt;output&gt; = %2")));

    // B is empty, so the root holds two terms. The labels set next differ from the ids, which
    // proves that the formula shows labels and escapes them.
    CalculatedFieldDraft vm = advanced(Alg::VectorMagnitude, QStringLiteral("x"), QString(), QStringLiteral("z"));
    vm.inputALabel = QStringLiteral("X<1>");
    vm.inputCLabel = QStringLiteral("Z");
    EXPECT_EQ(advancedFormulaHtml(vm),
              QStringLiteral("<div style='margin-left:16px;'><b>Vector Magnitude</b><br/><span "
                             "style='font-family:Consolas,\"Courier New\",monospace;'>&lt;output&gt; = "
                             "&radic;(X&lt;1&gt;<sup>2</sup> + Z<sup>2</sup>)</span></div>"));
    // Unlike a missing B or C, a missing first input keeps its term and shows as a placeholder.
    CalculatedFieldDraft te = advanced(Alg::TotalEnergy, QString(), QStringLiteral("b"));
    EXPECT_TRUE(advancedFormulaHtml(te).contains(
        QStringLiteral("&Sigma;<sub>i</sub>(&lt;P1&gt;<sub>i</sub><sup>2</sup> + b<sub>i</sub><sup>2</sup>)")));
    CalculatedFieldDraft span = advanced(Alg::DeviationSpan, QStringLiteral("rl"));
    span.advancedOutput = QStringLiteral("D");
    // Numbers are rounded to at most four decimals: 45.1234567 gives 45.1235 and 1234.56789 gives
    // 1234.5679. The untouched tolerance prints as plain 10, without trailing zeros.
    span.parameter1 = 45.1234567;
    span.parameter3 = 1234.56789;
    EXPECT_TRUE(advancedFormulaHtml(span).contains(QStringLiteral("D = |rl - 45.1235| &gt; 10 (over 1234.5679m) ? 1 : 0")));
    // currentFormulaHtml follows the draft's mode, so an advanced draft gets the advanced layout
    // with its heading.
    EXPECT_TRUE(currentFormulaHtml(span).contains(QStringLiteral("<b>Deviation Span</b>")));
    // Noise has no formula, so the result is empty rather than a wrapper around nothing.
    EXPECT_TRUE(advancedFormulaHtml(advanced(Alg::Noise, QStringLiteral("p"))).isEmpty());
}

TEST(CalculatedFieldPipeline, Diagrams)
{
    struct Case {
        CalculatedFieldDraft draft;
        QString path;
        QSize size;
    };
    // The "1c", "2c" and "3c" endings count the inputs that are not blank, so a B of one space
    // leaves the vector magnitude at two. Algorithms without a diagram give an empty path, and
    // that path in turn gives a default, invalid size.
    const QList<Case> cases{
        {advanced(Alg::FourthDifference, QStringLiteral("a")), QStringLiteral(":/app/equations/fourth_difference.svg"),
         QSize(485, 28)},
        {advanced(Alg::DeviationSpan, QStringLiteral("a")), QStringLiteral(":/app/equations/deviation_span.svg"),
         QSize(394, 67)},
        {advanced(Alg::VectorMagnitude, QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("c")),
         QStringLiteral(":/app/equations/vector_magnitude_2c.svg"), QSize(231, 52)},
        {advanced(Alg::TotalEnergy, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")),
         QStringLiteral(":/app/equations/total_energy_3c.svg"), QSize(340, 83)},
        {advanced(Alg::TotalEnergy, QStringLiteral("a")), QStringLiteral(":/app/equations/total_energy_1c.svg"),
         QSize(151, 83)},
        {advanced(Alg::SampleInterval, QStringLiteral("a")), QString(), QSize()},
        {advanced(Alg::Noise, QStringLiteral("a")), QString(), QSize()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equationDiagramPath(c.draft), c.path);
        // Looks the size up by the expected path and not the computed one, so a wrong path does
        // not also fail this check.
        EXPECT_EQ(equationDiagramSize(c.path), c.size) << c.path.toStdString();
    }
    // The lookup is case-sensitive, so the same name in capitals finds no size.
    EXPECT_FALSE(equationDiagramSize(QStringLiteral(":/app/equations/FOURTH_DIFFERENCE.SVG")).isValid());
}

}  // namespace
