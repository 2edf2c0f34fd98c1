// A bare code returned.
#pragma once
inline int NotAPurseCard() {
    return -45;
}
