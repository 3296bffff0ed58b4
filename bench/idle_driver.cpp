// The program as it starts from its stored settings, with one difference: its
// connections to port 110 go to the given loopback port instead. The fallback
// for the idle measurement when the bench cannot run a server on port 110.
#include <cstdio>
#include <cstdlib>
#include "settings/Form1.h"
#include "toolkit/Application.h"
#include "toolkit/internal/TestHooks.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    toolkit::internal::testHooks().portRedirects.insert(110, std::atoi(argv[1]));
    toolkit::Application app;
    Form1 form;
    return app.run(form);
}
