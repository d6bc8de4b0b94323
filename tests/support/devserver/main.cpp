// tolkaro-devserver: a local stand-in for the service, for running the app
// without the real one. Serves HTTPS on 127.0.0.1 with a certificate made at
// start; writes an endpoints file that points every host at itself and trusts
// that certificate, for the app to read through $TOLKARO_ENDPOINTS.

#include "api/service_endpoints.h"
#include "support/dev_service.h"
#include "support/dev_sharing_rooms.h"
#include "support/fake_service.h"
#include "support/fake_speech_service.h"
#include "support/test_tls.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that the certificate folder is
// removed on the way out.
void quitOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolkaro-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Tolkaro service (HTTPS on 127.0.0.1)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption endpointsOption(
        QStringLiteral("write-endpoints"),
        QStringLiteral("Write an endpoints file for the app ($TOLKARO_ENDPOINTS) to this path."),
        QStringLiteral("path"));
    parser.addOption(portOption);
    parser.addOption(endpointsOption);
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "tolkaro-devserver: invalid port \"%s\"\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    DevAccount account;
    if (const QString name = qEnvironmentVariable("TOLKARO_DEVSERVER_ACCOUNT"); !name.isEmpty()) account.account = name;
    if (const QString pw = qEnvironmentVariable("TOLKARO_DEVSERVER_PASSWORD"); !pw.isEmpty()) account.password = pw;
    // TOLKARO_DEVSERVER_PAGE_VARIANT=E gives the demo profile the page variant
    // that shows the first-run guide instead of the consent page.
    account.pageVariant = qEnvironmentVariable("TOLKARO_DEVSERVER_PAGE_VARIANT");

    FakeService service;
    if (!service.start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "tolkaro-devserver: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    installDevServiceData(service, account);
    // The live subtitle room and the meeting room: WebSockets on a port of their own.
    DevSharingRooms rooms;
    if (!rooms.listen()) {
        std::fprintf(stderr, "tolkaro-devserver: cannot open the sharing rooms on 127.0.0.1\n");
        return 1;
    }
    rooms.installViewerPage(service);
    // TOLKARO_DEVSERVER_UPDATE=newer (or =forced) announces a newer release.
    if (const QString update = qEnvironmentVariable("TOLKARO_DEVSERVER_UPDATE"); !update.isEmpty()) {
        if (update != QLatin1String("newer") && update != QLatin1String("forced")) {
            std::fprintf(stderr, "tolkaro-devserver: TOLKARO_DEVSERVER_UPDATE must be \"newer\" or \"forced\"\n");
            return 2;
        }
        installDevUpdateAnnouncement(service, update == QLatin1String("forced"));
        say(QStringLiteral("tolkaro-devserver: announcing release 99.0.0 (%1)").arg(update));
    }
    // Speech: a person's own key for the real speech service, or the local
    // speech service that captions the demo.
    const QString speechKey = qEnvironmentVariable("TOLKARO_DEVSERVER_SPEECH_KEY");
    const QString speechRegion = qEnvironmentVariable("TOLKARO_DEVSERVER_SPEECH_REGION");
    FakeSpeechService speech;
    if (!speechKey.isEmpty()) {
        if (speechRegion.isEmpty()) {
            std::fprintf(stderr, "tolkaro-devserver: TOLKARO_DEVSERVER_SPEECH_KEY needs TOLKARO_DEVSERVER_SPEECH_REGION\n");
            return 2;
        }
        installDevSpeechKeys(service, speechKey, speechRegion);
        say(QStringLiteral("tolkaro-devserver: handing out your speech key for region %1").arg(speechRegion));
    } else {
        speech.script = devSpeechScript();
        if (!speech.listen()) {
            std::fprintf(stderr, "tolkaro-devserver: cannot start the local speech service\n");
            return 1;
        }
        say(QStringLiteral("tolkaro-devserver: speech service on wss://%1").arg(speech.host()));
    }

    QObject::connect(&service, &FakeService::requestReceived, &app, [](const RecordedRequest& request) {
        say(QStringLiteral("%1 %2").arg(QString::fromLatin1(request.method), request.path));
    });

    say(QStringLiteral("tolkaro-devserver: serving %1").arg(service.baseUrl()));
    say(QStringLiteral("tolkaro-devserver: sharing rooms on wss://%1").arg(rooms.host()));
    say(QStringLiteral("tolkaro-devserver: trusted certificate authority %1").arg(TestTls::shared().caFilePath()));
    say(QStringLiteral("tolkaro-devserver: demo account \"%1\" (password from $TOLKARO_DEVSERVER_PASSWORD or the default in README)")
            .arg(account.account));

    if (parser.isSet(endpointsOption)) {
        ServiceEndpoints endpoints;
        service.configure(endpoints);
        rooms.configure(endpoints);
        // The speech service: the local one, or (with a real key) the
        // regional host of the key's region.
        endpoints.speechServiceHost = speechKey.isEmpty() ? speech.host() : QString();
        QSaveFile file(parser.value(endpointsOption));
        if (!file.open(QIODevice::WriteOnly) || file.write(endpoints.toJson()) < 0 || !file.commit()) {
            std::fprintf(stderr, "tolkaro-devserver: cannot write %s\n", qPrintable(parser.value(endpointsOption)));
            return 1;
        }
        say(QStringLiteral("tolkaro-devserver: endpoints written to %1").arg(parser.value(endpointsOption)));
    }

    quitOnSignals(app);
    return QCoreApplication::exec();
}
