// tessaron-web-harness designer --layout-path P [--answer PATH|cancel] [--answer-delay MS] [--dump-layout F]
//                               [--theme dark|light] [--static]
//
// Serves the layout designer through its bridge with the embedded default layout, prints the page
// address ("url ...") and logs "layoutPathChanged <path>". The bridge's file dialog is played by
// --answer: a path to choose, or "cancel" (the default), given after --answer-delay milliseconds
// of a running event loop, so that a test can send requests while the "dialog" is open. --theme
// passes the colours of a dark or light program palette. --static writes the page's static copy
// into the cache folder instead, prints its address and ends.
#include "DesignerMode.h"

#include "report/LayoutFile.h"
#include "web/LayoutDesignerBridge.h"
#include "web/LayoutDesignerLaunch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QColor>
#include <QJsonArray>
#include <QPalette>
#include <QUrl>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

// Any text other than "dark" gives the light colours. Roles not set here keep the values of a
// default QPalette.
QPalette themePalette(const QString& theme)
{
    const bool dark = theme == QLatin1String("dark");
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x2d, 0x2d, 0x30) : QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::WindowText, dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x1a, 0x1a, 0x1a));
    palette.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::Text, dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x1a, 0x1a, 0x1a));
    palette.setColor(QPalette::Button, dark ? QColor(0x3c, 0x3c, 0x40) : QColor(0xe1, 0xe1, 0xe1));
    palette.setColor(QPalette::ButtonText, dark ? QColor(0xf0, 0xf0, 0xf0) : QColor(0x10, 0x10, 0x10));
    palette.setColor(QPalette::Mid, dark ? QColor(0x55, 0x55, 0x5a) : QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Highlight, dark ? QColor(0x26, 0x7d, 0xd9) : QColor(0x30, 0x78, 0xd4));
    return palette;
}

// Four channels of a project, each with its display defaults.
QJsonArray auxiliaryChannels()
{
    QJsonArray channels;
    // Names and colours are paired by index, so a new channel needs an entry in both arrays and a
    // higher loop limit.
    const char* const names[] = {"Altitude", "Magnetics", "PowerLine", "Tx height"};
    const char* const colours[] = {"#1f77b4", "#2ca02c", "#d62728", "#9467bd"};
    for (int i = 0; i < 4; ++i) {
        channels.append(QJsonObject{{QStringLiteral("field"), QLatin1String(names[i])},
                                    {QStringLiteral("rightAxis"), i == 1},
                                    {QStringLiteral("colour"), QLatin1String(colours[i])},
                                    {QStringLiteral("nullEnabled"), true},
                                    {QStringLiteral("nullValue"), -9999}});
    }
    return channels;
}

}  // namespace

