// A unique temporary directory for a test, removed with its contents at the end. Dir() is ""
// when it could not be made.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tk_test {

class TempDir {
   public:
    explicit TempDir(const std::string& prefix = "tk") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
        char* made = mkdtemp(pattern.data());
        if (made != nullptr) dir_ = made;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Writes `bytes` as they are (no line-end translation) and returns the file's path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string path = Path(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

   private:
    std::string dir_;
};

}  // namespace tk_test
