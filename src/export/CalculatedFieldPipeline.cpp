/*
 * Turns the draft of a calculated field into ids, labels, default output names, operation and
 * pipeline JSON, HTML formulas and equation diagram paths. Two fixed tables, indexed by the
 * numeric value of the operator or algorithm, supply the ids, so JSON and diagram file names draw
 * on the same rows. The functions keep no state from one call to the next. The summary and
 * compact-text functions read the object that calculateFieldsOperationToJson builds, and the
 * pipeline function takes a list of such objects plus the draft itself. Ids stay untranslated,
 * while labels pass through QObject::tr.
 */
#include "export/CalculatedFieldPipeline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QObject>
#include <QRegularExpression>

#include <cmath>

namespace {

using Op = CalculatedFieldOperator;
using Alg = CalculatedFieldAlgorithm;

// id is written to JSON untranslated, label is translated when it is read, and word joins the two
// operands in a default Basic output name.
struct OperatorInfo {
    const char* id;
    const char* label;
    const char* word;
};

// Rows are picked by int(op), so their order must follow the enum's numeric values. The count
// fixes the array size: too few rows would leave null pointers at the end, and too many would not
// compile.
const OperatorInfo kOperators[kCalculatedFieldOperatorCount] = {
    {"assign", QT_TRANSLATE_NOOP("QObject", "Assign (=)"), "EQ"},
    {"add", QT_TRANSLATE_NOOP("QObject", "Add (+)"), "PLUS"},
    {"subtract", QT_TRANSLATE_NOOP("QObject", "Subtract (-)"), "MINUS"},
    {"multiply", QT_TRANSLATE_NOOP("QObject", "Multiply (*)"), "X"},
    {"divide", QT_TRANSLATE_NOOP("QObject", "Divide (/)"), "ON"},
    {"prefer_a_else_b", QT_TRANSLATE_NOOP("QObject", "Field A else Field B"), "OR"},
};

// id serves twice, as the JSON value and as the stem of the diagram file name. Changing one
// therefore also means changing the SVG resource and its row in kDiagramSizes.
struct AlgorithmInfo {
    const char* id;
    const char* label;
    const char* description;
};

// QT_TRANSLATE_NOOP marks the text for extraction but leaves it untranslated. The lookup must use
// the same context, which is why the accessors call QObject::tr.
const AlgorithmInfo kAlgorithms[kCalculatedFieldAlgorithmCount] = {
    {"fourth_difference", QT_TRANSLATE_NOOP("QObject", "Fourth Difference"),
     QT_TRANSLATE_NOOP("QObject", "Fourth difference emphasises short-wavelength variations by applying a 5-point "
                                  "finite difference kernel.")},
    {"deviation_span", QT_TRANSLATE_NOOP("QObject", "Deviation Span"),
     QT_TRANSLATE_NOOP("QObject", "Deviation span marks samples where |P - R| exceeds threshold T across span length "
                                  "L in metres.")},
    {"vector_magnitude", QT_TRANSLATE_NOOP("QObject", "Vector Magnitude"),
     QT_TRANSLATE_NOOP("QObject", "Vector magnitude combines up to three channels into a single magnitude using the "
                                  "root of the summed channel powers.")},
    {"total_energy", QT_TRANSLATE_NOOP("QObject", "Total Energy"),
     QT_TRANSLATE_NOOP("QObject", "Total energy sums squared channel values per station to form a scalar energy "
                                  "measure.")},
    {"sample_interval", QT_TRANSLATE_NOOP("QObject", "Sample interval"),
     QT_TRANSLATE_NOOP("QObject", "Sample interval computes along-line spacing from the previous station using "
                                  "Easting/Northing coordinates; the first sample in each line is null.")},
    {"noise", QT_TRANSLATE_NOOP("QObject", "Noise"),
     QT_TRANSLATE_NOOP("QObject", "Noise computes per-channel uncertainty as sqrt((C x P)^2 + (P x U)^2), where C is "
                                  "a constant, P is the component field, and U is the relative uncertainty field.")},
    {"fraser_filter", QT_TRANSLATE_NOOP("QObject", "Fraser filter"),
     QT_TRANSLATE_NOOP("QObject", "Fraser filter compares pair sums across four consecutive station values. It "
                                  "assumes regular station spacing, follows the line's station order, stores each "
                                  "result at the earlier middle station, and leaves windows containing gaps or "
                                  "non-finite values null.")},
};

const OperatorInfo& operatorInfo(Op op)
{
    // A value outside the enum, for example one cast from a stored integer, falls back to row 0
    // rather than reading past the table.
    const int i = int(op);
    return kOperators[i >= 0 && i < kCalculatedFieldOperatorCount ? i : 0];
}

const AlgorithmInfo& algorithmInfo(Alg algorithm)
{
    const int i = int(algorithm);
    return kAlgorithms[i >= 0 && i < kCalculatedFieldAlgorithmCount ? i : 0];
}

// The placeholder is escaped along with real text because the placeholders hold angle brackets:
// "<output>" has to reach the HTML as "&lt;output&gt;" or it would be parsed as a tag.
QString escapedOr(const QString& text, const QString& placeholder)
{
    const QString t = text.trimmed();
    return (t.isEmpty() ? placeholder : t).toHtmlEscaped();
}

// The fallback applies after sanitizing, so a label such as "---", which has no usable character,
// yields the fallback just as a blank one does.
QString tokenOr(const QString& text, const QString& fallback)
{
    const QString token = sanitizeCalculatedFieldToken(text);
    return token.isEmpty() ? fallback : token;
}

const QString kEquationPrefix = QStringLiteral(":/app/equations/");

struct DiagramSize {
    const char* file;
    int width;
    int height;
};

// The names must equal what equationDiagramPath builds, including the "_1c" to "_3c" suffix for
// the number of inputs.
const DiagramSize kDiagramSizes[] = {
    {"fourth_difference.svg", 485, 28},   {"deviation_span.svg", 394, 67},
    {"total_energy_1c.svg", 151, 83},     {"total_energy_2c.svg", 258, 83},
    {"total_energy_3c.svg", 340, 83},     {"vector_magnitude_1c.svg", 149, 52},
    {"vector_magnitude_2c.svg", 231, 52}, {"vector_magnitude_3c.svg", 312, 52},
};

}  // namespace

