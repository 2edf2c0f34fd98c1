// A temporary working directory holding a PPTUKO.INI, for tests that run PP_iOpen.
// The directory becomes the current directory (the library then reads .\PPTUKO.INI) and the
// INI directory of the POSIX platform; the destructor goes back and removes it.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace tk_test {

class TempConfig {
   public:
    explicit TempConfig(const std::string& iniText);
    ~TempConfig();
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    const std::string& Dir() const { return temp_.Dir(); }
    // Rewrites PPTUKO.INI.
    void Write(const std::string& iniText);

   private:
    TempDir temp_{"tk-config"};  // removed after the destructor has gone back
    std::string oldCwd_;
};

}  // namespace tk_test
