#include "check/SendableAccount.h"

#include <algorithm>
#include "toolkit/CodePage.h"
#include "toolkit/MessageBox.h"

namespace {

bool holdsLineEnd(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c == u'\r' || c == u'\n' || c == u'\0'; });
}

void refuse(const QString& text) {
    toolkit::MsgBox(text, toolkit::vbExclamation, QStringLiteral("Input Error"));
}

}  // namespace

bool canBeSent(const QString& argument) {
    return !holdsLineEnd(argument) && toolkit::charactersOutsideCodePage(argument).isEmpty();
}

// A password's characters are never shown, not even those it cannot send.
bool accountCanBeSent(const QString& user, const QString& password) {
    const QString userOutside = toolkit::charactersOutsideCodePage(user);
    if (holdsLineEnd(user))
        refuse(QStringLiteral("ユーザＩＤに改行などの制御文字が含まれています"));
    else if (!userOutside.isEmpty())
        refuse(QStringLiteral("ユーザＩＤにシフトＪＩＳで表せない文字「") + userOutside +
               QStringLiteral("」が含まれています"));
    else if (holdsLineEnd(password))
        refuse(QStringLiteral("パスワードに改行などの制御文字が含まれています"));
    else if (!toolkit::charactersOutsideCodePage(password).isEmpty())
        refuse(QStringLiteral("パスワードにシフトＪＩＳで表せない文字が含まれています"));
    else
        return true;
    return false;
}
