// The reply handler on arbitrary arrivals, over a real socket to a scripted
// server on loopback. The input is pieces split at "|#|": the first piece picks
// the DialogState and the ErrorStage (one byte each) that the check starts
// from; each next piece is sent by the server as one arrival, but a piece of
// just "C", "S", "X" or "T" clicks CHECK, START or STOP or lets the timer tick.
// Every input begins with a CHECK. Properties:
// - after every arrival DialogState and ErrorStage hold one of their words and
//   ReplyHead four characters;
// - no arrival or error handler runs while another one is running;
// - every message box shown is one of the reports of a failed reply;
// - every byte the program sends is one of the commands, line by line.
#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "Require.h"
#include "support/CheckFixture.h"

namespace {

const QStringList dialogueWords{"", "connect", "user", "pass", "stat", "allOK"};
const QStringList stageWords{"", "user", "pass", "stat", "allOK"};
const QList<QByteArray> commands{"USER alice\r\n", "PASS secret\r\n", "STAT\r\n",
                                 "QUIT\r\n",       "CAPA\r\n",        "STLS\r\n"};
const QList<std::pair<QString, QString>> reports{
    {"User Error", "ユーザＩＤに誤りがあります"},
    {"Pass Error", "パスワードに誤りがあります"},
    {"Stat Error", "ＳＴＡＴに誤りがあります"},
    {"Exception Error", "例外的なエラーが発生しました"},
};
const QByteArray separator = "|#|";

// Runs events until done() holds or the time is up; a short timer keeps the
// event loop from sleeping past either.
template <typename Done>
bool waitFor(Done done, int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    QTimer wake;
    wake.start(1);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct ReplyFuzzer {
    QTemporaryDir config;  // the settings store, empty: the window loads as at a first start
    // A greeting without a line end waits for the answer time: a short one keeps
    // each input quick.
    seams::AnswerTimeout quickly{20};
    std::unique_ptr<CheckFixture> fixture;
    int handlersRunning = 0;
    int errors = 0;
    qsizetype checkedUpTo = 0;  // how much of the server's transcript is checked

    ReplyFuzzer() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        fixture = std::make_unique<CheckFixture>();
        Form1& form = fixture->form;
        form.Text5.setText(QStringLiteral("10"));  // a cycle START takes: 10 seconds
        auto arrival = form.Winsock1.DataArrival;
        form.Winsock1.DataArrival = [this, arrival](qint32 bytes) {
            alone([&] { arrival(bytes); });
            const CheckState& s = fixture->form.State;
            require(dialogueWords.contains(s.DialogState), "DialogState outside its words");
            require(stageWords.contains(s.ErrorStage), "ErrorStage outside its words");
            require(s.ReplyHead.text().size() == 4, "ReplyHead not four characters");
        };
        auto error = form.Winsock1.Error;
        form.Winsock1.Error = [this, error](toolkit::Winsock::Failure failure, const QString& description) {
            alone([&] { error(failure, description); });
            ++errors;
        };
    }

    template <typename Handler>
    void alone(Handler handler) {
        require(handlersRunning == 0, "a socket handler ran inside another");
        ++handlersRunning;
        handler();
        --handlersRunning;
    }

    // Clicks what starts a connection, and waits until the server has it or a box shows.
    void connecting(const std::function<void()>& click) {
        const int connections = fixture->server.connections();
        const qsizetype boxes = fixture->boxes.shown.size();
        click();
        const auto connectedOrRefused = [&] {
            return fixture->server.connections() > connections || fixture->boxes.shown.size() > boxes;
        };
        waitFor(connectedOrRefused, 2000);
    }

    // Sends one arrival and waits until it is handled, refused or the connection gone.
    void arrive(const QByteArray& bytes) {
        CheckFixture& f = *fixture;
        if (bytes.isEmpty() || !f.server.clientConnected())
            return;
        const int arrivals = f.arrivals;
        const int errorsBefore = errors;
        f.server.send(bytes);
        const auto handledOrGone = [&] {
            return f.arrivals > arrivals || errors > errorsBefore || !f.server.clientConnected();
        };
        waitFor(handledOrGone, 500);
    }

    void step(const QByteArray& piece) {
        Form1& form = fixture->form;
        if (piece == "C")
            return connecting([&] { form.Command3.Click(); });
        if (piece == "S")
            return connecting([&] { form.Command1.Click(); });
        if (piece == "X")
            return form.Command2.Click();
        if (piece == "T") {
            if (form.State.TickCount == form.State.TickTarget)
                return connecting([&] { form.Timer1.Tick(); });
            return form.Timer1.Tick();
        }
        arrive(piece);
    }

    void checkBoxes() {
        for (const seams::ShownBox& box : fixture->boxes.shown) {
            const bool known = reports.contains(std::pair{box.title, box.text});
            if (!known)
                std::fprintf(stderr, "box: %s: %s\n", qPrintable(box.title), qPrintable(box.text));
            require(known, "a message box outside the reports");
        }
        fixture->boxes.shown.clear();
    }

    // The complete lines the server has received since the last look; a line
    // still on its way must begin like a command.
    void checkSent() {
        const QByteArray transcript = fixture->server.transcript();
        while (checkedUpTo < transcript.size()) {
            const qsizetype end = transcript.indexOf("\r\n", checkedUpTo);
            const QByteArray line = transcript.mid(checkedUpTo, end < 0 ? -1 : end + 2 - checkedUpTo);
            if (end < 0) {
                require(std::any_of(commands.begin(), commands.end(),
                                    [&](const QByteArray& command) { return command.startsWith(line); }),
                        "the program sent bytes that begin no command");
                return;
            }
            require(commands.contains(line), "the program sent a line that is no command");
            checkedUpTo += line.size();
        }
    }

    void run(const QByteArray& input) {
        Form1& form = fixture->form;
        form.Command2.Click();  // STOP: no connection, no timer, the state as at the start
        const QList<QByteArray> pieces = splitPieces(input);
        const QByteArray start = pieces.value(0);
        connecting([&] { form.Command3.Click(); });
        fixture->setState(dialogueWords[start.size() > 0 ? uint8_t(start[0]) % dialogueWords.size() : 0],
                          stageWords[start.size() > 1 ? uint8_t(start[1]) % stageWords.size() : 0]);
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            step(pieces[i]);
            checkBoxes();
        }
        checkSent();
    }

    static QList<QByteArray> splitPieces(const QByteArray& input) {
        QList<QByteArray> pieces;
        qsizetype from = 0;
        for (qsizetype at; (at = input.indexOf(separator, from)) >= 0; from = at + separator.size())
            pieces.append(input.mid(from, at - from));
        pieces.append(input.mid(from));
        return pieces;
    }
};

ReplyFuzzer* fuzzer = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");  // no bus, not even the user's
    new QApplication(*argc, *argv);
    fuzzer = new ReplyFuzzer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzer->run(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
