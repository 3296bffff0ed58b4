#include "notify/mod_DeclarationBox.h"

#include <QList>
#include <cstring>
#include "toolkit/CodePage.h"

NOTIFYICONDATAA AnsiRecord(const NOTIFYICONDATA& nid) {
    NOTIFYICONDATAA ansi;
    ansi.cbSize = nid.cbSize;
    ansi.hWnd = nid.hWnd;
    ansi.uID = nid.uID;
    ansi.uFlags = nid.uFlags;
    ansi.uCallbackMessage = nid.uCallbackMessage;
    ansi.hIcon = nid.hIcon;

    // One character at a time, so that a double-byte character is never cut in two.
    QByteArray tip;
    for (const char32_t character : nid.szTip.text().toUcs4()) {
        const QByteArray bytes = toolkit::toAnsi(QString::fromUcs4(&character, 1));
        if (tip.size() + bytes.size() > qsizetype(sizeof ansi.szTip))
            break;
        tip += bytes;
    }
    std::memset(ansi.szTip, 0, sizeof ansi.szTip);
    std::memcpy(ansi.szTip, tip.constData(), tip.size());
    return ansi;
}