QString calculateFieldsOperatorId(int op)
{
    // Takes a plain int, so the range is checked before indexing. 0 and out-of-range values both
    // give "assign": with six operators, 5 gives "prefer_a_else_b" and 6 gives "assign".
    return QLatin1String(kOperators[op >= 1 && op < kCalculatedFieldOperatorCount ? op : 0].id);
}

QString calculateFieldsAlgorithmId(int algorithm)
{
    return QLatin1String(
        kAlgorithms[algorithm >= 1 && algorithm < kCalculatedFieldAlgorithmCount ? algorithm : 0].id);
}

QString calculateFieldsOperatorLabel(CalculatedFieldOperator op)
{
    // Translation happens on each call, so the text follows the translators installed at that
    // moment.
    return QObject::tr(operatorInfo(op).label);
}

QString calculateFieldsAlgorithmLabel(CalculatedFieldAlgorithm algorithm)
{
    return QObject::tr(algorithmInfo(algorithm).label);
}

QString calculateFieldsAlgorithmDescription(CalculatedFieldAlgorithm algorithm)
{
    return QObject::tr(algorithmInfo(algorithm).description);
}

QString calculateFieldsRhsKindLabel(CalculatedFieldRhsKind kind)
{
    return kind == CalculatedFieldRhsKind::Constant ? QObject::tr("Constant") : QObject::tr("Field");
}

