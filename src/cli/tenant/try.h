#pragma once
// ZARNIK_TRY lives below the families, in base/try.h.
#include "base/try.h"
