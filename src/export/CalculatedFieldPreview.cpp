/*
 * Computes the sample series and status text that preview a calculated field on one line. The
 * entry point branches on the draft's mode: the basic path evaluates station by station, while the
 * advanced path first reads the inputs of the whole line, then runs the algorithm and cuts out a
 * window to show. Both return a CalculatedFieldPreview in which NaN marks a missing value and the
 * status carries any message for the user. Window choice uses SlidingRange to find the stretch
 * where input and output vary most.
 */
#include "export/CalculatedFieldPreview.h"

#include "core/Line.h"
#include "core/Nan.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace {

using Alg = CalculatedFieldAlgorithm;
using Op = CalculatedFieldOperator;
using core::kNaN;

// Sliding minimum and maximum of the finite entries over windows of `count`.
struct SlidingRange {
    // Indices whose values rise from front to back, so the front is the window's minimum. For 5,
    // 3, 4 it holds 1 and 2.
    std::deque<int> low;
    // The mirror of low: values fall from front to back and the front is the maximum. For 5, 3, 4
    // it holds 0 and 2, so the range is 5 - 3 = 2.
    std::deque<int> high;
    // Indices must arrive in increasing order and refer to the same list that is later given to
    // range. Each index enters and leaves a deque at most once, which keeps a full scan linear.
    void push(const QList<double>& v, int i)
    {
        if (!std::isfinite(v.at(i)))
            return;
        // An older entry that is no smaller than the new one can't be the minimum again, as it
        // also leaves the window sooner. Ties go to the newer index for the same reason.
        while (!low.empty() && v.at(low.back()) >= v.at(i))
            low.pop_back();
        low.push_back(i);
        while (!high.empty() && v.at(high.back()) <= v.at(i))
            high.pop_back();
        high.push_back(i);
    }
    void dropBefore(int start)
    {
        while (!low.empty() && low.front() < start)
            low.pop_front();
        while (!high.empty() && high.front() < start)
            high.pop_front();
    }
    double range(const QList<double>& v) const
    {
        // One test covers both deques: the latest finite index sits at the back of each, so they
        // run empty together.
        return low.empty() ? 0.0 : v.at(high.front()) - v.at(low.front());
    }
};

QString lineText(const CalculatedFieldPreviewRequest& r)
{
    return r.lineName.isEmpty() ? QObject::tr("selected line") : r.lineName;
}

CalculatedFieldPreview statusOnly(const QString& text)
{
    CalculatedFieldPreview p;
    p.status = text;
    return p;
}

// Unlike statusOnly, this sets draw and the names but leaves both series empty.
CalculatedFieldPreview cleared(const QString& text, const QString& inputName, const QString& outputName)
{
    CalculatedFieldPreview p;
    p.status = text;
    p.draw = true;
    p.inputName = inputName;
    p.outputName = outputName;
    return p;
}

