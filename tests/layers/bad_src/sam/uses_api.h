// A card step that reaches for an export.
#pragma once
#include "api/session.h"
