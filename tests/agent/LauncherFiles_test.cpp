// What a logon leaves in the farm's folder: the icon file and launcher file
// of every folder and application the farm publishes.
#include "AgentHarness.h"
#include "UnitAppShortcuts.h"

TEST_F(AgentTest, ALogonWritesTheLauncherFilesOfEveryItem) {
    StoreFarm(AutoLogonFarm());
    Agent agent;
    ASSERT_TRUE(agent.WaitDesktopView());
    const std::string folder = EmulatorFarmFolder() + "\\";
    for (const char* id : {"editor", "viewer", "paint", "tools"}) {
        const std::string icon = IconFilePath(folder, id);
        const std::string launcher = LauncherFilePath(folder, id);
        ASSERT_TRUE(WaitFor([&] {
            return GetFileAttributesA(launcher.c_str()) != INVALID_FILE_ATTRIBUTES &&
                   GetFileAttributesA(icon.c_str()) != INVALID_FILE_ATTRIBUTES;
        })) << id;
        // None of the emulator's items has a launch address of its own.
        EXPECT_EQ(ScratchFolder::Read(launcher), "") << id;
        HICON loaded = static_cast<HICON>(LoadImageA(nullptr, icon.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
        EXPECT_NE(loaded, nullptr) << icon;
        if (loaded) DestroyIcon(loaded);
    }
}
