#pragma once
// A timer that raises Tick once per interval while it is enabled, the first
// time one interval after it was enabled. An interval of 0 raises nothing.
#include <QtGlobal>
#include <functional>
#include <memory>

namespace toolkit {

class Timer {
public:
    Timer();
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void setInterval(int milliseconds);  // 0 to 65535
    int interval() const;
    void setEnabled(bool enabled);
    bool enabled() const;

    std::function<void()> Tick;  // the timer's Timer event

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace toolkit
