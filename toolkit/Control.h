#pragma once
// What all controls on a window share. Positions and sizes are in twips inside
// the window's client area.
#include <QString>

class QWidget;

namespace toolkit {

class Control {
public:
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    void move(int left, int top, int width, int height);
    void setEnabled(bool enabled);
    bool enabled() const;
    void setToolTip(const QString& tip);
    // The name that screen readers give the control.
    virtual void setAccessibleName(const QString& name);
    void setFocus();
    bool hasFocus() const;

    QWidget* widget() const { return widget_; }  // for the toolkit's own use

protected:
    explicit Control(QWidget* widget);

private:
    QWidget* widget_;
};

}  // namespace toolkit
