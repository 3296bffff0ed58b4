// The cost of one check: the program's own check, from ReconnectServer to the
// count shown, through the toolkit's socket and the real dialogue, alternating
// with the floor client, against a real Dovecot server holding 3 messages; then
// the program's check under TLS, through STLS and on port 995, against a
// Dovecot server with TLS, alternating with the TLS floor client; then, through
// STLS against a Dovecot that takes OAuth 2.0 tokens too, the check of an
// account signed in beside the password's check on the same server, and the
// round trips of each, counted through a proxy that holds each answer back.
// Prints one line per figure: name, then the value.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>
#include "FloorClient.h"
#include "TlsFloorClient.h"
#include "settings/Form1.h"
#include "support/BrowserStandIn.h"
#include "support/DelayingProxy.h"
#include "support/DovecotServer.h"
#include "support/TestAuthority.h"
#include "support/TestAuthorizationServer.h"
#include "support/ToolkitSeams.h"

namespace {

const QString user = QStringLiteral("bench");
const QString password = QStringLiteral("secret");

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Sample {
    double wallMs;
    double cpuMs;
};

// Times one run of a check; the check returns whether it found the 3 messages.
template <typename Check>
Sample measure(Check check, bool& ok) {
    QElapsedTimer wall;
    const double cpuBefore = processCpuMs();
    wall.start();
    ok = check() && ok;
    return {wall.nsecsElapsed() / 1e6, processCpuMs() - cpuBefore};
}

struct Alternated {
    std::vector<Sample> pelmora, floor;
};

// Runs each check once to warm up, then both in turn, the given number of
// times, so that a slower or faster stretch of the machine falls on both.
template <typename PelmoraCheck, typename FloorCheck>
Alternated alternate(int checks, PelmoraCheck pelmoraCheck, FloorCheck floorCheck, bool& ok) {
    measure(pelmoraCheck, ok);
    measure(floorCheck, ok);
    Alternated samples;
    for (int i = 0; i < checks; ++i) {
        samples.pelmora.push_back(measure(pelmoraCheck, ok));
        samples.floor.push_back(measure(floorCheck, ok));
    }
    return samples;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(fraction * (values.size() - 1) + 0.5);
    return values[rank];
}

void print(const QByteArray& name, const std::vector<Sample>& samples) {
    std::vector<double> wall, cpu;
    for (const Sample& sample : samples) {
        wall.push_back(sample.wallMs);
        cpu.push_back(sample.cpuMs);
    }
    std::printf("%s_median_ms %.3f\n%s_p90_ms %.3f\n%s_cpu_ms %.3f\n", name.constData(),
                percentile(wall, 0.5), name.constData(), percentile(wall, 0.9), name.constData(),
                percentile(cpu, 0.5));
}

}  // namespace

