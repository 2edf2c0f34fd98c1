// The exports that stood here as placeholders now live with their families:
// src/api/exports_pin.cpp (PP_iGetPIN), src/api/exports_mag.cpp (PP_iMagCardWait,
// PP_iMagCardRead), src/api/exports_slots.cpp (PP_iSCPower, PP_iSCGetCapabilities,
// PP_iSCTransmit, PP_iRemoveCard, PP_iSCVerifyPIN); PP_iGetCard is in exports_getcard.cpp.
