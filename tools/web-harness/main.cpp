// tessaron-web-harness viewer3d --lines N
//
// Serves the 3D section viewer on 127.0.0.1 with the scene of a generated survey, prints the page
// address, logs what the page sends back ("cursorMoved ..." and "sectionActivated ..." lines) and
// takes updates on standard input, one a line:
//   exaggeration <factor>   cursor <east> <north> <rl|nan> [surface]   rescene   quit
#include "common/SurveyProject.h"
#include "heatmap/ColourTable.h"
#include "mainwindow/viewer3d/SectionScene3D.h"
#include "web/viewer3d/SectionViewer3DServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

double parseNumber(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? value : std::nan("");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("service"), QStringLiteral("viewer3d"));
    parser.addOption({QStringLiteral("lines"), QStringLiteral("Survey lines."), QStringLiteral("N"), QStringLiteral("3")});
    parser.addHelpOption();
    parser.process(app);
    if (parser.positionalArguments() != QStringList{QStringLiteral("viewer3d")}) {
        std::fprintf(stderr, "usage: tessaron-web-harness viewer3d --lines N\n");
        return 2;
    }
    bool ok = false;
    const int lines = parser.value(QStringLiteral("lines")).toInt(&ok);
    if (!ok || lines < 1 || lines > 200) {
        std::fprintf(stderr, "--lines takes a number from 1 to 200\n");
        return 2;
    }

    QTemporaryDir work;
    testsupport::SurveyProjectOptions options;
    options.lines = lines;
    options.stations = 60;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(work.path(), options);
    if (!survey.ok) {
        std::fprintf(stderr, "cannot make the survey: %s\n", qUtf8Printable(survey.error));
        return 1;
    }
    mainwindow::SectionViewer3DSceneRequest request;
    request.dataset = survey.dataset;
    request.sceneTemplate.projectName = QStringLiteral("survey-gen");
    request.colourTable = heatmap::buildDefaultColourTable();
    auto build = [&] { return mainwindow::buildSectionViewer3DScene(request, {}); };

    web::SectionViewer3DServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 1;
    }
    QObject::connect(&server, &ui::SectionViewer3DService::cursorMoved, [](const CursorPayload& p) {
        out() << "cursorMoved " << p.sourcePath << ' ' << p.station << ' ' << p.east << ' ' << p.north << ' ' << p.rl
              << Qt::endl;
    });
    QObject::connect(&server, &ui::SectionViewer3DService::sectionActivated,
                     [](const QString& path, double station, double rl) {
                         out() << "sectionActivated " << path << ' ' << station << ' ' << rl << Qt::endl;
                     });
    server.setScene(build());
    out() << "pageUrl " << server.pageUrl().toString() << Qt::endl;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t size = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (size <= 0) {
            app.quit();
            return;
        }
        const QStringList commands = QString::fromUtf8(buffer, int(size)).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& command : commands) {
            const QStringList words = command.simplified().split(u' ');
            if (words.value(0) == QLatin1String("quit")) {
                app.quit();
            } else if (words.value(0) == QLatin1String("exaggeration")) {
                server.setVerticalExaggeration(parseNumber(words.value(1)));
            } else if (words.value(0) == QLatin1String("cursor")) {
                CursorPayload payload;
                payload.east = parseNumber(words.value(1));
                payload.north = parseNumber(words.value(2));
                payload.rl = parseNumber(words.value(3));
                server.setCursor(payload, words.value(4) == QLatin1String("surface"));
            } else if (words.value(0) == QLatin1String("rescene")) {
                server.setScene(build());
            } else {
                std::fprintf(stderr, "unknown command: %s\n", qUtf8Printable(command));
            }
            out() << "done " << words.value(0) << Qt::endl;
        }
    });
    return app.exec();
}
