// A settings file imported through KelAgent's settings dialog while the
// logon view shows: the import makes its default farm the current one and
// saves at once, so whichever way the import and the dialog end (saved or
// not, because "KelClient.ini" in the program folder cannot be written;
// then Cancel, OK, or OK once the file can be written), the logon view
// shows the farm and user that the logon then goes to, never the old farm's
// user with a logon bound for another farm.
#include "SettingsDialog.h"

#include "UnitSettingXml.h"

namespace {

// The farm before the import: nobody listens at its port, so a logon that
// went there would never reach the desktop.
TFarm OldFarm() {
    TFarm farm = EmulatorFarm(0);
    farm.FarmName = "Old farm";
    farm.FarmPort = 1;
    farm.UserName = "carol";
    return farm;
}

// The imported farm: the emulator's, with alice.
TFarm ImportedFarm() {
    TFarm farm = EmulatorFarm(0);
    farm.FarmName = "Imported farm";
    farm.UserName = "alice";
    return farm;
}

// A file that cannot be written, as "KelClient.ini" in the program folder
// for a user without rights there: held open by this process, which lets
// others read it but neither write nor replace it, until Release.
class UnwritableFile {
public:
    explicit UnwritableFile(const std::string& path)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "cannot hold " << path;
    }
    ~UnwritableFile() { Release(); }
    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;
    void Release() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

}  // namespace

class SettingsImport : public AgentTest {
protected:
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(GetAppDataDir() + AddressToFolderName(FarmAddress(OldFarm())), ignored);
        AgentTest::TearDown();
    }
};

TEST_F(SettingsImport, TheLogonViewShowsTheFarmTheLogonGoesToWhicheverWayTheImportEnds) {
    enum class Then { Cancel, Ok, OkStillRefusedThenCancel, OkOnceWritable };
    struct Case {
        const char* name;
        bool saveFails;
        Then then;
    };
    const Case cases[] = {
        {"saved, then Cancel", false, Then::Cancel},
        {"saved, then OK", false, Then::Ok},
        {"save refused, then Cancel", true, Then::Cancel},
        {"save refused, then OK refused too, then Cancel", true, Then::OkStillRefusedThenCancel},
        {"save refused, then OK once the file can be written", true, Then::OkOnceWritable},
    };
    // The file names the imported farm as its default farm.
    TSettingDocument document;
    const TFarm imported = ImportedFarm();
    document.farms = {{FarmElementName(imported), imported}};
    document.defaultFarmNode = FarmElementName(imported);
    document.defaultFarmAddress = FarmAddress(imported);
    const std::string file = Env("KEL_AGENT_WORK") + "\\import.xml";
    std::ofstream(file, std::ios::binary) << ExportSettings(document, GetACP());
    const std::string saveFailed = AgentText("Agent_ErrorTip");
    ASSERT_NE(saveFailed, "");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearAgentData();
        const ProgramFileKept kelClient("KelClient.ini"), offsets("Offset.ini");
        // The import's save sets or removes the start with Windows.
        const RegistryValueKept run(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                    "KELClientAgent");
        ASSERT_TRUE(SaveFarm(OldFarm()));
        ASSERT_TRUE(SetAutoFarm(FarmAddress(OldFarm()), false));
        std::optional<UnwritableFile> unwritable;
        if (c.saveFails) unwritable.emplace(kelClient.path());

        Agent agent;
        ASSERT_TRUE(agent.WaitLogonView());
        ASSERT_TRUE(WaitFor([&] { return ControlText(agent.Control(IDC_EDIT_FARM)) == "Old farm"; }));
        EXPECT_EQ(ControlText(agent.Control(IDC_EDIT_USER)), "carol");

        HWND settings = OpenSettings(agent);
        ASSERT_NE(settings, nullptr);
        if (c.saveFails) {
            const SettingsBox box = RunSettingsLinkTo(settings, IDC_SET_LNKLOAD, file, saveFailed);
            ASSERT_EQ(box.caption, saveFailed) << "the import did not say that its save failed";
            EXPECT_NE(box.text.find("KelClient.ini"), std::string::npos) << box.text;
        } else {
            EXPECT_EQ(RunSettingsLink(settings, IDC_SET_LNKLOAD, file), AgentText("Agent_Set_ConfigLoadSuccess"));
        }
        switch (c.then) {
        case Then::Cancel:
            ASSERT_TRUE(CloseSettings(settings, IDC_SET_CANCEL));
            break;
        case Then::Ok:
            ASSERT_TRUE(CloseSettings(settings, IDC_SET_OK));
            break;
        case Then::OkStillRefusedThenCancel: {
            ClickOn(ChildWithId(settings, IDC_SET_OK), IDC_SET_OK);
            HWND refused = WaitForBox(saveFailed);
            ASSERT_NE(refused, nullptr) << "OK did not say that the save failed";
            AnswerBox(refused, IDOK);
            ASSERT_TRUE(WaitFor([&] { return !IsWindow(refused); }));
            EXPECT_TRUE(IsWindowVisible(settings)) << "the dialog closed although it saved nothing";
            ASSERT_TRUE(CloseSettings(settings, IDC_SET_CANCEL));
            break;
        }
        case Then::OkOnceWritable:
            unwritable->Release();
            ASSERT_TRUE(CloseSettings(settings, IDC_SET_OK));
            break;
        }

        // The view offers the imported farm and its user...
        EXPECT_TRUE(WaitFor([&] { return ControlText(agent.Control(IDC_EDIT_FARM)) == "Imported farm"; }))
            << ControlText(agent.Control(IDC_EDIT_FARM));
        EXPECT_EQ(ControlText(agent.Control(IDC_EDIT_USER)), "alice");
        EXPECT_TRUE(agent.Shows(IDC_PNL_LOGIN));
        // ...and the logon goes there.
        const std::size_t logonsBefore = NewLogons().size();
        agent.Type(IDC_EDIT_PASSWORD, "secret");
        agent.Click(IDC_BTN_LOGIN);
        EXPECT_TRUE(agent.WaitDesktopView()) << "the logon did not reach the farm the view showed";
        const std::vector<std::string> logons = NewLogons();
        ASSERT_EQ(logons.size(), logonsBefore + 1);
        EXPECT_EQ(QueryValue(logons.back(), "User"), "alice");
    }
}