// Normally adds one point per station. Once a station gives an array for both A and the result,
// that station's samples replace the points gathered so far, so two scalar stations followed by an
// array of 8 show 8 samples.
CalculatedFieldPreview basicPreview(const core::Line& line, const CalculatedFieldDraft& d,
                                    const CalculatedFieldPreviewRequest& r)
{
    const bool prefer = d.op == Op::PreferAElseB;
    const bool assign = d.op == Op::Assign;
    // rhsKind counts only where the operator can take a constant. Assign has no right side and the
    // prefer operator reads field B.
    const bool constant = !assign && !prefer && d.rhsKind == CalculatedFieldRhsKind::Constant;
    std::optional<CalculatedFieldValue> constantValue;
    if (constant) {
        const std::optional<double> c = parseCalculatedFieldConstant(d.constantText);
        // A bad constant would fail at every station, so it ends the preview before the line is
        // read.
        if (!c)
            return statusOnly(QObject::tr("Preview failed: constant must be a finite number."));
        constantValue = CalculatedFieldValue{};
        constantValue->scalar = *c;
    }
    CalculatedFieldPreview p;
    p.draw = true;
    p.inputName = r.inputPickerText;
    p.outputName = r.outputName;
    p.input.reserve(line.stations.size());
    p.output.reserve(line.stations.size());
    QString firstSkipped;
    QString previewText;
    bool arrayToBuiltin = false;
    // Once true, the two series are frozen. The loop still runs on, because later stations can
    // supply the first skip message or set arrayToBuiltin.
    bool drawnBySample = false;
    const bool builtinTarget = isBuiltinStationField(r.outputId);
    CalculatedFieldValue a;
    CalculatedFieldValue b;
    CalculatedFieldValue result;
    QString error;
    auto noteSkip = [&firstSkipped](const QString& text) {
        if (firstSkipped.isEmpty())
            firstSkipped = text;
    };
    std::optional<CalculatedFieldValue> right;
    for (const core::Station& station : line.stations) {
        const MissingOperand missing =
            readBasicOperands(station, d.fieldAId, d.fieldBId, prefer, assign, constantValue, a, b, right, error);
        if (missing != MissingOperand::None) {
            const bool missingA = missing == MissingOperand::A;
            if (!drawnBySample) {
                // Both series get an entry even for a skipped station, so they stay the same
                // length and index k means the same station in each. If only B is missing, A is
                // still shown against a gap in the output.
                p.input.append(missingA ? kNaN : calculatedFieldRepresentative(a));
                p.output.append(kNaN);
            }
            if (error.isEmpty())
                noteSkip(missingA ? QObject::tr("Field A is not valid.") : QObject::tr("Field B is not valid."));
            else
                noteSkip(error);
            continue;
        }
        // right is given up to the evaluation by the move, so don't read it afterwards; the next
        // pass hands it to readBasicOperands first.
        if (!evaluateArrayOperation(a, std::move(right), int(d.op), &result, &error)) {
            if (!drawnBySample) {
                p.input.append(calculatedFieldRepresentative(a));
                p.output.append(kNaN);
            }
            noteSkip(error);
            continue;
        }
        // Filled by the first station that evaluates successfully, since skipped stations have
        // already left the loop body.
        if (previewText.isEmpty())
            previewText = calculatedFieldPreviewText(result);
        // This only adds a note to the status; the array is still drawn.
        if (builtinTarget && result.isArray)
            arrayToBuiltin = true;
        if (a.isArray && result.isArray) {
            if (!drawnBySample) {
                drawnBySample = true;
                p.input = a.values;
                p.output = result.values;
            }
            continue;
        }
        if (!drawnBySample) {
            p.input.append(a.scalar);
            p.output.append(result.isArray ? kNaN : result.scalar);
        }
    }
    p.status = QObject::tr("Preview on %1 / first station: %2 = %3%4")
                   .arg(lineText(r), r.outputName,
                        previewText.isEmpty() ? QObject::tr("<no preview>") : previewText,
                        arrayToBuiltin ? QObject::tr(" (cannot assign array to built-in scalar target)") : QString());
    if (!firstSkipped.isEmpty())
        p.status += QObject::tr("\nFirst skipped preview value: %1").arg(firstSkipped);
    return p;
}

// Total Energy of one station from full values: array A takes scalar or same-length B and C.
double stationEnergy(const CalculatedFieldValue& a, const CalculatedFieldValue* b, const CalculatedFieldValue* c)
{
    const CalculatedFieldValue* others[] = {b, c};
    if (a.isArray) {
        const int m = int(a.values.size());
        // Lengths are compared up front because the sample loop indexes B and C with A's
        // positions.
        for (const CalculatedFieldValue* o : others) {
            if (o && o->isArray && o->values.size() != m)
                return kNaN;
        }
        double sum = 0.0;
        int used = 0;
        for (int j = 0; j < m; ++j) {
            double s = a.values.at(j) * a.values.at(j);
            bool finite = std::isfinite(a.values.at(j));
            for (const CalculatedFieldValue* o : others) {
                if (!o)
                    continue;
                const double v = o->isArray ? o->values.at(j) : o->scalar;
                finite = finite && std::isfinite(v);
                s += v * v;
            }
            if (finite) {
                sum += s;
                ++used;
            }
        }
        // NaN separates "no usable sample", including an empty array, from a true energy of 0.
        return used > 0 ? sum : kNaN;
    }
    double sum = a.scalar * a.scalar;
    bool finite = std::isfinite(a.scalar);
    for (const CalculatedFieldValue* o : others) {
        if (!o)
            continue;
        if (o->isArray)
            return kNaN;
        finite = finite && std::isfinite(o->scalar);
        sum += o->scalar * o->scalar;
    }
    return finite ? sum : kNaN;
}

