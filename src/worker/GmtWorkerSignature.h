#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Launch signing shared by TessaronGmtWorker and every program that starts it.
//
// A launch carries "--auth-payload" ("v1|<pid>|<expiry ms>|<random>") and "--auth-signature": the
// HMAC-SHA256, as 64 lower-case hex characters, of the payload and every job option value the
// worker will act on, keyed by the application setting "gmtWorker/launchKey" (built-in key when
// unset). A signature made for one job therefore starts no other.
namespace worker {

// The key the launch is signed with when the setting is absent or empty.
QByteArray builtInGmtWorkerLaunchKey();

// "<GenericConfigLocation>/Vantrel/Tessaron/defaults.ini", the application-scope settings file.
QString gmtWorkerLaunchKeySettingsPath();

// The value of "gmtWorker/launchKey" in that file as UTF-8, or the built-in key.
QByteArray gmtWorkerLaunchKey();

// A fresh launch payload: this process's id, now + validForMs, a random 64-bit number.
QString makeGmtWorkerLaunchPayload(qint64 validForMs = 120000);

// Signature of a launch. `arguments` is the worker's argument list without the program name; it may
// already hold the "--auth-payload"/"--auth-signature" options (their values are not signed).
QString computeGmtWorkerSignature(const QString& payload, const QStringList& arguments);
QString computeGmtWorkerSignature(const QString& payload, const QStringList& arguments,
                                  const QByteArray& key);

// The complete argument list of a launch: the job arguments followed by "--auth-payload" with a
// fresh payload and "--auth-signature" with its signature. Launchers pass the result to QProcess
// as it is (and keep the last four entries out of any log).
QStringList signGmtWorkerArguments(const QStringList& jobArguments);

// Case-insensitive for hex letters; constant time for strings of equal length.
bool gmtWorkerSignatureMatches(const QString& expected, const QString& given);

}  // namespace worker
