#pragma once
// What the machine tells of itself that a timer cannot see: that it has
// resumed from suspend or hibernation (logind's PrepareForSleep on the system
// bus), and that the network can be reached again (NetworkManager's state,
// through Qt's network information). On a machine without a system bus,
// logind or NetworkManager the events never come and nothing is said.
#include <functional>
#include <memory>

namespace toolkit {

class SysInfo {
public:
    SysInfo();
    ~SysInfo();
    SysInfo(const SysInfo&) = delete;
    SysInfo& operator=(const SysInfo&) = delete;

    // Raised once the machine has resumed from suspend or hibernation.
    std::function<void()> PowerResume;
    // Raised when the network reaches beyond this machine again (a site or
    // the internet) after it could not: disconnected, local only, or not
    // known while NetworkManager slept or connected.
    std::function<void()> NetworkBack;

    // Whether NetworkManager says now that the network cannot be reached;
    // false where nothing tells.
    bool NetworkDown() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace toolkit
