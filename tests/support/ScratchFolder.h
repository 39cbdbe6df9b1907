// A fresh folder for one test, removed with it. Its name carries the test's
// name and the process id, so that builds running the suites at the same time
// never share one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define KEL_GETPID _getpid
#else
#include <unistd.h>
#define KEL_GETPID getpid
#endif

class ScratchFolder {
public:
    ScratchFolder() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "kel_";
        if (info) name += std::string(info->test_suite_name()) + "_" + info->name() + "_";
        for (char& c : name)
            if (c == '/') c = '_';  // parameterised tests
        path_ = std::filesystem::temp_directory_path() / (name + std::to_string(KEL_GETPID()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder, as the code under test takes it.
    std::string File(const std::filesystem::path& relative) const { return (path_ / relative).string(); }

    // Writes bytes as they are, creating missing parent folders.
    void Write(const std::filesystem::path& relative, std::string_view bytes) const {
        std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

private:
    std::filesystem::path path_;
};
