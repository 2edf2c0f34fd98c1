// Test fixture: a fresh working directory (the current directory during the test) and a
// fresh INI directory (TORNIKEL_INI_DIR, where a bare "PPTUKO.INI" is looked up), both
// removed afterwards. The configuration file choice and the trace name start reset.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config.h"
#include "config/trace.h"
#include "support/read_file.h"

class ConfigDirs : public ::testing::Test {
   protected:
    void SetUp() override {
        char ini[] = "/tmp/tk-ini-XXXXXX";
        char work[] = "/tmp/tk-work-XXXXXX";
        ASSERT_NE(mkdtemp(ini), nullptr);
        ASSERT_NE(mkdtemp(work), nullptr);
        iniDir_ = ini;
        workDir_ = work;
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(workDir_);
        setenv("TORNIKEL_INI_DIR", iniDir_.c_str(), 1);
        ConfigResetFileNameForTests();
        TraceSetFileName("");
    }

    void TearDown() override {
        TraceSetFileName("");
        ConfigResetFileNameForTests();
        std::filesystem::current_path(oldCwd_);
        std::error_code ec;
        std::filesystem::remove_all(iniDir_, ec);
        std::filesystem::remove_all(workDir_, ec);
    }

    // PPTUKO.INI in the INI directory (found through the bare name).
    void WriteIni(const std::string& text) { WriteFile(iniDir_ + "/PPTUKO.INI", text); }
    // PPTUKO.INI in the current directory (found as ".\PPTUKO.INI").
    void WriteLocalIni(const std::string& text) { WriteFile(workDir_ + "/PPTUKO.INI", text); }

    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    static std::string ReadFile(const std::string& path) { return support::ReadFile(path); }

    bool WorkDirEmpty() const { return std::filesystem::is_empty(workDir_); }

    std::string iniDir_;
    std::string workDir_;
    std::filesystem::path oldCwd_;
};