// The default layout is read, and dumped if asked, before the two modes part: --static writes the
// page, prints its address and returns, otherwise the bridge is started and app.exec() runs. The
// result is the process exit code, 1 when a step fails, with the reason on stderr.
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
    parser.addOption({QStringLiteral("theme"), QStringLiteral("The program's theme: dark or light."), QStringLiteral("T"),
                      QStringLiteral("light")});
    parser.addOption({QStringLiteral("static"), QStringLiteral("Write the static copy and print its address.")});
    parser.addHelpOption();
    parser.process(app);

    QByteArray bytes;
    QString error;
    // The :/ prefix names a Qt resource built into the program, so the run needs no default layout
    // on disk.
    if (!ui::readLayoutFileBytes(QStringLiteral(":/layout-designer/default-layout.json"), &bytes, &error)) {
        std::fprintf(stderr, "cannot read the default layout: %s\n", qUtf8Printable(error));
        return 1;
    }
    const QJsonObject layout = QJsonDocument::fromJson(bytes).object();
    if (parser.isSet(QStringLiteral("dump-layout"))) {
        // QSaveFile writes to a temporary file and renames it on commit(), so a test waiting for
        // the dump does not see half of it. After a short write the commit is skipped and the
        // target stays as it was.
        QSaveFile dump(parser.value(QStringLiteral("dump-layout")));
        // Written from the parsed object, so the dump shows the layout that is handed on below;
        // spacing and key order can differ from the resource.
        const QByteArray text = QJsonDocument(layout).toJson(QJsonDocument::Indented);
        if (!dump.open(QIODevice::WriteOnly) || dump.write(text) != text.size() || !dump.commit()) {
            std::fprintf(stderr, "cannot write the layout: %s\n", qUtf8Printable(dump.errorString()));
            return 1;
        }
    }

    const QString answer = parser.value(QStringLiteral("answer"));
    // toInt() returns 0 for text that is not a number and qMax lifts negative values to 0, so abc
    // and -5 both answer at once.
    const int delayMs = qMax(0, parser.value(QStringLiteral("answer-delay")).toInt());
    ui::LayoutDesignerBridge bridge(&app, [answer, delayMs](bool saveAs, const QString&) {
        // Printed before the wait and flushed by Qt::endl, so a test reading the pipe learns that
        // the dialog is open while there is still time to send requests.
        QTextStream(stdout) << "chooseFile " << (saveAs ? "save-as" : "open") << Qt::endl;
        if (delayMs > 0) {
            // The nested loop keeps events flowing while this call has not returned; a plain sleep
            // would hold them up until the answer. The timer cannot fire before exec() runs, so
            // its quit is not lost.
            QEventLoop wait;
            QTimer::singleShot(delayMs, &wait, &QEventLoop::quit);
            wait.exec();
        }
        return answer == QLatin1String("cancel") ? QString() : answer;
    });
    // Connected before start(), so a change signalled during the start is printed too.
    QObject::connect(&bridge, &ui::LayoutDesignerBridge::layoutPathChanged,
                     [](const QString& path) { QTextStream(stdout) << "layoutPathChanged " << path << Qt::endl; });
    // The project facts are fixed, so runs with the same options give the page the same data; only
    // the theme follows the command line.
    const QJsonObject info{{QStringLiteral("components"), QJsonArray{QStringLiteral("Z"), QStringLiteral("X")}},
                           {QStringLiteral("doiAvailable"), true},
                           {QStringLiteral("luts"), QJsonArray{
                               QJsonObject{{QStringLiteral("path"), QStringLiteral("luts/grey.csv")},
                                           {QStringLiteral("name"), QStringLiteral("Grey")},
                                           {QStringLiteral("colours"), QJsonArray{QStringLiteral("#000000"), QStringLiteral("#ffffff")}}},
                               QJsonObject{{QStringLiteral("path"), QStringLiteral("luts/heat.csv")},
                                           {QStringLiteral("name"), QStringLiteral("Heat")},
                                           {QStringLiteral("colours"), QJsonArray{QStringLiteral("#0000ff"), QStringLiteral("#ffff00"),
                                                                                  QStringLiteral("#ff0000")}}}}},
                           {QStringLiteral("auxiliaryChannels"), auxiliaryChannels()},
                           {QStringLiteral("theme"), ui::designerThemeFromPalette(themePalette(parser.value(QStringLiteral("theme"))))}};
    if (parser.isSet(QStringLiteral("static"))) {
        // Has to come before openLayoutDesigner(): this replacement prints the address instead of
        // opening a browser and returns true to report success. The bridge is not started on this
        // path.
        ui::setLayoutDesignerBrowserForTests([](const QUrl& url) {
            QTextStream(stdout) << "url " << url.toString() << Qt::endl;
            return true;
        });
        if (!ui::openLayoutDesigner(layout, &error, info, QUrl())) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(error));
            return 1;
        }
        return 0;
    }
    if (!bridge.start(layout, info, parser.value(QStringLiteral("layout-path")), &error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 1;
    }
    // Printed only after a successful start, so a test can wait for this line before it connects.
    QTextStream(stdout) << "url " << bridge.url().toString() << Qt::endl;
    // bridge is a local variable, so it lives until the event loop has ended; the loop's result
    // becomes the exit code.
    return app.exec();
}