CalculatedFieldPreview advancedPreview(const core::Line& line, const CalculatedFieldDraft& d,
                                       const CalculatedFieldPreviewRequest& r)
{
    const int n = int(line.stations.size());
    // The inner max keeps the upper bound at 1 or more on an empty line; std::clamp is undefined
    // when the upper bound is below the lower one.
    const int count = std::clamp(r.samples, 1, std::max(1, n));
    LineAlgorithmInput in;
    in.stations = &line.stations;
    in.valid = QList<bool>(n, false);
    QList<CalculatedFieldValue> results;
    LineAlgorithmParameters parameters;
    parameters.expectedClearance = d.parameter1;
    parameters.tolerance = d.parameter2;
    parameters.spanDistance = d.parameter3;
    // parameter1 feeds both expectedClearance and noiseConstant, matching its double use in the
    // operation's JSON.
    parameters.noiseConstant = d.parameter1;

    // Handled before the input check because this algorithm has no input field to choose. It shows
    // the end of the line: 100 stations and a count of 20 give samples 81-100, plotted against
    // their 1-based index.
    if (d.algorithm == Alg::SampleInterval) {
        computeLineAlgorithm(d.algorithm, in, parameters, &results, nullptr);
        const int start = std::max(0, n - count);
        CalculatedFieldPreview p;
        p.draw = true;
        p.inputName = QObject::tr("Sample index");
        p.outputName = r.outputName;
        for (int k = start; k < start + count && k < n; ++k) {
            p.input.append(double(k + 1));
            p.output.append(calculatedFieldRepresentative(results.at(k)));
        }
        p.status = QObject::tr("Preview on %1: %2 = Sample interval (samples %3-%4).")
                       .arg(lineText(r), r.outputName)
                       .arg(start + 1)
                       .arg(start + count);
        return p;
    }
    if (d.inputAId.trimmed().isEmpty())
        return cleared(QObject::tr("Preview: choose an input field for the advanced algorithm."), r.inputPickerText,
                       r.rawOutputText);
    const bool takesB = d.algorithm == Alg::VectorMagnitude || d.algorithm == Alg::TotalEnergy || d.algorithm == Alg::Noise;
    const bool takesC = d.algorithm == Alg::VectorMagnitude || d.algorithm == Alg::TotalEnergy;
    // An id left in the draft from another algorithm is ignored when the current one does not take
    // that input.
    const bool useB = takesB && !d.inputBId.trimmed().isEmpty();
    const bool useC = takesC && !d.inputCId.trimmed().isEmpty();
    if (d.algorithm == Alg::Noise && !useB)
        return cleared(QObject::tr("Preview: choose a relative uncertainty field."), r.inputPickerText, r.outputName);

    QList<CalculatedFieldValue> a(n);
    QList<CalculatedFieldValue> b(useB ? n : 0);
    QList<CalculatedFieldValue> c(useC ? n : 0);
    QList<double> repA(n, kNaN);
    QList<double> repB(useB ? n : 0, kNaN);
    QList<double> repC(useC ? n : 0, kNaN);
    for (int k = 0; k < n; ++k) {
        const core::Station& station = line.stations.at(k);
        // Without A the station stays invalid and B and C are not read. Resetting a[k] discards
        // whatever the failed read may have left there.
        if (!readStationFieldValues(station, d.inputAId, &a[k], nullptr)) {
            a[k] = CalculatedFieldValue{};
            continue;
        }
        in.valid[k] = true;
        repA[k] = calculatedFieldRepresentative(a.at(k));
        if (useB) {
            // A failed B or C leaves the station valid, with NaN as its representative value.
            if (readStationFieldValues(station, d.inputBId, &b[k], nullptr))
                repB[k] = calculatedFieldRepresentative(b.at(k));
            else
                b[k] = CalculatedFieldValue{};
        }
        if (useC) {
            if (readStationFieldValues(station, d.inputCId, &c[k], nullptr))
                repC[k] = calculatedFieldRepresentative(c.at(k));
            else
                c[k] = CalculatedFieldValue{};
        }
    }

    QList<double> output(n, kNaN);
    // Total Energy is computed here from the full values, since the general branch below passes on
    // a single number per station.
    if (d.algorithm == Alg::TotalEnergy) {
        for (int k = 0; k < n; ++k) {
            if (in.valid.at(k))
                output[k] = stationEnergy(a.at(k), useB ? &b.at(k) : nullptr, useC ? &c.at(k) : nullptr);
        }
    } else if (d.algorithm == Alg::FraserFilter) {
        QString error;
        if (!applyFraserFilter(a, in.valid, &results, &error)) {
            CalculatedFieldPreview p = cleared(QObject::tr("Preview failed: %1").arg(error), r.inputPickerText,
                                               r.outputName);
            // On failure the input of the whole line is still shown, beside an output of equal
            // length made of NaN.
            p.input = repA;
            p.output = QList<double>(n, kNaN);
            return p;
        }
        for (int k = 0; k < n && k < results.size(); ++k)
            output[k] = calculatedFieldRepresentative(results.at(k));
    } else {
        // Wraps representative values as scalars, so an array {3, 4, 5} enters the line algorithm
        // as 3.
        auto scalars = [](const QList<double>& values) {
            QList<CalculatedFieldValue> out(values.size());
            for (int k = 0; k < values.size(); ++k)
                out[k].scalar = values.at(k);
            return out;
        };
        in.a = scalars(repA);
        in.b = scalars(repB);
        in.c = scalars(repC);
        computeLineAlgorithm(d.algorithm, in, parameters, &results, nullptr);
        // Stations beyond the returned results keep the NaN that output was filled with.
        for (int k = 0; k < n && k < results.size(); ++k)
            output[k] = calculatedFieldRepresentative(results.at(k));
    }

    const int start = count >= n ? 0 : choosePreviewWindow(repA, output, count);
    CalculatedFieldPreview p;
    p.draw = true;
    p.input = repA.mid(start, count);
    p.output = output.mid(start, count);
    p.inputName = r.inputPickerText;
    p.outputName = r.outputName;
    p.vector = d.algorithm == Alg::VectorMagnitude && (useB || useC);
    // start is 0-based while the status counts from 1: start 30 with count 50 reads "samples
    // 31-80".
    p.status = QObject::tr("Preview on %1: %2 = %3 (samples %4-%5).")
                   .arg(lineText(r), r.outputName, r.algorithmPickerText.trimmed())
                   .arg(start + 1)
                   .arg(start + count);
    return p;
}

}  // namespace

