// The program as it starts with complete settings: the fields filled, START
// performed, straight into the tray, checking a server on a loopback port every
// 60 seconds. Stands in for the stored settings until the program reads them.
#include <cstdio>
#include <cstdlib>
#include "settings/Form1.h"
#include "toolkit/Application.h"
#include "toolkit/internal/TestHooks.h"

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT USER PASSWORD\n", argv[0]);
        return 2;
    }
    toolkit::internal::testHooks().portRedirects.insert(110, std::atoi(argv[1]));
    toolkit::Application app;
    Form1 form;
    form.Text1.setText(QStringLiteral("127.0.0.1"));
    form.Text2.setText(QString::fromLocal8Bit(argv[2]));
    form.Text3.setText(QString::fromLocal8Bit(argv[3]));
    form.Text5.setText(QStringLiteral("60"));
    form.Timer1.setEnabled(false);  // as the load handler leaves it
    form.Command1.Click();
    return app.run();
}
