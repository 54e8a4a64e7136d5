// Parsing and adapting the embedded default layout, and expanding a long report text.
#include "report/LayoutTemplate.h"
#include "report/ReportText.h"
#include "report/SectionMapLayout.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Called ahead of each timed loop, so reading the resource and parsing its JSON text stay off the
// clock. Text that is not a JSON object would come back as an empty object.
QJsonObject defaultLayout()
{
    QFile file(QStringLiteral(":/layout-designer/default-layout.json"));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Schema read included: the parser reads it on every call.
void BM_ParseDefaultLayout(benchmark::State& state)
{
    const QJsonObject layout = defaultLayout();
    for (auto _ : state) {
        // The result and the error string are new in each iteration, so no parse starts from what
        // the last one left behind; building and destroying them is part of the time.
        ui::SectionMapLayout parsed;
        QString error;
        const bool ok = ui::parseSectionMapLayout(layout, &parsed, &error);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(BM_ParseDefaultLayout)->Unit(benchmark::kMicrosecond);

// The embedded template adapted to itself: two profiles, every option checked.
void BM_AdaptDefaultLayout(benchmark::State& state)
{
    const QJsonObject layout = defaultLayout();
    for (auto _ : state) {
        QJsonObject adapted;
        QString error;
        const bool ok = ui::adaptLayoutTemplate(layout, layout, {0, 1}, true, &adapted, &error);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(BM_AdaptDefaultLayout)->Unit(benchmark::kMicrosecond);

// A 2 KB title with 20 placeholders of every kind.
void BM_ExpandReportText(benchmark::State& state)
{
    const QJsonObject reportData = QJsonDocument::fromJson(
        R"({"dateFormat": "yyyy-MM-dd", "client": {"name": "Client"}, "amount": 2500.4, "code": "K7"})").object();
    // client.name, amount and code match entries of reportData, client.name through the nested
    // object. missing has no entry, so the text also takes the path of an unknown name.
    const char* placeholders[] = {"${project}", "$(lineNumber)", "${date}", "${lineAz:06.2}", "${lineDirection}",
                                  "${client.name}", "${amount:3}", "${code}", "${missing}", "${amount:.0}"};
    QString text;
    for (int i = 0; i < 20; ++i) {
        // Each round adds 95 filler characters and one placeholder, and i % 10 uses the ten twice.
        // That makes 1,900 of filler plus 2 x 114 of placeholders, 2,128 characters, which is the
        // length the label shows; the expanded text has another length.
        text += QString(95, QLatin1Char('x'));
        text += QString::fromLatin1(placeholders[i % 10]);
    }
    const QDate today = QDate::currentDate();
    for (auto _ : state) {
        const QString out = ui::expandReportText(text, reportData, QStringLiteral("Survey"), QStringLiteral("L1001"),
                                                 today, 87.26, QStringLiteral(">>>>"));
        benchmark::DoNotOptimize(out.size());
    }
    state.SetLabel(std::to_string(text.size()) + " characters");
}
BENCHMARK(BM_ExpandReportText)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Set before any benchmark runs, so QStandardPaths answers with its test locations instead of
    // the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
