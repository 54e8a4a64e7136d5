#include "worker/GmtWorkerSignature.h"
#include "worker/WorkerOptions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

using namespace worker;

namespace {

QStringList xyzJob()
{
    return {"--method", "surface", "--xmin", "0", "--xmax", "100", "--ymin", "0", "--ymax", "50",
            "--cell", "10", "--xyz", "points.xyz", "--out", "grid_payload.bin", "--workdir", "job",
            "--auth-payload", "v1|1|2|3", "--auth-signature", "ab"};
}

QStringList with(QStringList arguments, const QString& option, const QString& value)
{
    const qsizetype index = arguments.indexOf(option);
    if (index >= 0)
        arguments[index + 1] = value;
    else
        arguments << option << value;
    return arguments;
}

QStringList without(QStringList arguments, const QString& option)
{
    const qsizetype index = arguments.indexOf(option);
    if (index >= 0)
        arguments.remove(index, 2);
    return arguments;
}

}  // namespace

TEST(WorkerArguments, OptionValueTakesTheFirstTrimmedOccurrence)
{
    const QStringList arguments{"--method", "  surface ", "--method", "nearneighbor", "--extra"};
    EXPECT_EQ(optionValue(arguments, "--method"), "surface");
    EXPECT_EQ(optionValue(arguments, "--extra"), "");  // last argument
    EXPECT_EQ(optionValue(arguments, "--xyz"), "");
    EXPECT_EQ(optionValue(arguments, "--METHOD"), "");
    double value = 0;
    EXPECT_TRUE(parseDoubleOption({"--x", " -1.5e2 "}, "--x", &value));
    EXPECT_EQ(value, -150.0);
    EXPECT_FALSE(parseDoubleOption({"--x", "inf"}, "--x", &value));
    EXPECT_FALSE(parseDoubleOption({"--x", "1,5"}, "--x", &value));
    EXPECT_FALSE(parseDoubleOption({"--x", "12abc"}, "--x", &value));
}

TEST(WorkerArguments, RejectionsInOrder)
{
    struct Case {
        const char* name;
        QStringList arguments;
        const char* message;
    };
    const Case cases[] = {
        {"nothing", {}, "Missing --method argument."},
        {"method last", {"--workdir", "w", "--method"}, "Missing --method argument."},
        {"no workdir", without(xyzJob(), "--workdir"), "Missing --workdir argument."},
        {"no payload", without(xyzJob(), "--auth-payload"), "Missing worker authentication arguments."},
        {"no signature", with(xyzJob(), "--auth-signature", " "), "Missing worker authentication arguments."},
        {"grid without output", with(xyzJob(), "--grid-input", "in.nc"), "Missing grid input or output path."},
        {"no xyz", without(xyzJob(), "--xyz"), "Missing --xyz argument."},
        {"no out", without(xyzJob(), "--out"), "Missing --out argument."},
        {"xmin not a number", with(xyzJob(), "--xmin", "west"), "Invalid or missing grid extent arguments."},
        {"no cell", without(xyzJob(), "--cell"), "Invalid or missing grid extent arguments."},
        {"equal x", with(xyzJob(), "--xmax", "0"), "Grid specification is invalid."},
        {"zero cell", with(xyzJob(), "--cell", "0"), "Grid specification is invalid."},
        {"celly zero", with(xyzJob(), "--celly", "0"), "Invalid --celly argument."},
        {"celly text", with(xyzJob(), "--celly", "ten"), "Invalid --celly argument."},
        {"block negative", with(xyzJob(), "--prefilter-block", "-2"), "Invalid --prefilter-block argument."},
    };
    for (const Case& c : cases) {
        QString error;
        WorkerOptions options;
        EXPECT_FALSE(parseWorkerArguments(c.arguments, &options, &error)) << c.name;
        EXPECT_EQ(error, QString::fromLatin1(c.message)) << c.name;
    }
}

