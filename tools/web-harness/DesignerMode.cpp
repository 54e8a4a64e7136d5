// tessaron-web-harness designer --layout-path P [--answer PATH|cancel] [--answer-delay MS] [--dump-layout F]
//
// Serves the layout designer through its bridge with the embedded default layout, prints the page
// address ("url ...") and logs "layoutPathChanged <path>". The bridge's file dialog is played by
// --answer: a path to choose, or "cancel" (the default), given after --answer-delay milliseconds
// of a running event loop, so that a test can send requests while the "dialog" is open.
#include "DesignerMode.h"

#include "report/LayoutFile.h"
#include "web/LayoutDesignerBridge.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

int runDesignerHarness(QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("service"), QStringLiteral("designer"));
    parser.addOption({QStringLiteral("layout-path"), QStringLiteral("The current layout file."), QStringLiteral("P")});
    parser.addOption({QStringLiteral("answer"), QStringLiteral("The file dialog's answer: a path or cancel."),
                      QStringLiteral("PATH"), QStringLiteral("cancel")});
    parser.addOption({QStringLiteral("answer-delay"), QStringLiteral("Milliseconds before the dialog answers."),
                      QStringLiteral("MS"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("dump-layout"), QStringLiteral("Write the starting layout here."), QStringLiteral("F")});
    parser.addHelpOption();
    parser.process(app);

    QByteArray bytes;
    QString error;
    if (!ui::readLayoutFileBytes(QStringLiteral(":/layout-designer/default-layout.json"), &bytes, &error)) {
        std::fprintf(stderr, "cannot read the default layout: %s\n", qUtf8Printable(error));
        return 1;
    }
    const QJsonObject layout = QJsonDocument::fromJson(bytes).object();
    if (parser.isSet(QStringLiteral("dump-layout"))) {
        QSaveFile dump(parser.value(QStringLiteral("dump-layout")));
        const QByteArray text = QJsonDocument(layout).toJson(QJsonDocument::Indented);
        if (!dump.open(QIODevice::WriteOnly) || dump.write(text) != text.size() || !dump.commit()) {
            std::fprintf(stderr, "cannot write the layout: %s\n", qUtf8Printable(dump.errorString()));
            return 1;
        }
    }

    const QString answer = parser.value(QStringLiteral("answer"));
    const int delayMs = qMax(0, parser.value(QStringLiteral("answer-delay")).toInt());
    ui::LayoutDesignerBridge bridge(&app, [answer, delayMs](bool saveAs, const QString&) {
        QTextStream(stdout) << "chooseFile " << (saveAs ? "save-as" : "open") << Qt::endl;
        if (delayMs > 0) {
            QEventLoop wait;
            QTimer::singleShot(delayMs, &wait, &QEventLoop::quit);
            wait.exec();
        }
        return answer == QLatin1String("cancel") ? QString() : answer;
    });
    QObject::connect(&bridge, &ui::LayoutDesignerBridge::layoutPathChanged,
                     [](const QString& path) { QTextStream(stdout) << "layoutPathChanged " << path << Qt::endl; });
    const QJsonObject info{{QStringLiteral("components"), QJsonArray{QStringLiteral("Z"), QStringLiteral("X")}},
                           {QStringLiteral("doiAvailable"), true}};
    if (!bridge.start(layout, info, parser.value(QStringLiteral("layout-path")), &error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 1;
    }
    QTextStream(stdout) << "url " << bridge.url().toString() << Qt::endl;
    return app.exec();
}
