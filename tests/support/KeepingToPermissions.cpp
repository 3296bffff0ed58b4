#include "support/KeepingToPermissions.h"

#include <sys/syscall.h>
#include <unistd.h>

KeepingToPermissions::KeepingToPermissions() {
    if (syscall(SYS_capget, &header_, saved_) != 0)
        return;
    __user_cap_data_struct kept[2] = {saved_[0], saved_[1]};
    kept[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    taken_ = syscall(SYS_capset, &header_, kept) == 0;
}

KeepingToPermissions::~KeepingToPermissions() {
    if (taken_)
        syscall(SYS_capset, &header_, saved_);
}
