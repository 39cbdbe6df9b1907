// Points KelClient's debug log into a scratch folder for one test and puts
// the log path and the category flags back afterwards.
#pragma once

#include "DebugLog.h"
#include "ScratchFolder.h"

#include <string>

class DebugLogRedirect {
public:
    DebugLogRedirect() : savedPath_(DebugLogPath()), savedFlags_(DebugFlags) {
        SetDebugLogPath(folder_.File("KelClient.log"));
    }
    ~DebugLogRedirect() {
        SetDebugLogPath(savedPath_);
        DebugFlags = savedFlags_;
    }
    DebugLogRedirect(const DebugLogRedirect&) = delete;
    DebugLogRedirect& operator=(const DebugLogRedirect&) = delete;

    const ScratchFolder& folder() const { return folder_; }
    static std::string Contents() { return ScratchFolder::Read(DebugLogPath()); }

private:
    ScratchFolder folder_;
    std::string savedPath_;
    DebugFlagSet savedFlags_;
};
