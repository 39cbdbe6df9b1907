/*
 * Loads the built KelAgent.exe from the test program's folder as a resource module and checks the
 * layout resource it carries. One test expects a layout naming every main window control with the
 * desktop place at its known rectangle; the other expects an unknown resource id to throw
 * runtime_error naming that id. TearDown frees the module whenever SetUp loaded it.
 */
#include "FormLayout.h"
#include "UnitClientMain.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// KelAgent.exe is built beside the test program; loaded as data, nothing of it runs.
class MainLayoutModule : public testing::Test {
protected:
    void SetUp() override {
        char self[MAX_PATH] = {};
        ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
        std::string path = self;
        // If the path has no separator, find_last_of gives npos, npos + 1 wraps to 0, and the path
        // becomes the bare file name.
        path = path.substr(0, path.find_last_of("\\/") + 1) + "KelAgent.exe";
        module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << path;
    }
    void TearDown() override {
        if (module) FreeLibrary(module);
    }
    HMODULE module = nullptr;
};

}  // namespace

TEST_F(MainLayoutModule, TheProgramCarriesACompleteLayout) {
    const FormLayout layout = LoadMainLayout(module);
    EXPECT_EQ(layout.Missing(MainLayoutNames()), std::vector<std::string>{});
    EXPECT_EQ(MainPlacesFrom(layout).desktop, (FormRect{20, 30, 400, 272}));
}

TEST_F(MainLayoutModule, AMissingResourceIsAClearError) {
    try {
        LoadFormLayout(module, 9999, MainLayoutNames());
        FAIL() << "loaded a layout that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("layout resource 9999 not found"), std::string::npos) << e.what();
    }
}
