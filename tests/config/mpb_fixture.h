// Test fixture for the purse library loader: a temporary INI directory (TORNIKEL_INI_DIR) for
// "MERUPAGO.INI", a temporary parameter file for the stand-in library (TORNIKEL_MPB_PARAMS),
// and the library unloaded before and after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "config/purse_library.h"
#include "support/temp_dir.h"

namespace tk_test {

// The stand-in parameter library, the test library without MPB_iReadParameter, the example
// parameter file.
inline const std::string kMpbSim = TK_BINARY_DIR "/tools/mpbsim/libmpb-sim.so";
inline const std::string kMpbLacking = TK_BINARY_DIR "/tests/config/libs/libtk_mpb_lacking.so";
inline const std::string kMpbExample = TK_SOURCE_DIR "/tools/mpbsim/mpbsim.txt";

class MpbFixture : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Dir().empty());
        PurseLibraryUnload();
        setenv("TORNIKEL_INI_DIR", dir_.Dir().c_str(), 1);
        setenv("TORNIKEL_MPB_PARAMS", dir_.Path("params.txt").c_str(), 1);
    }
    void TearDown() override {
        PurseLibraryUnload();
        unsetenv("TORNIKEL_INI_DIR");
        unsetenv("TORNIKEL_MPB_PARAMS");
    }

    // MERUPAGO.INI naming this library in "MPB"/"Driver32".
    void UseLibrary(const std::string& driver) {
        dir_.Write("MERUPAGO.INI", "[MPB]\r\nDriver32=" + driver + "\r\n");
    }
    // The stand-in's parameter file.
    void Params(const std::string& text) { dir_.Write("params.txt", text); }

    TempDir dir_{"tk-mpb"};
};

}  // namespace tk_test
