// Collects what the window layer's exception boundaries report during one
// test, instead of the default message box. Win32 only.
#pragma once

#include "Wnd.h"

#include <string>
#include <vector>

class CapturedExceptions {
public:
    struct Report {
        std::string where;
        std::string what;
    };

    CapturedExceptions() {
        SetExceptionMessageBoxes(false);
        SetExceptionReporter([this](const char* where, const std::string& what) { reports.push_back({where, what}); });
    }
    ~CapturedExceptions() {
        SetExceptionReporter({});
        // Deferred calls left by the test run now, while the test's objects still exist.
        PumpMessages();
    }
    CapturedExceptions(const CapturedExceptions&) = delete;
    CapturedExceptions& operator=(const CapturedExceptions&) = delete;

    std::vector<Report> reports;
};
