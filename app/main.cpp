#include "settings/Form1.h"
#include "toolkit/Application.h"

int main() {
    toolkit::Application app;
    Form1 form;
    form.show();
    return app.run(form);
}
