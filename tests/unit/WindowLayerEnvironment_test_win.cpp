// No one is there to close a message box during the unit tests: the window
// layer's exception boundaries only log for the whole test program.
#include "Wnd.h"

#include <gtest/gtest.h>

namespace {

class QuietExceptionReports : public testing::Environment {
public:
    void SetUp() override { SetExceptionMessageBoxes(false); }
};

[[maybe_unused]] testing::Environment* const kQuietReports =
    testing::AddGlobalTestEnvironment(new QuietExceptionReports);

}  // namespace
