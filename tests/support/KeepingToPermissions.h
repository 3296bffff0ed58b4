#pragma once
// While it lives, the calling thread keeps to file permissions as any user
// does: root's power to read and write past them is taken out of its
// effective capabilities, and given back at the end. Tests of refused reads
// and writes then mean the same for root as for anyone else.
#include <linux/capability.h>

class KeepingToPermissions {
public:
    KeepingToPermissions();
    ~KeepingToPermissions();
    KeepingToPermissions(const KeepingToPermissions&) = delete;
    KeepingToPermissions& operator=(const KeepingToPermissions&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool taken_ = false;
};
