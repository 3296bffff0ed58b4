#include "toolkit/Label.h"

#include "toolkit/Window.h"
#include "toolkit/internal/Events.h"
#include "toolkit/internal/Fonts.h"

#include <QFontMetricsF>
#include <QLabel>
#include <algorithm>

namespace toolkit {
namespace {

class LabelWidget : public QLabel {
public:
    LabelWidget(Label& owner, QWidget* parent) : QLabel(parent), owner(owner) {
        setTextFormat(Qt::PlainText);  // captions may hold text from a server
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    Label& owner;

    // The Latin letters of the replacement fonts run wider than those of the
    // fonts the window was designed with; a caption that would be cut off is
    // drawn condensed to fit its place instead.
    void fitCaption() {
        QFont condensed = font();
        condensed.setStretch(QFont::Unstretched);
        const qreal needed = QFontMetricsF(condensed).horizontalAdvance(text());
        if (needed > width())
            condensed.setStretch(
                std::max<int>(QFont::ExtraCondensed, int(QFont::Unstretched * width() / needed)));
        if (condensed != font())
            setFont(condensed);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { internal::fire(owner.DblClick); }
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fitCaption();
    }
};

LabelWidget* label(const Control& control) { return static_cast<LabelWidget*>(control.widget()); }

}  // namespace

Label::Label(Window& parent, const QString& caption) : Control(new LabelWidget(*this, parent.widget())) {
    setCaption(caption);
}

void Label::setCaption(const QString& caption) {
    // Each check sets the status line again, mostly to the text it holds; its
    // fit is kept, since measuring the text again costs more than the rest of
    // the check's own work.
    if (caption == label(*this)->text())
        return;
    label(*this)->setText(caption);
    label(*this)->fitCaption();
}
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

void Label::setLabelFor(Control& control) { label(*this)->setBuddy(control.widget()); }

}  // namespace toolkit
