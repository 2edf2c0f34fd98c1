// Translation of the link layer's internal codes into the codes the host sees.
#pragma once

#include <cstdint>

// Returns the host code for an internal link code (keys pass as key values; a code without
// a row of the table gives PP_ERR_INTERNAL, -7).
int16_t TranslateCode(int16_t internalCode);
