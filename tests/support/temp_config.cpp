/*
 * Gives a test its own INI file by moving the process and its environment to a temporary
 * directory, and undoes that at the end.
 */
#include "support/temp_config.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tk_test {

TempConfig::TempConfig(const std::string& iniText) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) oldCwd_ = cwd;
    Write(iniText);
    setenv("TORNIKEL_INI_DIR", Dir().c_str(), 1);
    if (chdir(Dir().c_str()) != 0) std::perror("chdir");
}

TempConfig::~TempConfig() {
    // An empty oldCwd_ means getcwd failed, so there is nowhere to go back to.
    if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) std::perror("chdir");
    unsetenv("TORNIKEL_INI_DIR");
}

void TempConfig::Write(const std::string& iniText) {
    std::FILE* f = std::fopen(temp_.Path("PPTUKO.INI").c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(iniText.data(), 1, iniText.size(), f);
    std::fclose(f);
}

}  // namespace tk_test
