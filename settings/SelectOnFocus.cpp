// Each text field selects its whole text when it takes the focus, however the
// focus arrives, so that typing replaces it.
#include "settings/Form1.h"

namespace {

void selectWholeText(toolkit::TextBox& field) {
    // Counted in full: a text longer than 32,767 characters is selected whole too.
    const int length = static_cast<int>(field.text().size());
    field.setSelStart(0);
    field.setSelLength(length);
}

}  // namespace

void Form1::Text1_GotFocus() { selectWholeText(Text1); }
void Form1::Text2_GotFocus() { selectWholeText(Text2); }
void Form1::Text3_GotFocus() { selectWholeText(Text3); }
void Form1::Text4_GotFocus() { selectWholeText(Text4); }
void Form1::Text5_GotFocus() { selectWholeText(Text5); }
