// What a peer's log file gained since the object was made, so that a test
// looks only at the entries its own request caused.
#pragma once

#include "ScratchFolder.h"

#include <filesystem>
#include <string>
#include <utility>

class LogTail {
public:
    explicit LogTail(std::filesystem::path path) : path_(std::move(path)), start_(ScratchFolder::Read(path_).size()) {}
    std::string Text() const {
        const std::string all = ScratchFolder::Read(path_);
        return all.size() > start_ ? all.substr(start_) : std::string();
    }

private:
    std::filesystem::path path_;
    size_t start_;
};