std::optional<double> parseCalculatedFieldConstant(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    // The conversion succeeding is not enough: infinities and NaN are turned away here too, so
    // callers can use a returned value without testing it again.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Reduces free text to A-Z, 0-9 and single underscores, at most 20 characters. For example " Mag
// (nT) " becomes "MAG (NT)", then "MAG_NT_", then "MAG_NT". The result is empty when no usable
// character is left, and callers test for that.
QString sanitizeCalculatedFieldToken(const QString& text)
{
    static const QRegularExpression kNonToken(QStringLiteral("[^A-Z0-9]+"));
    static const QRegularExpression kEdges(QStringLiteral("^_+|_+$"));
    // Upper-casing has to come before the replacement, since the pattern does not accept
    // lower-case letters and would turn them into underscores.
    QString token = text.trimmed().toUpper();
    token.replace(kNonToken, QStringLiteral("_"));
    token.remove(kEdges);
    return token.left(20);
}

QSet<QString> calculatedFieldExistingNames(const QList<QPair<QString, QString>>& fields)
{
    QSet<QString> names;
    for (const auto& field : fields) {
        // The second member of the pair is the display label. Lower-casing it here is what makes
        // the lookups in uniqueCalculatedFieldName ignore case.
        const QString label = field.second.trimmed().toLower();
        if (!label.isEmpty())
            names.insert(label);
    }
    return names;
}

// Expects existing to hold lower-case names and compares in lower case, but returns the name in
// its own case. With "mag" and "mag_2" taken, base "MAG" gives "MAG_3". Numbering starts at 2, and
// the loop ends because the set is finite.
QString uniqueCalculatedFieldName(const QSet<QString>& existing, const QString& base)
{
    QString name = base.trimmed();
    if (name.isEmpty())
        name = QObject::tr("calc_output");
    if (!existing.contains(name.toLower()))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1_%2").arg(name).arg(n);
        if (!existing.contains(candidate.toLower()))
            return candidate;
    }
}

// Builds the name from the display labels, whereas defaultCalculatedFieldName uses the input ids.
// Field A "tmi" plus a constant gives "TMI_PLUS_CONST"; Assign has no right side and gives just
// "TMI".
QString defaultBasicCalculatedFieldName(const CalculatedFieldDraft& draft, const QSet<QString>& existing)
{
    const QString a = tokenOr(draft.fieldALabel, QStringLiteral("A"));
    if (draft.op == Op::Assign)
        return uniqueCalculatedFieldName(existing, a);
    // The constant's own value stays out of the name, so editing the number does not change the
    // suggestion.
    const QString r = draft.rhsKind == CalculatedFieldRhsKind::Constant ? QStringLiteral("CONST")
                                                                         : tokenOr(draft.fieldBLabel, QStringLiteral("B"));
    return uniqueCalculatedFieldName(
        existing, QStringLiteral("%1_%2_%3").arg(a, QLatin1String(operatorInfo(draft.op).word), r));
}

QString defaultCalculatedFieldName(const CalculatedFieldDraft& draft, const QSet<QString>& existing)
{
    const QString a = sanitizeCalculatedFieldToken(draft.inputAId);
    QString name;
    switch (draft.algorithm) {
    case Alg::FourthDifference:
        name = QStringLiteral("%1_4Diff").arg(a.isEmpty() ? QStringLiteral("INPUT") : a);
        break;
    case Alg::Noise:
        name = QStringLiteral("%1_NOISE").arg(a.isEmpty() ? QStringLiteral("INPUT") : a);
        break;
    case Alg::FraserFilter:
        name = QStringLiteral("%1_FRASER").arg(a.isEmpty() ? QStringLiteral("INPUT") : a);
        break;
    case Alg::VectorMagnitude:
    case Alg::TotalEnergy: {
        // Blank B and C are left out rather than given a placeholder. Inputs "bx", blank and "bz"
        // give "BX_BZ_MAG" for Vector Magnitude and "BX_BZ_ENERGY" for Total Energy.
        QStringList parts{a.isEmpty() ? QStringLiteral("INPUT") : a};
        for (const QString& id : {draft.inputBId, draft.inputCId}) {
            const QString token = sanitizeCalculatedFieldToken(id);
            if (!token.isEmpty())
                parts.append(token);
        }
        name = parts.join(QLatin1Char('_'))
               + (draft.algorithm == Alg::VectorMagnitude ? QStringLiteral("_MAG") : QStringLiteral("_ENERGY"));
        break;
    }
    case Alg::SampleInterval:
        name = QStringLiteral("SAMPLE_INTERVAL");
        break;
    // Deviation Span ends up here, as does a value outside the enum.
    default:
        name = QStringLiteral("%1_CLR_DEV_SPAN").arg(a.isEmpty() ? QStringLiteral("CLEARANCE") : a);
        break;
    }
    return uniqueCalculatedFieldName(existing, name);
}

