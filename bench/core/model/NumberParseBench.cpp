/*
 * Times the conversion of text fields to doubles: from UTF-16, from UTF-8, and as a leading number
 * with a Fortran-style exponent. The three benchmarks draw the same 3000 fields from surveyFields,
 * so their items-per-second figures can be compared. They are registered here, while main has to
 * come from another linked file.
 */
#include "core/NumberParse.h"

#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Survey-like fields: coordinates, decay values in exponent form, station numbers.
std::vector<std::string> surveyFields(int count)
{
    std::vector<std::string> fields;
    fields.reserve(std::size_t(count));
    // The three kinds take turns: i = 0, 1 and 2 give 623352.25, -2.97448e-02 and 1002.
    for (int i = 0; i < count; ++i) {
        switch (i % 3) {
        case 0: fields.push_back(QString::number(623352.25 + i * 0.37, 'f', 2).toStdString()); break;
        case 1: fields.push_back(QString::number(-1.48724e-02 * (i + 1), 'e', 5).toStdString()); break;
        default: fields.push_back(std::to_string(1000 + i)); break;
        }
    }
    return fields;
}

void BM_ParseDoubleUtf16(benchmark::State& state)
{
    // Converted ahead of the loop, so the timing leaves out the step from UTF-8 to UTF-16.
    QStringList fields;
    for (const std::string& f : surveyFields(3000))
        fields.append(QString::fromStdString(f));
    for (auto _ : state) {
        // Summing uses the results, which keeps the parse from being optimised away. A field that
        // does not parse counts as 0.
        double sum = 0.0;
        for (const QString& f : fields)
            sum += core::parseDouble(QStringView(f)).value_or(0.0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * fields.size());
}
BENCHMARK(BM_ParseDoubleUtf16);

void BM_ParseDoubleUtf8(benchmark::State& state)
{
    const std::vector<std::string> fields = surveyFields(3000);
    for (auto _ : state) {
        double sum = 0.0;
        for (const std::string& f : fields)
            sum += core::parseDouble(f).value_or(0.0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * qint64(fields.size()));
}
BENCHMARK(BM_ParseDoubleUtf8);

void BM_ParseLeadingDoubleFortran(benchmark::State& state)
{
    std::vector<std::string> fields = surveyFields(3000);
    // surveyFields puts the exponent fields at 1, 4, 7 and so on; -2.97448e-02 becomes
    // -2.97448D-02.
    for (std::size_t i = 1; i < fields.size(); i += 3) {
        if (const std::size_t e = fields[i].find('e'); e != std::string::npos)
            fields[i][e] = 'D';
    }
    for (auto _ : state) {
        double sum = 0.0;
        for (const std::string& f : fields)
            sum += core::parseLeadingDouble(f).value_or(0.0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * qint64(fields.size()));
}
BENCHMARK(BM_ParseLeadingDoubleFortran);

}  // namespace