TEST(WorkerArguments, AcceptedXyzAndGridJobs)
{
    WorkerOptions options;
    QString error;
    ASSERT_TRUE(parseWorkerArguments(with(with(xyzJob(), "--celly", ""), "--extra", " -S25 -N4 "), &options, &error))
        << error.toStdString();
    EXPECT_FALSE(options.gridMode());
    EXPECT_EQ(options.xMax, 100.0);
    EXPECT_EQ(options.cellY, 0.0);  // empty value counts as absent
    EXPECT_EQ(options.effectiveCellY(), 10.0);
    EXPECT_EQ(options.extra, "-S25 -N4");

    // Grid options win over --xyz; the extent is not read at all then.
    const QStringList grid = with(with(with(xyzJob(), "--grid-input", "in.nc"), "--grid-output", "out.nc"),
                                  "--xmin", "not read");
    ASSERT_TRUE(parseWorkerArguments(grid, &options, &error)) << error.toStdString();
    EXPECT_TRUE(options.gridMode());
    EXPECT_EQ(options.gridInput, "in.nc");
}

TEST(WorkerArguments, GridNamesWithAFolderPartAreRefused)
{
    const QStringList base = with(with(xyzJob(), "--grid-input", "in.nc"), "--grid-output", "out.nc");
    for (const char* name : {"../in.nc", "sub/in.nc", "/tmp/in.nc", "..", ".", "./in.nc"}) {
        for (const char* option : {"--grid-input", "--grid-output"}) {
            QString error;
            EXPECT_FALSE(parseWorkerArguments(with(base, option, name), nullptr, &error)) << name;
            EXPECT_TRUE(error.startsWith("Grid input and output must be file names inside the work folder"))
                << error.toStdString();
            EXPECT_TRUE(error.endsWith(QString::fromLatin1(name)));
        }
    }
    // Odd but plain names stay allowed: GMT gets them as single arguments.
    QString error;
    EXPECT_TRUE(parseWorkerArguments(with(base, "--grid-input", "-my grid @1.nc"), nullptr, &error));
}

TEST(WorkerSignature, FormAndKeying)
{
    const QStringList job{"--method", "surface", "--workdir", "w"};
    const QString signature = computeGmtWorkerSignature("v1|5|6|7", job);
    EXPECT_EQ(signature.size(), 64);
    EXPECT_EQ(signature, signature.toLower());
    EXPECT_EQ(signature, computeGmtWorkerSignature("v1|5|6|7", job, builtInGmtWorkerLaunchKey()));
    EXPECT_NE(signature, computeGmtWorkerSignature("v1|5|6|7", job, "another key"));
    EXPECT_NE(signature, computeGmtWorkerSignature("v1|5|6|8", job));
    EXPECT_EQ(builtInGmtWorkerLaunchKey().size(), 50);

    // The auth options and ignored arguments are not part of what is signed.
    EXPECT_EQ(signature, computeGmtWorkerSignature("v1|5|6|7", job + QStringList{"--auth-payload", "x", "stray"}));
    // Shifting text between two options gives another signature.
    EXPECT_NE(computeGmtWorkerSignature("p", {"--method", "a b", "--extra", "c"}),
              computeGmtWorkerSignature("p", {"--method", "a", "--extra", "b c"}));
}

TEST(WorkerSignature, EverySignedOptionChangesTheSignature)
{
    const QStringList job = with(with(with(with(xyzJob(), "--celly", "5"), "--prefilter-block", "2"), "--extra", "-T0"),
                                 "--grid-input", "in.nc") + QStringList{"--grid-output", "out.nc"};
    const QString base = computeGmtWorkerSignature("v1|1|2|3", job);
    for (const char* option : {"--method", "--extra", "--xyz", "--out", "--grid-input", "--grid-output", "--workdir",
                               "--xmin", "--xmax", "--ymin", "--ymax", "--cell", "--celly", "--prefilter-block"}) {
        EXPECT_NE(base, computeGmtWorkerSignature("v1|1|2|3", with(job, option, optionValue(job, option) + "1")))
            << option;
    }
}

TEST(WorkerSignature, LaunchKeyComesFromTheApplicationSettings)
{
    const QString path = gmtWorkerLaunchKeySettingsPath();
    EXPECT_TRUE(path.endsWith("/Vantrel/Tessaron/defaults.ini"));
    ASSERT_FALSE(path.startsWith(QDir::homePath() + "/.config/"));  // isolated by the test main
    EXPECT_EQ(gmtWorkerLaunchKey(), builtInGmtWorkerLaunchKey());
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("gmtWorker/launchKey", "site key ü");
    }
    EXPECT_EQ(gmtWorkerLaunchKey(), QString("site key ü").toUtf8());
    const QStringList job{"--method", "surface"};
    EXPECT_EQ(computeGmtWorkerSignature("p", job), computeGmtWorkerSignature("p", job, "site key ü"));
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("gmtWorker/launchKey", "");
    }
    EXPECT_EQ(gmtWorkerLaunchKey(), builtInGmtWorkerLaunchKey());
    QFile::remove(path);
}

