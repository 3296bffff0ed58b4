#include "toolkit/ComboBox.h"

#include "toolkit/Window.h"
#include "toolkit/internal/Events.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWheelEvent>

namespace toolkit {

// An editable QComboBox that changes its entry only when the user picks one
// from the open list: no completion of typed text, no new entries from typed
// text, no change of entry by the wheel, the arrow keys or Return, nor when
// editing ends. A pick is then the only way left for Qt to report an activated entry.
class ComboBoxWidget : public QComboBox {
public:
    ComboBoxWidget(ComboBox& owner, QWidget* parent) : QComboBox(parent), owner(owner) {
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);
        // When the text part loses the focus (Tab, a click elsewhere, the list
        // opening), Qt would select the entry of the typed text and report it
        // as activated.
        disconnect(lineEdit(), SIGNAL(editingFinished()), this, nullptr);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { this->owner.listIndex_ = -1; });
        connect(this, &QComboBox::activated, this, [this](int index) {
            this->owner.listIndex_ = index;
            internal::fire(this->owner.Click);
        });
    }

    ComboBox& owner;

protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
                if (event->modifiers() & Qt::AltModifier)
                    break;  // Alt with an arrow opens the list
                [[fallthrough]];
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                event->ignore();
                return;
            default:
                break;
        }
        QComboBox::keyPressEvent(event);
    }
};

namespace {
QComboBox* box(const Control& control) { return static_cast<QComboBox*>(control.widget()); }
}  // namespace

ComboBox::ComboBox(Window& parent) : Control(new ComboBoxWidget(*this, parent.widget())) {}

void ComboBox::addItem(const QString& entry) {
    // Adding to an empty list would select the entry and show its text.
    const QString shown = text();
    box(*this)->addItem(entry);
    box(*this)->setEditText(shown);
}

QString ComboBox::list(int index) const { return box(*this)->itemText(index); }
int ComboBox::listCount() const { return box(*this)->count(); }
int ComboBox::listIndex() const { return listIndex_; }

void ComboBox::setText(const QString& text) {
    listIndex_ = box(*this)->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (listIndex_ >= 0)
        box(*this)->setCurrentIndex(listIndex_);
    box(*this)->setEditText(text);
}

QString ComboBox::text() const { return box(*this)->currentText(); }

// On Linux Qt gives screen readers the text of a combo box as its name, and
// its name comes from the label that labels it: a label that is never shown.
void ComboBox::setAccessibleName(const QString& name) {
    Control::setAccessibleName(name);
    auto* label = new QLabel(name, box(*this)->parentWidget());
    label->hide();
    label->setBuddy(box(*this));
}

}  // namespace toolkit
