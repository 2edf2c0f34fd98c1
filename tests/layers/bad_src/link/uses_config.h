// The link reading the configuration.
#pragma once
#include "config/config.h"