// Writes only the keys that belong to the draft's mode, so values left over from the other mode do
// not reach the JSON. The draft is not validated: a blank target or input A is written as it
// stands.
QJsonObject calculateFieldsOperationToJson(const CalculatedFieldDraft& draft)
{
    QJsonObject o;
    const bool advanced = draft.mode == CalculatedFieldMode::Advanced;
    o.insert(QStringLiteral("target_field"), (advanced ? draft.advancedOutput : draft.basicOutput).trimmed());
    if (advanced) {
        o.insert(QStringLiteral("mode"), QStringLiteral("advanced"));
        o.insert(QStringLiteral("algorithm"), calculateFieldsAlgorithmId(int(draft.algorithm)));
        o.insert(QStringLiteral("input_a"), draft.inputAId);
        // Blankness is judged on the trimmed id, but the id itself is stored unchanged. A missing
        // key, not an empty string, stands for an input that was not chosen.
        if (!draft.inputBId.trimmed().isEmpty())
            o.insert(QStringLiteral("input_b"), draft.inputBId);
        if (!draft.inputCId.trimmed().isEmpty())
            o.insert(QStringLiteral("input_c"), draft.inputCId);
        // parameter1 has two meanings: the expected clearance for Deviation Span and the constant
        // for Noise. The other algorithms write no "parameters" key, even though the draft still
        // holds numbers.
        if (draft.algorithm == Alg::DeviationSpan) {
            o.insert(QStringLiteral("parameters"), QJsonObject{{QStringLiteral("expected_clearance"), draft.parameter1},
                                                               {QStringLiteral("tolerance"), draft.parameter2},
                                                               {QStringLiteral("span_distance"), draft.parameter3}});
        } else if (draft.algorithm == Alg::Noise) {
            o.insert(QStringLiteral("parameters"), QJsonObject{{QStringLiteral("noise_constant"), draft.parameter1}});
        }
    } else {
        o.insert(QStringLiteral("mode"), QStringLiteral("basic"));
        o.insert(QStringLiteral("source_a"), draft.fieldAId);
        o.insert(QStringLiteral("operator"), calculateFieldsOperatorId(int(draft.op)));
        if (draft.op != Op::Assign) {
            QJsonObject rhs;
            // The prefer operator needs a second field, so it overrides a rhsKind that was left at
            // Constant by an earlier choice.
            if (draft.rhsKind == CalculatedFieldRhsKind::Field || draft.op == Op::PreferAElseB) {
                rhs.insert(QStringLiteral("type"), QStringLiteral("field"));
                rhs.insert(QStringLiteral("field"), draft.fieldBId);
            } else {
                rhs.insert(QStringLiteral("type"), QStringLiteral("constant"));
                const std::optional<double> v = parseCalculatedFieldConstant(draft.constantText);
                // A constant that does not parse is kept as its trimmed text: "2.5" is written as
                // the number 2.5, but "abc" as the string "abc". A reader can tell the two apart
                // by the JSON type.
                rhs.insert(QStringLiteral("value"), v ? QJsonValue(*v) : QJsonValue(draft.constantText.trimmed()));
            }
            o.insert(QStringLiteral("rhs"), rhs);
        }
    }
    QJsonArray lines;
    for (const QString& id : draft.lineIds) {
        const QString t = id.trimmed();
        if (!t.isEmpty())
            lines.append(t);
    }
    // When no non-blank line id remains the key is left out, so an empty array is not written.
    if (!lines.isEmpty())
        o.insert(QStringLiteral("line_ids"), lines);
    return o;
}

