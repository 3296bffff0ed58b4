#pragma once
// How the toolkit hands events to the program's handlers: one at a time, never
// after End, and never into a handler that waits in a modal message box.
#include <functional>
#include "toolkit/Application.h"

namespace toolkit::internal {

// Calls the handler, if one is set, unless the program has ended.
template <typename Signature, typename... Args>
void fire(const std::function<Signature>& handler, Args&&... args) {
    if (handler && !ended())
        handler(std::forward<Args>(args)...);
}

// A modal message box opens or closes. Boxes may nest. A wait for the
// desktop's keyring counts as a box: the program's events wait the same way.
void beginModal();
void endModal();
bool modalOpen();

// Runs the delivery now, or, while a modal message box is open, keeps it until
// the last box has closed and the handler that opened it has returned. A source
// keeps one waiting delivery at most: the latest replaces an earlier one.
void deliverWhenFree(const void* source, std::function<void()> delivery);
// Drops the waiting delivery of a source that goes away.
void forget(const void* source);

}  // namespace toolkit::internal
