// lumora-server: the cloud back-end of a clinic's computers, served over HTTPS (see docs/server.md).

#include "LumoraServer.h"
#include "ServerCertificate.h"

#include "backend/LocalBackend.h"
#include "protocol/PrivateFile.h"
#include "protocol/Wire.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// The back-end's options name a PostgreSQL store in builds that have one.
template<typename Options> auto setDatabase(Options &options, const QString &conninfo, int) -> decltype(options.postgres = conninfo, true)
{
    options.postgres = conninfo;
    return true;
}
// The fallback. The caller passes 0, an int, so the overload above wins wherever its return type
// compiles. Where Options has no postgres member, that overload drops out of the candidates, 0
// converts to long, and the false tells main() that the option cannot be honoured.
template<typename Options> bool setDatabase(Options &, const QString &, long)
{
    return false;
}

// Gives the exit code of a start that failed: 2, apart from the 1 that main() returns when serving
// itself failed.
int fail(const QString &message)
{
    std::fprintf(stderr, "lumora-server: %s\n", message.toUtf8().constData());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // SIGINT and SIGTERM are taken by one thread that stops the server; a peer that goes away must not kill it.
    sigset_t stopSignals;
    // New threads inherit the mask of the thread that makes them, so the signals are blocked
    // before anything here can start one. A signal that comes before the stopper thread waits
    // stays pending until sigwait takes it.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the peer has closed raises SIGPIPE, which ends the process by
    // default; ignored, the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication application(argc, argv);
    // Set before the data folder is looked up, because the default location is built from the
    // application's name.
    QCoreApplication::setApplicationName(QStringLiteral("lumora-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves Lumora's cloud back-end to a clinic's computers over HTTPS."));
    parser.addHelpOption();
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address to listen on (default 0.0.0.0)."),
        QStringLiteral("address"), QStringLiteral("0.0.0.0"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one (default 8443)."),
        QStringLiteral("port"), QStringLiteral("8443"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
        QStringLiteral("The server's folder: its store, its certificate (default: the user's data folder)."), QStringLiteral("folder"));
    const QCommandLineOption certOption(QStringLiteral("certificate"), QStringLiteral("PEM certificate to serve instead of the self-signed one."),
        QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("PEM private key of --certificate."), QStringLiteral("file"));
    const QCommandLineOption databaseOption(QStringLiteral("database"),
        QStringLiteral("PostgreSQL connection string of the store (default: the SQLite store in the data folder). "
                       "Prefer peer authentication or a password file to a password here."),
        QStringLiteral("conninfo"));
    const QCommandLineOption projectOption(QStringLiteral("project"), QStringLiteral("Project id, the audience of ID tokens (default lumora-desktop)."),
        QStringLiteral("id"), QStringLiteral("lumora-desktop"));
    const QCommandLineOption modelOption(QStringLiteral("landmark-model"), QStringLiteral("The 68-point face landmark model."),
        QStringLiteral("file"));
    const QCommandLineOption wordOption(QStringLiteral("signup-word"), QStringLiteral("The sign-up client token's word."),
        QStringLiteral("word"), QStringLiteral("QUILLSMI"));
    const QCommandLineOption zoneOption(QStringLiteral("signup-zone"), QStringLiteral("The zone of the sign-up token's date."),
        QStringLiteral("zone"), QStringLiteral("America/Los_Angeles"));
    const QCommandLineOption offsetOption(QStringLiteral("signup-zone-offset-hours"),
        QStringLiteral("The fixed offset used where the zone is unknown."), QStringLiteral("hours"), QStringLiteral("-8"));
    const QCommandLineOption opsOption(QStringLiteral("argon2-ops"), QStringLiteral("Password hashing passes."), QStringLiteral("count"));
    const QCommandLineOption memOption(QStringLiteral("argon2-mem"), QStringLiteral("Password hashing memory in bytes."), QStringLiteral("bytes"));
    const QCommandLineOption perSourceOption(QStringLiteral("max-connections-per-address"),
        QStringLiteral("Connections one client address may hold open (default 64)."), QStringLiteral("count"), QStringLiteral("64"));
    const QCommandLineOption totalOption(QStringLiteral("max-connections"), QStringLiteral("Connections open at once (default 400)."),
        QStringLiteral("count"), QStringLiteral("400"));
    // The default shown is read from forServer(), the same limits the server starts with, so the
    // help text follows them.
    const QCommandLineOption headTimeOption(QStringLiteral("head-time-ms"),
        QStringLiteral("Milliseconds a client has for a request's head, from the moment the request is due (default %1).")
            .arg(lmcloud::HttpRequestLimits::forServer().headTime.count()),
        QStringLiteral("milliseconds"));
    const QCommandLineOption keepAliveOption(QStringLiteral("keep-alive-ms"),
        QStringLiteral("Milliseconds an event stream may go without a frame before a keep-alive is sent (default and "
                       "most %1).")
            .arg(lmcloud::wire::kKeepAliveSeconds * 1000),
        QStringLiteral("milliseconds"));
    parser.addOptions({ listenOption, portOption, dataOption, certOption, keyOption, databaseOption, projectOption, modelOption,
        wordOption, zoneOption, offsetOption, opsOption, memOption, perSourceOption, totalOption, headTimeOption,
        keepAliveOption });
    // Handles --help and unknown options itself by ending the process, so what follows sees only
    // known options.
    parser.process(application);

    bool numeric = false;
    // The flag tells a real 0, which asks for a free port, from text that is no number and also
    // converts to 0.
    const int port = parser.value(portOption).toInt(&numeric);
    if (!numeric || port < 0 || port > 65535)
        return fail(QStringLiteral("--port must be a number from 0 to 65535."));
    const QString dataFolder = parser.isSet(dataOption) ? parser.value(dataOption)
                                                        : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The store goes below this folder, and so do the certificate and key when none are given, so
    // it has to exist before any of them.
    if (dataFolder.isEmpty() || !lmcloud::makePrivateFolder(dataFolder))
        return fail(QStringLiteral("The data folder %1 cannot be made.").arg(dataFolder));

    lmcloud::LocalBackend::Options backendOptions;
    backendOptions.root = dataFolder + QStringLiteral("/store");
    backendOptions.projectId = parser.value(projectOption);
    // setDatabase() runs only when the option is given; without it the back-end's options keep
    // their own choice of store.
    if (parser.isSet(databaseOption) && !setDatabase(backendOptions, parser.value(databaseOption), 0))
        return fail(QStringLiteral("This build keeps its store in the data folder; --database needs the PostgreSQL store."));
    backendOptions.landmarkModelPath = parser.value(modelOption);
    backendOptions.signupWord = parser.value(wordOption);
    backendOptions.signupZone = parser.value(zoneOption);
    backendOptions.signupZoneOffsetHours = parser.value(offsetOption).toInt();
    const lmcloud::PasswordHasher::Cost minimum = lmcloud::PasswordHasher::minimumCost();
    // Without the option the back-end's own default cost stands; the minimum only bounds what is
    // typed here.
    if (parser.isSet(opsOption)) {
        const qint64 operations = parser.value(opsOption).toLongLong();
        // Compared as signed numbers, before the cast: -1 as quint64 would be an enormous count
        // and pass.
        if (operations < qint64(minimum.operations))
            return fail(QStringLiteral("--argon2-ops is below the smallest cost."));
        backendOptions.passwordCost.operations = quint64(operations);
    }
    if (parser.isSet(memOption)) {
        const qint64 memory = parser.value(memOption).toLongLong();
        // The same order as for the passes: the signed check first, the unsigned cast after it.
        if (memory < qint64(minimum.memoryBytes))
            return fail(QStringLiteral("--argon2-mem is below the smallest cost."));
        backendOptions.passwordCost.memoryBytes = std::size_t(memory);
    }

    lmserver::LumoraServer::Options options;
    options.listenAddress = parser.value(listenOption);
    options.port = port;
    // The clamp comes before the cast to an unsigned type: "-5" or "abc" becomes 1, where a
    // negative number cast directly would lift the limit altogether.
    options.limits.maxConnectionsPerSource = std::size_t(qMax(1, parser.value(perSourceOption).toInt()));
    options.limits.maxConnections = std::size_t(qMax(1, parser.value(totalOption).toInt()));
    if (parser.isSet(headTimeOption)) {
        const int headTime = parser.value(headTimeOption).toInt(&numeric);
        if (!numeric || headTime < 1)
            return fail(QStringLiteral("--head-time-ms must be a number of milliseconds above 0."));
        options.limits.headTime = std::chrono::milliseconds(headTime);
    }
    if (parser.isSet(keepAliveOption)) {
        const int keepAlive = parser.value(keepAliveOption).toInt(&numeric);
        // Refused rather than clamped, unlike the connection counts. The constant is in seconds
        // and the option in milliseconds, hence the factor of 1000.
        if (!numeric || keepAlive < 1 || keepAlive > lmcloud::wire::kKeepAliveSeconds * 1000)
            return fail(QStringLiteral("--keep-alive-ms must be a number of milliseconds from 1 to %1.")
                            .arg(lmcloud::wire::kKeepAliveSeconds * 1000));
        options.keepAliveInterval = std::chrono::milliseconds(keepAlive);
    }
    QString error;
    // Fills options.certificate in place, so it has to run before the options are passed to the
    // server by value.
    if (!lmserver::ServerCertificate::prepare(
            dataFolder, parser.value(certOption), parser.value(keyOption), &options.certificate, &error))
        return fail(error);

    int code = 0;
    QString message;
    // Opened after the options and the certificate have been checked, so a mistyped option ends
    // the program before the store is touched.
    std::shared_ptr<lmcloud::LocalBackend> backend = lmcloud::LocalBackend::open(backendOptions, &code, &message);
    if (!backend)
        return fail(message);

    lmserver::LumoraServer server(backend, options);
    if (!server.bind(&error))
        return fail(error);
    std::printf("Certificate SHA-256 fingerprint: %s\n", options.certificate.fingerprint.toLatin1().constData());
    // The port comes from the server and not from the options, which may still say 0.
    std::printf("Listening on %s port %d\n", options.listenAddress.toUtf8().constData(), server.port());
    // Into a pipe or a file stdout is buffered in full, and run() blocks; without the flush a
    // program that starts the server would wait for these lines.
    std::fflush(stdout);

    // The thread has its own copy of the signal set but refers to the server on main()'s stack.
    // sigwait needs the signals blocked, as they have been since the start of main().
    std::thread stopper([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    // Not joined: when run() fails by itself no signal has come, and a join would wait in sigwait
    // without end.
    stopper.detach();
    const bool served = server.run();
    std::fprintf(stderr, "lumora-server: stopped\n");
    // 0 after a requested stop, 1 when serving failed.
    return served ? 0 : 1;
}
