#pragma once
// A caption on a window. The caption is always shown as plain text.
#include <functional>
#include "toolkit/Control.h"

namespace toolkit {

class Window;

class Label : public Control {
public:
    enum class Alignment { Left, Center };

    explicit Label(Window& parent, const QString& caption = {});

    void setCaption(const QString& caption);
    QString caption() const;
    void setAlignment(Alignment alignment);
    // A font by family name and size in points, regular weight; families that this
    // desktop lacks are replaced by a metric-compatible one.
    void setFont(const QString& family, double points);
    void setForeColor(int red, int green, int blue);
    // The caption names that control for screen readers, which read the two together.
    void setLabelFor(Control& control);

    std::function<void()> DblClick;
};

}  // namespace toolkit
