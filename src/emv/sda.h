// Offline data authentication: static data authentication (SDA) with the CA public keys of the
// terminal configuration. See EMV 4.4 Book 2, section 5.
#pragma once

#include <cstdint>

// Runs SDA for the application `aid` (its first 5 bytes are the RID) with the transaction date
// `date` ("YYYYMMDD...", or null for none). The outcome is written into the TVR and TSI in the
// EMV data store. Returns 0 when the step completed, whether the card passed or not, or -48 for
// malformed card data. Values of the SDA Tag List that would not fit into the static data
// buffer (EMV_STATIC_DATA_SIZE) fail the authentication with the trace message
// "*** SDA Tag List excede os dados estaticos"; nothing is written beyond the buffer.
int16_t EmvSda(const uint8_t* aid, int16_t aidLength, const char* date);
