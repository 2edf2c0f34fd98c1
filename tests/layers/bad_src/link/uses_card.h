// The link reading a card header.
#pragma once
#include "card/bin_table.h"
