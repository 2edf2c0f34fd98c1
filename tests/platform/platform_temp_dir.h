// A unique temporary directory for the platform tests, removed with its contents at the end.
#pragma once

#include "support/temp_dir.h"

namespace tk_test {

class PlatformTempDir : public TempDir {
   public:
    PlatformTempDir() : TempDir("tkplat") {}
};

}  // namespace tk_test
