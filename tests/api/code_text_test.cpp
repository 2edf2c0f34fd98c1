// The header's code helpers and version: every result code defined in tornikel.h has its name
// and a text in TK_CODE_LIST, and the version macros are the shared library's file version.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tornikel.h"

namespace {

std::string HeaderText() {
    std::ifstream in(std::string(TK_SOURCE_DIR) + "/include/tornikel.h");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// PP_OK and every PP_ERR_ code of the header with its number.
std::map<std::string, int> DefinedCodes() {
    const std::string text = HeaderText();
    const std::regex define("#define (PP_OK|PP_ERR_[A-Z0-9_]+) (-?[0-9]+)");
    std::map<std::string, int> codes;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), define);
         it != std::sregex_iterator(); ++it) {
        codes[(*it)[1]] = std::stoi((*it)[2]);
    }
    return codes;
}

TEST(CodeText, EveryCodeOfTheHeaderHasItsNameAndAText) {
    const auto codes = DefinedCodes();
    ASSERT_GT(codes.size(), 60u);
    for (const auto& [name, value] : codes) {
        EXPECT_EQ(TK_CodeName(value), name) << value;
        EXPECT_STRNE(TK_CodeText(value), "unknown code") << name;
        EXPECT_STRNE(TK_CodeText(value), "") << name;
    }
}

TEST(CodeText, TheListHoldsEachCodeOnceAndNothingElse) {
    std::map<int, int> seen;
#define COUNT_ROW(name, text) ++seen[name];
    TK_CODE_LIST(COUNT_ROW)
#undef COUNT_ROW
    EXPECT_EQ(seen.size(), DefinedCodes().size());
    for (const auto& [value, count] : seen) EXPECT_EQ(count, 1) << value;
}

TEST(CodeText, ValuesThatAreNoCodesAreUnknown) {
    const struct {
        int value;
        const char* text;
        const char* name;
    } kCases[] = {
        {PP_ERR_TIMEOUT, "time-out", "PP_ERR_TIMEOUT"}, {PP_OK, "success", "PP_OK"},
        {-9, "unknown code", "unknown code"},           {'5', "unknown code", "unknown code"},
        {-9999, "unknown code", "unknown code"},
    };
    for (const auto& c : kCases) {
        EXPECT_STREQ(TK_CodeText(c.value), c.text) << c.value;
        EXPECT_STREQ(TK_CodeName(c.value), c.name) << c.value;
    }
}

TEST(Version, TheMacrosAreTheSharedLibrarysVersionAndSoname) {
    const std::string version = std::to_string(TK_VERSION_MAJOR) + "." +
                                std::to_string(TK_VERSION_MINOR) + "." +
                                std::to_string(TK_VERSION_PATCH);
    EXPECT_EQ(version, TK_VERSION_STRING);
    EXPECT_EQ(TK_VERSION, TK_VERSION_MAJOR * 10000 + TK_VERSION_MINOR * 100 + TK_VERSION_PATCH);
    const std::filesystem::path build(TK_BINARY_DIR);
    EXPECT_TRUE(std::filesystem::exists(build / ("libtornikel.so." + version)));
    EXPECT_TRUE(
        std::filesystem::exists(build / ("libtornikel.so." + std::to_string(TK_VERSION_MAJOR))));
}

}  // namespace
