// Host session state: the open flag. Process-wide, one session per loaded library.
#include "api/session.h"

namespace {
bool s_open = false;
}  // namespace

bool SessionIsOpen() {
    return s_open;
}
void SessionSetOpen(bool open) {
    s_open = open;
}