TEST(WorkerSignature, SignedArgumentListForALauncher)
{
    const QStringList job{"--method", "surface", "--workdir", "w", "--extra", "-T0"};
    const QStringList signedArguments = signGmtWorkerArguments(job);
    ASSERT_EQ(signedArguments.size(), job.size() + 4);
    EXPECT_EQ(signedArguments.mid(0, job.size()), job);
    const QString payload = optionValue(signedArguments, "--auth-payload");
    const QStringList fields = payload.split('|');
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields.at(0), "v1");
    EXPECT_GT(fields.at(1).toLongLong(), 0);
    const qint64 expiry = fields.at(2).toLongLong();
    EXPECT_NEAR(double(expiry - QDateTime::currentMSecsSinceEpoch()), 120000.0, 5000.0);
    bool ok = false;
    fields.at(3).toULongLong(&ok);
    EXPECT_TRUE(ok);

    WorkerOptions options;
    options.authPayload = payload;
    options.authSignature = optionValue(signedArguments, "--auth-signature");
    QString error;
    EXPECT_EQ(checkWorkerLaunch(options, signedArguments, QDateTime::currentMSecsSinceEpoch(), &error), ExitOk)
        << error.toStdString();
    // A fresh payload every time.
    EXPECT_NE(optionValue(signGmtWorkerArguments(job), "--auth-payload"), payload);
}

TEST(WorkerLaunchCheck, PayloadFormExpiryAndSignature)
{
    const QStringList job{"--method", "surface", "--workdir", "w"};
    const qint64 now = 1'700'000'000'000;
    struct Case {
        const char* payload;
        bool upperCaseSignature;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"v1|42|1700000000000|17", false, ""},           // expiry equal to now passes
        {"v1|42|1700000000001|", false, ""},             // empty random field
        {"v1|42|1700000060000|9", true, ""},             // upper-case hex accepted
        {"v1|42|1699999999999|9", false, "Worker authentication payload expired."},
        {"v1|42|1700000060000|9|x", false, "Worker authentication payload invalid."},
        {"V1|42|1700000060000|9", false, "Worker authentication payload invalid."},
        {"v1|0|1700000060000|9", false, "Worker authentication payload invalid."},
        {"v1|-3|1700000060000|9", false, "Worker authentication payload invalid."},
        {"v1|42|soon|9", false, "Worker authentication payload invalid."},
        {"v1| 42|1700000060000|9", false, "Worker authentication payload invalid."},
        {"v1|42|1700000060000", false, "Worker authentication payload invalid."},
    };
    for (const Case& c : cases) {
        WorkerOptions options;
        options.authPayload = c.payload;
        options.authSignature = computeGmtWorkerSignature(c.payload, job);
        if (c.upperCaseSignature)
            options.authSignature = options.authSignature.toUpper();
        QString error;
        const int code = checkWorkerLaunch(options, job, now, &error);
        EXPECT_EQ(code, *c.message ? ExitLaunchRefused : ExitOk) << c.payload;
        EXPECT_EQ(error, QString::fromLatin1(c.message)) << c.payload;
    }

    WorkerOptions options;
    options.authPayload = "v1|42|1700000060000|9";
    const QString good = computeGmtWorkerSignature(options.authPayload, job);
    for (const QString& signature : {QString(64, 'a'), good.left(63), good + "0", QString(good).replace(0, 1, "g")}) {
        options.authSignature = signature;
        QString error;
        EXPECT_EQ(checkWorkerLaunch(options, job, now, &error), ExitLaunchRefused);
        EXPECT_EQ(error, "Worker authentication signature mismatch.");
    }
    // The signature is checked before the form: an unsigned bad payload reports the mismatch.
    options.authPayload = "garbage";
    options.authSignature = good;
    QString error;
    EXPECT_EQ(checkWorkerLaunch(options, job, now, &error), ExitLaunchRefused);
    EXPECT_EQ(error, "Worker authentication signature mismatch.");
}
