// The layout designer bridge: building context.js for a layout of 100 items, alone and as a whole
// request over loopback.
#include "report/DefaultLayouts.h"
#include "web/LayoutDesignerBridge.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The six types repeat in turn, so of the 100 items the first four types get 17 each, and
// colourbar and text get 16 each. Both benchmarks call this, so they work on equal input.
QJsonObject hundredItemLayout()
{
    static const char* const types[] = {"profile", "section", "auxiliary", "flightpath", "colourbar", "text"};
    QJsonArray items;
    for (int i = 0; i < 100; ++i) {
        const QString type = QLatin1String(types[i % 6]);
        // Items fill a ten by ten grid with a step of 20 and a size of 18, so none overlap. For i
        // = 37 this gives "section-38" at x = 5 + 7 * 20 = 145 and y = 5 + 3 * 20 = 65.
        QJsonObject item = ui::makeLayoutItem(type, type + QStringLiteral("-%1").arg(i + 1), 5 + (i % 10) * 20,
                                              5 + (i / 10) * 20, 18, 18, i + 1, false);
        if (type == QLatin1String("text"))
            item.insert(QStringLiteral("text"), QStringLiteral("${project}\nLine: ${lineNumber}"));
        items.append(item);
    }
    return {{QStringLiteral("contract"), QStringLiteral("tessaron-layout")},
            {QStringLiteral("version"), 4},
            {QStringLiteral("page"), QJsonObject{{QStringLiteral("size"), QStringLiteral("A3")},
                                                 {QStringLiteral("width"), 420}, {QStringLiteral("height"), 297},
                                                 {QStringLiteral("dpi"), 150}, {QStringLiteral("horizontalScale"), 0}}},
            {QStringLiteral("reportData"), QJsonObject{{QStringLiteral("project"), QStringLiteral("Bench")}}},
            {QStringLiteral("items"), items}};
}

void BM_DesignerContextScript100Items(benchmark::State& state)
{
    QTemporaryDir dir;
    ui::LayoutDesignerBridge bridge(nullptr, [](bool, const QString&) { return QString(); });
    // The bridge is started before the loop, so only building the script is timed. The folder is
    // declared before the bridge and therefore outlives it.
    bridge.start(hundredItemLayout(), {}, dir.filePath(QStringLiteral("layout.json")));
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge.contextScript());
}
BENCHMARK(BM_DesignerContextScript100Items)->Unit(benchmark::kMicrosecond);

void BM_DesignerContextRequest100Items(benchmark::State& state)
{
    QTemporaryDir dir;
    ui::LayoutDesignerBridge bridge(nullptr, [](bool, const QString&) { return QString(); });
    bridge.start(hundredItemLayout(), {}, dir.filePath(QStringLiteral("layout.json")));
    const QUrl url = bridge.url();
    // Only the file name in the bridge's path is swapped; what stands before it is sent back as
    // the bridge gave it.
    const QByteArray request = "GET " + url.path().toLatin1().replace("index.html", "context.js") + " HTTP/1.1\r\nHost: 127.0.0.1:"
        + QByteArray::number(url.port()) + "\r\n\r\n";
    for (auto _ : state) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(url.port()));
        socket.write(request);
        QByteArray answer;
        // The end of the answer is the closing of the connection; the second test keeps the loop
        // going until bytes buffered before that are taken.
        while (socket.state() != QAbstractSocket::UnconnectedState || socket.bytesAvailable()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            answer += socket.readAll();
        }
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_DesignerContextRequest100Items)->Unit(benchmark::kMicrosecond);

}  // namespace
