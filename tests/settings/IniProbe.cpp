// Reads settings in a process of its own (QSettings caches files within a process) and prints
// what it sees, one line per key: "key<TAB>text".
//   settings_ini_probe raw <file.ini>        every key: its QVariant type name and value
//   settings_ini_probe typed <projectFolder>  every descriptor, read with the typed rules
#include "TypedRepr.h"

#include "settings/SettingsIO.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTextStream>

#include <cstdio>

namespace {

QString rawRepr(const QVariant& v)
{
    if (!v.isValid())
        return QStringLiteral("invalid\t");
    const QString type = QString::fromLatin1(v.metaType().name());
    if (v.typeId() == QMetaType::QStringList)
        return type + QStringLiteral("\t[") + v.toStringList().join(QChar(0x1f)) + QStringLiteral("]");
    if (v.typeId() == QMetaType::QByteArray)
        return type + QLatin1Char('\t') + QString::fromLatin1(v.toByteArray().toHex());
    return type + QLatin1Char('\t') + v.toString();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    if (args[1] == QLatin1String("raw")) {
        QSettings ini(args[2], QSettings::IniFormat);
        const QStringList keys = ini.allKeys();
        for (const QString& key : keys)
            out << key << '\t' << rawRepr(ini.value(key)) << '\n';
        return ini.status() == QSettings::NoError ? 0 : 1;
    }
    if (args[1] == QLatin1String("typed")) {
        settings::SettingsIO io;
        io.setProjectFolder(args[2]);
        out << "#application\t" << io.applicationFilePath() << '\n';
        for (const settings::KeyDescriptor& d : settings::keyDescriptors())
            out << d.key << '\t' << settingstest::typedRepr(d, settings::readTyped(io, d)) << '\n';
        return 0;
    }
    return 2;
}