int main(int argc, char* argv[]) {
    const int checks = argc > 1 ? std::atoi(argv[1]) : 200;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DovecotServer server(user, password, 3);
    if (!server.start()) {
        std::fprintf(stderr, "check_latency: %s\n", qPrintable(server.error()));
        return 1;
    }
    const seams::PortRedirect toFixture(110, server.port());
    seams::MessageBoxes boxes;

    Form1 form;
    form.show();  // runs the load handler: the timer stops, as in the program
    form.Text1.setText(QStringLiteral("127.0.0.1"));
    form.Text2.setText(user);
    form.Text3.setText(password);
    form.State.DialogState = QStringLiteral("connect");  // as START leaves it

    // A check is over when the outcome has sent QUIT and closed the connection.
    QEventLoop loop;
    const auto arrived = form.Winsock1.DataArrival;
    form.Winsock1.DataArrival = [&](qint32 bytes) {
        arrived(bytes);
        if (!form.State.MailCount.isEmpty())
            loop.quit();
    };
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    auto pelmoraCheck = [&] {
        form.State.MailCount = QString();
        form.ReconnectServer();
        giveUp.start(10000);
        const bool done = loop.exec() == 0;
        giveUp.stop();
        return done && form.State.MailCount == QStringLiteral("3");
    };
    auto floorOnce = [&] {
        return floorCheck("127.0.0.1", server.port(), user.toStdString(), password.toStdString())
                   .rfind("+OK 3 ", 0) == 0;
    };

    bool ok = true;
    // The warm-up makes the first connection, the tray and the notice.
    const Alternated plain = alternate(checks, pelmoraCheck, floorOnce, ok);
    if (!ok || !boxes.shown.isEmpty()) {
        std::fprintf(stderr, "check_latency: a check did not find the 3 messages\n");
        return 1;
    }
    print("pelmora_check", plain.pelmora);
    print("floor_check", plain.floor);

    // Under TLS, the servers remembered in a folder of the bench's own, each
    // check beside the TLS floor client's, alternating. The test authority is
    // trusted in one of two ways, each a way a user has: in the program's
    // certificates folder, or in the bundle that SSL_CERT_FILE names, the
    // system's authorities and the test authority's. Both ways trust the
    // system's authorities besides.
    seams::StateFolder state;
    TestAuthority authority;
    const auto certificate = authority.issue({QStringLiteral("IP:127.0.0.2")});
    DovecotServer tlsServer(user, password, 3);
    if (certificate)
        tlsServer.setTls({certificate->certificateFile, certificate->keyFile, /*required=*/true});
    if (!certificate || !tlsServer.start()) {
        std::fprintf(stderr, "check_latency: %s%s\n", qPrintable(authority.error()),
                     qPrintable(tlsServer.error()));
        return 1;
    }
    const seams::PortRedirect toTlsFixture(110, tlsServer.port());
    const seams::PortRedirect toImplicitTls(995, tlsServer.tlsPort());
    for (const char* trust : {"folder", "bundle"}) {
        QTemporaryDir config;
        const seams::EnvironmentVariable configHome("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const bool inFolder = QByteArray(trust) == "folder";
        QFile kept(config.filePath(inFolder ? QStringLiteral("pelmora/certificates/authority.pem")
                                            : QStringLiteral("bundle.pem")));
        QDir().mkpath(QFileInfo(kept).path());
        QFile systems(
            qEnvironmentVariable("SSL_CERT_FILE", QStringLiteral("/etc/ssl/certs/ca-certificates.crt")));
        if (!kept.open(QIODevice::WriteOnly) || (!inFolder && !systems.open(QIODevice::ReadOnly))) {
            std::fprintf(stderr, "check_latency: %s\n",
                         qPrintable(kept.errorString() + systems.errorString()));
            return 1;
        }
        kept.write((inFolder ? QByteArray() : systems.readAll() + '\n') + authority.certificatePem());
        kept.close();
        const seams::EnvironmentVariable bundle(
            "SSL_CERT_FILE", inFolder ? qgetenv("SSL_CERT_FILE") : QFile::encodeName(kept.fileName()));
        TlsFloorClient tlsFloor(inFolder ? authority.certificatePem().toStdString() : std::string());
        for (const bool startTls : {true, false}) {
            form.Text1.setText(startTls ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.2:995"));
            const int port = startTls ? tlsServer.port() : tlsServer.tlsPort();
            auto floorTls = [&] {
                return tlsFloor.check("127.0.0.2", port, startTls, user.toStdString(), password.toStdString())
                           .rfind("+OK 3 ", 0) == 0;
            };
            // The warm-up's connections read the trust and set up TLS afresh.
            const Alternated tls = alternate(checks, pelmoraCheck, floorTls, ok);
            if (!ok || !boxes.shown.isEmpty()) {
                std::fprintf(stderr,
                             "check_latency: a check under TLS (%s, %s) did not find the 3 messages\n",
                             startTls ? "STLS" : "995", trust);
                return 1;
            }
            const QByteArray name = QByteArray(startTls ? "stls_" : "995_") + trust + "_check";
            print("pelmora_" + name, tls.pelmora);
            print("floor_" + name, tls.floor);
        }
        // A name, not a figure: the key exchange's cost depends on it.
        std::printf("tls_group_agreed %s\n", tlsFloor.agreedGroup().c_str());
    }

    // OAuth 2.0: a Dovecot that asks the bench's authorization server about
    // each token, the provider named in a configuration folder of the bench's own.
    const seams::TrustedAuthority trusted(authority.certificatePem());
    TestAuthorizationServer authorizationServer(user);
    DovecotServer oauthServer(user, password, 3);
    oauthServer.setTls({certificate->certificateFile, certificate->keyFile, /*required=*/true});
    oauthServer.setOAuth2(authorizationServer.introspectionUrl(), QStringLiteral("xoauth2 oauthbearer"));
    if (!authorizationServer.error().isEmpty() || !oauthServer.start()) {
        std::fprintf(stderr, "check_latency: %s%s\n", qPrintable(authorizationServer.error()),
                     qPrintable(oauthServer.error()));
        return 1;
    }
    QTemporaryDir config;
    const seams::EnvironmentVariable configHome("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    authorizationServer.writeProvidersFile();
    // Each answer held back this long shows each round trip the check makes.
    constexpr int delayMs = 25;
    DelayingProxy proxy(QStringLiteral("127.0.0.2"), oauthServer.port(), QStringLiteral("127.0.0.2"));
    BrowserStandIn browser;
    form.Text1.setText(QStringLiteral("127.0.0.2"));
    const auto sampled = [&](const char* name, int count) {
        measure(pelmoraCheck, ok);  // warm-up
        std::vector<Sample> samples;
        for (int i = 0; i < count; ++i)
            samples.push_back(measure(pelmoraCheck, ok));
        if (!ok || !boxes.shown.isEmpty()) {
            std::fprintf(stderr, "check_latency: a check (%s) did not find the 3 messages\n", name);
            std::exit(1);
        }
        print(name, samples);
        std::vector<double> wall;
        for (const Sample& sample : samples)
            wall.push_back(sample.wallMs);
        return percentile(wall, 0.5);
    };
    const auto roundTrips = [&](const char* name, double direct) {
        const seams::PortRedirect throughProxy(110, proxy.port());
        proxy.setDelay(delayMs);
        const double delayed = sampled((QByteArray(name) + "_delayed").constData(), 20);
        std::printf("%s_round_trips %.1f\n", name, (delayed - direct) / delayMs);
    };
    {
        const seams::PortRedirect toOAuthServer(110, oauthServer.port());
        roundTrips("pelmora_password_same_server", sampled("pelmora_password_same_server", checks));
    }
    form.SignIn1.SignInWithBrowser(QStringLiteral("127.0.0.2"), user);
    for (int waited = 0; waited < 200 && boxes.shown.isEmpty(); ++waited)
        QTest::qWait(50);
    if (boxes.shown.size() != 1 || boxes.shown[0].title != QStringLiteral("Sign-in")) {
        std::fprintf(stderr, "check_latency: the sign-in did not go through\n");
        return 1;
    }
    boxes.shown.clear();
    {
        const seams::PortRedirect toOAuthServer(110, oauthServer.port());
        roundTrips("pelmora_oauth_check", sampled("pelmora_oauth_check", checks));
    }
    std::printf("oauth_refreshes %d\n", authorizationServer.refreshes());
    return 0;
}
