#pragma once
// The shell's notification area as the settings window uses it: the function
// Shell_NotifyIconA, its record NOTIFYICONDATA and their numbers.
#include <QString>
#include "toolkit/FixedText.h"
#include "toolkit/NotifyIcon.h"

// What Shell_NotifyIconA is asked to do, which fields of the record count, and
// the callback message.
using toolkit::NIF_ICON;
using toolkit::NIF_MESSAGE;
using toolkit::NIF_TIP;
using toolkit::NIM_ADD;
using toolkit::NIM_DELETE;
using toolkit::NIM_MODIFY;
using toolkit::WM_MOUSEMOVE;

// The settings window's one icon in the notification area.
inline constexpr quint32 trayIconId = 1;

// Mouse message numbers that the shell reports in the callback.
inline constexpr qint32 WM_LBUTTONDBLCLK = 515;
inline constexpr qint32 WM_RBUTTONDBLCLK = 518;

// The record in the program's own Unicode form; the tip is a field of exactly 64 characters.
struct NOTIFYICONDATA {
    quint32 cbSize;
    quint32 hWnd;
    quint32 uID;
    quint32 uFlags;
    quint32 uCallbackMessage;
    quint32 hIcon;
    toolkit::FixedText<64> szTip;
};

using toolkit::NOTIFYICONDATAA;
using toolkit::Shell_NotifyIconA;

// The record in the form that the shell takes: the numbers copied, the tip in
// code page 932 in its 64 bytes. A character that no longer fits whole is left
// out, with the bytes after the last one that fits set to 0.
NOTIFYICONDATAA AnsiRecord(const NOTIFYICONDATA& nid);
