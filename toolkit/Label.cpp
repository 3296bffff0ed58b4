#include "toolkit/Label.h"

#include "toolkit/Window.h"
#include "toolkit/internal/Events.h"
#include "toolkit/internal/Fonts.h"

#include <QLabel>

namespace toolkit {
namespace {

class LabelWidget : public QLabel {
public:
    LabelWidget(Label& owner, QWidget* parent) : QLabel(parent), owner(owner) {
        setTextFormat(Qt::PlainText);  // captions may hold text from a server
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    Label& owner;

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { internal::fire(owner.DblClick); }
};

QLabel* label(const Control& control) { return static_cast<QLabel*>(control.widget()); }

}  // namespace

Label::Label(Window& parent, const QString& caption) : Control(new LabelWidget(*this, parent.widget())) {
    label(*this)->setText(caption);
}

void Label::setCaption(const QString& caption) { label(*this)->setText(caption); }
QString Label::caption() const { return label(*this)->text(); }

void Label::setAlignment(Alignment alignment) {
    label(*this)->setAlignment((alignment == Alignment::Center ? Qt::AlignHCenter : Qt::AlignLeft) |
                               Qt::AlignTop);
}

void Label::setFont(const QString& family, double points) {
    label(*this)->setFont(internal::fontFor(family, points));
}

void Label::setForeColor(int red, int green, int blue) {
    QPalette palette = label(*this)->palette();
    palette.setColor(QPalette::WindowText, QColor(red, green, blue));
    label(*this)->setPalette(palette);
}

}  // namespace toolkit
