#pragma once
// Modal message boxes.
#include <QString>

namespace toolkit {

// The title shown by a message box that is given none.
inline const QString applicationTitle = QStringLiteral("pelmora");

// Styles are the Windows MessageBox flags: 0 an OK button alone, plus 48 for the
// exclamation icon or 64 for the information icon.
enum MessageBoxStyle : int { vbOKOnly = 0, vbExclamation = 48, vbInformation = 64 };

// Shows the box and returns when the user has closed it. While it is open,
// timer ticks and data arrivals wait and are delivered after it has closed.
void MsgBox(const QString& text, int style = vbOKOnly, const QString& title = {});

}  // namespace toolkit