// Works from the JSON object, not from a draft, so it can describe operations that were built
// earlier. It shows ids rather than translated labels, for example "Basic | TMI_PLUS_CONST | add";
// a mode other than "advanced" is treated as basic.
QString calculateFieldsOperationSummary(const QJsonObject& operation)
{
    QString target = operation.value(QStringLiteral("target_field")).toString().trimmed();
    if (target.isEmpty())
        target = QObject::tr("<output>");
    if (operation.value(QStringLiteral("mode")).toString() == QLatin1String("advanced"))
        return QStringLiteral("Advanced | %1 | %2").arg(target, operation.value(QStringLiteral("algorithm")).toString());
    return QStringLiteral("Basic | %1 | %2").arg(target, operation.value(QStringLiteral("operator")).toString());
}

QString calculateFieldsOperationCompactJson(const QJsonObject& operation)
{
    return QString::fromUtf8(QJsonDocument(operation).toJson(QJsonDocument::Compact));
}

// executed and checked are parallel lists matched by index. An operation with no matching flag
// counts as unchecked, so with three operations and two flags the third is left out. The draft, if
// wanted, goes last, after the operations that precede it in the pipeline.
QString calculateFieldsPipelineToJson(const QList<QJsonObject>& executed, const QList<bool>& checked,
                                      bool includeDraft, const CalculatedFieldDraft& draft)
{
    QJsonArray operations;
    for (int i = 0; i < executed.size(); ++i) {
        if (i < checked.size() && checked.at(i))
            operations.append(executed.at(i));
    }
    if (includeDraft)
        operations.append(calculateFieldsOperationToJson(draft));
    const QJsonObject document{{QStringLiteral("schema"), QStringLiteral("tessaron.calculate_fields.v1")},
                               {QStringLiteral("operations"), operations}};
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

QString basicFormulaHtml(const CalculatedFieldDraft& draft)
{
    // Labels are channel names from data files: everything inserted is escaped.
    const QString o = escapedOr(draft.basicOutput, QObject::tr("<output>"));
    const QString a = escapedOr(draft.fieldALabel, QObject::tr("<Field A>"));
    const QString r = draft.rhsKind == CalculatedFieldRhsKind::Constant
                          ? escapedOr(draft.constantText, QObject::tr("<constant>"))
                          : escapedOr(draft.fieldBLabel, QObject::tr("<Field B>"));
    QString formula;
    switch (draft.op) {
    case Op::Add:
        // The arg overload with several strings replaces the markers in one pass, so a label that
        // itself contains "%2" is inserted literally. Chained single calls would substitute inside
        // the label.
        formula = QStringLiteral("%1 = %2 %3 %4").arg(o, a, QStringLiteral("+"), r);
        break;
    case Op::Subtract:
        formula = QStringLiteral("%1 = %2 %3 %4").arg(o, a, QStringLiteral("-"), r);
        break;
    case Op::Multiply:
        formula = QStringLiteral("%1 = %2 %3 %4").arg(o, a, QString(QChar(0x00D7)), r);
        break;
    case Op::Divide:
        formula = QStringLiteral("%1 = (%2) / (%3)").arg(o, a, r);
        break;
    case Op::PreferAElseB: {
        // r may hold the constant's text here, so field B is read again; the prefer operator uses
        // a field whatever rhsKind says, as in the JSON.
        const QString b = escapedOr(draft.fieldBLabel, QObject::tr("<Field B>"));
        formula = QStringLiteral("%1 = finite(%2) ? %2 : %3").arg(o, a, b);
        break;
    }
    default:
        formula = QStringLiteral("%1 = %2").arg(o, a);
        break;
    }
    return QObject::tr("<div style='margin-left:16px;'><span style='font-family:Consolas,\"Courier New\",monospace;'>"
                       "%1</span></div>")
        .arg(formula);
}

QString advancedFormulaHtml(const CalculatedFieldDraft& draft)
{
    const QString o = escapedOr(draft.advancedOutput, QStringLiteral("<output>"));
    const QString p1 = escapedOr(draft.inputALabel, QStringLiteral("<P1>"));
    const QString p2 = escapedOr(draft.inputBLabel, QStringLiteral("<P2>"));
    const QString p3 = escapedOr(draft.inputCLabel, QStringLiteral("<P3>"));
    // Joins one term per input in use. A always counts, even when it shows its placeholder, while
    // B and C depend on their ids, not their labels. With A and C set, the magnitude pattern gives
    // the squares of A and C joined by " + ".
    auto terms = [&](const QString& pattern) {
        QStringList list{pattern.arg(p1)};
        if (!draft.inputBId.trimmed().isEmpty())
            list.append(pattern.arg(p2));
        if (!draft.inputCId.trimmed().isEmpty())
            list.append(pattern.arg(p3));
        return list.join(QStringLiteral(" + "));
    };
    QString title;
    QString formula;
    switch (draft.algorithm) {
    case Alg::FourthDifference:
        title = QObject::tr("Fourth Difference");
        formula = QStringLiteral("%1 = D4(%2), where D4<sub>i</sub> = x<sub>i+2</sub> - 4x<sub>i+1</sub> + "
                                 "6x<sub>i</sub> - 4x<sub>i-1</sub> + x<sub>i-2</sub>")
                      .arg(o, p1);
        break;
    case Alg::DeviationSpan:
        title = QObject::tr("Deviation Span");
        // With the default parameters the text reads |A - 45| > 10 (over 1000m) ? 1 : 0, where A
        // is the input label.
        formula = QStringLiteral("%1 = |%2 - %3| &gt; %4 (over %5m) ? 1 : 0")
                      .arg(o, p1, QString::number(draft.parameter1, 'g', 6), QString::number(draft.parameter2, 'g', 6),
                           QString::number(draft.parameter3, 'g', 8));
        break;
    case Alg::VectorMagnitude:
        title = QObject::tr("Vector Magnitude");
        formula = QStringLiteral("%1 = &radic;(%2)").arg(o, terms(QStringLiteral("%1<sup>2</sup>")));
        break;
    case Alg::TotalEnergy:
        title = QObject::tr("Total Energy");
        formula = QStringLiteral("%1 = &Sigma;<sub>i</sub>(%2)").arg(o, terms(QStringLiteral("%1<sub>i</sub><sup>2</sup>")));
        break;
    // Sample interval, Noise and Fraser filter have no formula text here, so the caller must cope
    // with an empty string.
    default:
        return {};
    }
    return QObject::tr("<div style='margin-left:16px;'><b>%1</b><br/><span "
                       "style='font-family:Consolas,\"Courier New\",monospace;'>%2</span></div>")
        .arg(title, formula);
}

QString currentFormulaHtml(const CalculatedFieldDraft& draft)
{
    return draft.mode == CalculatedFieldMode::Advanced ? advancedFormulaHtml(draft) : basicFormulaHtml(draft);
}

// Looks only at the algorithm and inputs, not at the mode, so a Basic draft also gets the path for
// whatever algorithm it holds.
QString equationDiagramPath(const CalculatedFieldDraft& draft)
{
    switch (draft.algorithm) {
    case Alg::FourthDifference:
    case Alg::DeviationSpan:
        return kEquationPrefix + calculateFieldsAlgorithmId(int(draft.algorithm)) + QStringLiteral(".svg");
    case Alg::VectorMagnitude:
    case Alg::TotalEnergy: {
        // A is counted even when blank, which keeps n between 1 and 3, the variants listed in
        // kDiagramSizes. Total Energy with B blank and C set gives "total_energy_2c.svg".
        const int n = 1 + (draft.inputBId.trimmed().isEmpty() ? 0 : 1) + (draft.inputCId.trimmed().isEmpty() ? 0 : 1);
        return kEquationPrefix
               + QStringLiteral("%1_%2c.svg").arg(calculateFieldsAlgorithmId(int(draft.algorithm))).arg(n);
    }
    default:
        return {};
    }
}

QSize equationDiagramSize(const QString& path)
{
    // Matching on the end of the path lets the table leave out the resource prefix. It relies on
    // no listed name being the tail of another.
    for (const DiagramSize& d : kDiagramSizes) {
        if (path.endsWith(QLatin1String(d.file)))
            return QSize(d.width, d.height);
    }
    return {};
}