// An array is represented by its first element, even if that is not finite; an empty array gives
// NaN.
double calculatedFieldRepresentative(const CalculatedFieldValue& value)
{
    if (!value.isArray)
        return value.scalar;
    return value.values.isEmpty() ? kNaN : value.values.first();
}

// Scores each full window by the input's range plus the output's and returns the 0-based start of
// the best. Returns 0 when the window covers the whole series, when no window has enough finite
// values, or when the best score is 0 because everything is flat.
int choosePreviewWindow(const QList<double>& input, const QList<double>& output, int count)
{
    const int n = int(std::min(input.size(), output.size()));
    if (count <= 0 || count >= n)
        return 0;
    SlidingRange in;
    SlidingRange out;
    int finite = 0;
    double best = -1.0;
    int bestStart = -1;
    for (int i = 0; i < n; ++i) {
        in.push(input, i);
        out.push(output, i);
        finite += int(std::isfinite(input.at(i))) + int(std::isfinite(output.at(i)));
        const int start = i - count + 1;
        if (start < 0)
            continue;
        // The sample at start - 1 has just left the window, so its share of the finite count and
        // its deque entries must go before scoring.
        if (start > 0) {
            finite -= int(std::isfinite(input.at(start - 1))) + int(std::isfinite(output.at(start - 1)));
            in.dropBefore(start);
            out.dropBefore(start);
        }
        // The count spans both series, so a window of 5 qualifies only if all 10 values are
        // finite, and a shorter one can't qualify.
        if (finite < 10)
            continue;
        const double score = in.range(input) + out.range(output);
        // The strict comparison keeps the earliest of equally good windows.
        if (bestStart < 0 || score > best) {
            best = score;
            bestStart = start;
        }
    }
    return bestStart >= 0 && best > 0.0 ? bestStart : 0;
}

CalculatedFieldPreview computeCalculatedFieldPreview(const core::Line& line, const CalculatedFieldDraft& draft,
                                                     const CalculatedFieldPreviewRequest& request)
{
    return draft.mode == CalculatedFieldMode::Advanced ? advancedPreview(line, draft, request)
                                                       : basicPreview(line, draft, request);
}

// Scalars show up to 12 significant digits. Arrays show their length and the first three values,
// so {1, 2, 3, 4} becomes "array[4] { 1, 2, 3, ... }".
QString calculatedFieldPreviewText(const CalculatedFieldValue& value)
{
    if (!value.isArray)
        return QString::number(value.scalar, 'g', 12);
    QStringList first;
    for (int j = 0; j < value.values.size() && j < 3; ++j)
        first.append(QString::number(value.values.at(j), 'g', 8));
    return QStringLiteral("array[%1] { %2%3 }")
        .arg(value.values.size())
        .arg(first.join(QStringLiteral(", ")), value.values.size() > 3 ? QStringLiteral(", ...") : QString());
}
