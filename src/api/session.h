// Host session state shared by the exports: the open flag. The device configuration text and
// the attached slots are kept by the card-slot service (slot/slots.h), bPinPadV2 by the device
// record (link/device.h).
#pragma once

// True between a successful PP_iOpen and PP_iClose.
bool SessionIsOpen();
void SessionSetOpen(bool open);
