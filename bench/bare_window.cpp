// The floor for any Qt program that shows the settings window: a bare Qt 6
// widgets window with the same fields, captions, places and font, and nothing
// behind them. Built twice: once with Qt Widgets only, and once with Qt Network
// linked and one socket made, as the program has. With --unfocused no field
// takes the focus, so that no caret blinks while it idles.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#ifdef BARE_WINDOW_WITH_NETWORK
#include <QTcpSocket>
#endif

namespace {

QWidget* window;

// Places a control as the settings window does: in twips at 96 dots per inch.
template <typename Control>
Control* place(Control* control, int left, int top, int width, int height) {
    control->setGeometry(left / 15, top / 15, width / 15, height / 15);
    return control;
}

QLabel* label(const QString& caption, int left, int top, int width, int height) {
    return place(new QLabel(caption, window), left, top, width, height);
}

QLineEdit* field(int left, int top, int width, int height) {
    return place(new QLineEdit(window), left, top, width, height);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSizeF(9);
    QWidget form;
    window = &form;
    form.setFont(font);
    form.setWindowTitle(QStringLiteral("PELMORA SETTING"));
    form.setFixedSize(6705 / 15, 1410 / 15);

    label(QStringLiteral("Server:"), 60, 120, 615, 195);
    field(660, 60, 975, 315);
    label(QStringLiteral("User:"), 1680, 120, 495, 195);
    field(2160, 60, 975, 315);
    label(QStringLiteral("Password:"), 3180, 120, 795, 195);
    field(4020, 60, 975, 315)->setEchoMode(QLineEdit::Password);
    label(QStringLiteral("Mailer:"), 5040, 120, 555, 195);
    field(5640, 60, 975, 315)->setText(QStringLiteral("C:\\Program Files\\Outlook Express\\msimn.exe"));
    place(new QCheckBox(QStringLiteral("ﾒｰﾙ受信時お知らせする"), window), 60, 480, 2055, 315)
        ->setChecked(true);
    label(QStringLiteral("ﾒｰﾙﾎﾞｯｸｽﾁｪｯｸ周期"), 2400, 540, 1575, 195);
    field(4020, 480, 435, 315)->setText(QStringLiteral("10"));
    auto* unit = place(new QComboBox(window), 4500, 480, 675, 300);
    unit->setEditable(true);
    unit->addItems({QStringLiteral("秒"), QStringLiteral("分"), QStringLiteral("時間")});
    place(new QPushButton(QStringLiteral("CHECK"), window), 5640, 420, 975, 435);
    place(new QPushButton(QStringLiteral("START"), window), 60, 900, 975, 435);
    place(new QPushButton(QStringLiteral("STOP"), window), 1140, 900, 975, 435);
    QFont statusFont = font;
    statusFont.setPointSizeF(12);
    QLabel* status = label(QString(), 2280, 960, 4335, 255);
    status->setFont(statusFont);
    status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
#ifdef BARE_WINDOW_WITH_NETWORK
    QTcpSocket socket;
#endif
    if (app.arguments().contains(QStringLiteral("--unfocused"))) {
        // The window manager may still activate the window, when another one
        // goes away; then no field takes the focus.
        form.setAttribute(Qt::WA_ShowWithoutActivating);
        for (QWidget* control : form.findChildren<QWidget*>())
            control->setFocusPolicy(Qt::NoFocus);
    }
    form.show();
    return app.exec();
}
