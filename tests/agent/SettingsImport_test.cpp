// A settings file imported through KelAgent's settings dialog while the
// logon view shows: the import saves at once, so whichever button then
// closes the dialog, the logon view offers the imported farm and its user,
// never the old farm's user with a password bound for the new farm.
#include "SettingsDialog.h"

#include "UnitSettingXml.h"

namespace {

// The imported farm: another port of the emulator's host, another user.
TFarm ImportedFarm() {
    TFarm farm = EmulatorFarm(0);
    farm.FarmName = "Imported farm";
    farm.FarmPort = 1;
    farm.UserName = "bob";
    return farm;
}

}  // namespace

class SettingsImport : public AgentTest {
protected:
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(GetAppDataDir() + AddressToFolderName(FarmAddress(ImportedFarm())), ignored);
        AgentTest::TearDown();
    }
};

TEST_F(SettingsImport, AnImportClosedWithCancelShowsTheImportedFarmAtLogon) {
    const ProgramFileKept kelClient("KelClient.ini"), offsets("Offset.ini");
    // The import's save sets or removes the start with Windows.
    const RegistryValueKept run(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "KELClientAgent");
    TFarm current = EmulatorFarm(0);
    current.UserName = "alice";
    StoreFarm(current);

    // The file names the imported farm as its default farm.
    TSettingDocument document;
    const TFarm imported = ImportedFarm();
    document.farms = {{FarmElementName(imported), imported}};
    document.defaultFarmNode = FarmElementName(imported);
    document.defaultFarmAddress = FarmAddress(imported);
    const std::string file = Env("KEL_AGENT_WORK") + "\\import.xml";
    std::ofstream(file, std::ios::binary) << ExportSettings(document, GetACP());

    Agent agent;
    ASSERT_TRUE(agent.WaitLogonView());
    ASSERT_TRUE(WaitFor([&] { return ControlText(agent.Control(IDC_EDIT_FARM)) == "Test farm"; }));
    EXPECT_EQ(ControlText(agent.Control(IDC_EDIT_USER)), "alice");

    HWND settings = OpenSettings(agent);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(RunSettingsLink(settings, IDC_SET_LNKLOAD, file), AgentText("Agent_Set_ConfigLoadSuccess"));
    ASSERT_TRUE(CloseSettings(settings, IDC_SET_CANCEL));

    EXPECT_TRUE(WaitFor([&] { return ControlText(agent.Control(IDC_EDIT_FARM)) == "Imported farm"; }))
        << ControlText(agent.Control(IDC_EDIT_FARM));
    EXPECT_EQ(ControlText(agent.Control(IDC_EDIT_USER)), "bob");
    EXPECT_TRUE(agent.Shows(IDC_PNL_LOGIN));
}
