#include "worker/GmtWorkerSignature.h"

#include "worker/WorkerOptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QtEndian>

namespace worker {

namespace {

// The two halves of the built-in key; every launcher and the worker are built with the same pair.
constexpr char kPrefix[] = "Vantrel.Tessaron.GmtWorker.v1";
constexpr char kSuffix[] = "launch-check.k7Qm2Zr9";
static_assert(sizeof(kPrefix) - 1 == 29 && sizeof(kSuffix) - 1 == 21);

// Job options in the order they are signed; the auth options themselves are not among them.
constexpr const char* kSignedOptions[] = {
    "--method", "--extra", "--xyz", "--out", "--grid-input", "--grid-output", "--workdir",
    "--xmin", "--xmax", "--ymin", "--ymax", "--cell", "--celly", "--prefilter-block"};

void appendField(QByteArray& out, const QByteArray& field)
{
    char length[4];
    qToBigEndian<quint32>(static_cast<quint32>(field.size()), length);
    out.append(length, 4);
    out.append(field);
}

}  // namespace

QByteArray builtInGmtWorkerLaunchKey()
{
    return QByteArray(kPrefix) + QByteArray(kSuffix);
}

QString gmtWorkerLaunchKeySettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Vantrel/Tessaron/defaults.ini");
}

QByteArray gmtWorkerLaunchKey()
{
    const QSettings settings(gmtWorkerLaunchKeySettingsPath(), QSettings::IniFormat);
    const QByteArray key = settings.value(QStringLiteral("gmtWorker/launchKey")).toString().toUtf8();
    return key.isEmpty() ? builtInGmtWorkerLaunchKey() : key;
}

QString makeGmtWorkerLaunchPayload(qint64 validForMs)
{
    const qint64 expiry = QDateTime::currentMSecsSinceEpoch() + validForMs;
    return QStringLiteral("v1|%1|%2|%3")
        .arg(QCoreApplication::applicationPid())
        .arg(expiry)
        .arg(QRandomGenerator::system()->generate64());
}

QString computeGmtWorkerSignature(const QString& payload, const QStringList& arguments,
                                  const QByteArray& key)
{
    // Length-prefixed fields, so no choice of values can shift text from one field to another.
    QByteArray message("TessaronGmtWorker launch v1");
    appendField(message, payload.toUtf8());
    for (const char* name : kSignedOptions) {
        const QString option = QString::fromLatin1(name);
        appendField(message, option.toUtf8());
        appendField(message, optionValue(arguments, option).toUtf8());
    }
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toHex());
}

QString computeGmtWorkerSignature(const QString& payload, const QStringList& arguments)
{
    return computeGmtWorkerSignature(payload, arguments, gmtWorkerLaunchKey());
}

QStringList signGmtWorkerArguments(const QStringList& jobArguments)
{
    const QString payload = makeGmtWorkerLaunchPayload();
    QStringList arguments = jobArguments;
    arguments << QStringLiteral("--auth-payload") << payload << QStringLiteral("--auth-signature");
    // Signed over the list as the worker will see it; the signature itself is not an option value.
    arguments << computeGmtWorkerSignature(payload, arguments);
    return arguments;
}

bool gmtWorkerSignatureMatches(const QString& expected, const QString& given)
{
    if (expected.size() != given.size())
        return false;
    char16_t difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        char16_t a = expected.at(i).unicode();
        char16_t b = given.at(i).unicode();
        if (a >= u'A' && a <= u'F')
            a = char16_t(a + 32);
        if (b >= u'A' && b <= u'F')
            b = char16_t(b + 32);
        difference |= char16_t(a ^ b);
    }
    return difference == 0;
}

}  // namespace worker
