/*
 * Constructs the application before the form, then returns run's result as exit status.
 */
#include "settings/Form1.h"
#include "toolkit/Application.h"

int main() {
    toolkit::Application app;
    Form1 form;
    return app.run(form);
}
