#pragma once
// A drop-down list with an editable text part.
#include <QStringList>
#include <functional>
#include "toolkit/Control.h"

namespace toolkit {

class Window;

class ComboBox : public Control {
public:
    explicit ComboBox(Window& parent);

    void addItem(const QString& entry);
    QString list(int index) const;
    int listCount() const;
    // The selected entry, -1 when none is. Typing into the text part selects none;
    // text set in code selects the entry of exactly that text, if there is one.
    int listIndex() const;
    void setText(const QString& text);
    QString text() const;
    void setAccessibleName(const QString& name) override;

    // Raised only when the user picks an entry of the list.
    std::function<void()> Click;

private:
    friend class ComboBoxWidget;
    int listIndex_ = -1;
};

}  // namespace toolkit
