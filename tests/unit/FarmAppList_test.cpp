// The application list as the logon through the farm protocol client reads it
// from the farm emulator: Chinese names in the language file's encoding, the
// folder structure and the pictures, good and broken.
#ifdef KEL_FARM_EMULATOR

#include "TestData.h"
#include "AppList.h"
#include "CodePage.h"
#include "FarmEmulator.h"
#include "LanguageStyle.h"
#include "ScratchFolder.h"
#include "UnitProxyClient.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kAlicePwd = "5ebe2294ecd0e0f08eab7690d2a6ee69";

// The expected names are built as bytes in the named code page, so they compare directly with the
// raw bytes in the list.
std::string Gbk(std::u16string_view text) { return Utf16ToCodePage(CodePageGBK, text); }
std::string Big5(std::u16string_view text) { return Utf16ToCodePage(CodePageBig5, text); }

struct Entry {
    std::string parent;
    std::string id;
    bool isDir;
    std::string name;
    std::string desc;
};

// Logs alice on to one of the definitions in tests/data/farms with the given
// language file active, and puts back the globals that a logon and the
// language change.
class FarmAppList : public testing::Test {
protected:
    // The language is switched before the emulator starts; a failed start records a failure and
    // returns FarmNoReply - 1, a value equal neither to 0 nor to FarmNoReply, so every expectation
    // on the result fails too.
    int Logon(const std::string& definition, int languageId, TAppList& list) {
        globals_.UseLanguage(languageId);
        farm_ = std::make_unique<FarmEmulator>(KEL_FARM_EMULATOR, TestDataPath("farms/" + definition),
                                               scratch_.File("log.txt"));
        if (!farm_->Running()) {
            ADD_FAILURE() << farm_->Error();
            return FarmNoReply - 1;
        }
        TFarm farm;
        farm.FarmProtocol = "http";
        farm.FarmHost = "127.0.0.1";
        farm.FarmPort = farm_->Port();
        farm.UserName = "alice";
        farm.PassWord = kAlicePwd;
        std::string msgId, msgDesc;
        const int result = client_.GetAppList(farm, list, msgId, msgDesc);
        lastError_ = client_.LastError();
        return result;
    }

    static void ExpectEntries(const TAppList& list, const std::vector<Entry>& expected) {
        // Asserted first so the loop never indexes past the shorter of the two lists.
        ASSERT_EQ(list.size(), expected.size());
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list[i]->ParentID, expected[i].parent);
            EXPECT_EQ(list[i]->ID, expected[i].id);
            EXPECT_EQ(list[i]->IsDir, expected[i].isDir);
            EXPECT_EQ(list[i]->Name, expected[i].name);
            EXPECT_EQ(list[i]->Desc, expected[i].desc);
        }
    }

    std::string lastError_;

private:
    // Members are destroyed in reverse order: the emulator and the client end first, the scratch
    // folder holding the emulator's log outlives them, and the globals are put back last.
    FarmTextGlobals globals_;
    ScratchFolder scratch_;
    TProxyClient client_;
    std::unique_ptr<FarmEmulator> farm_;
};

TEST_F(FarmAppList, GbkFarmReadInATraditionalLanguageComesOutInBig5) {
    TAppList list;
    // The farm text is GBK and the active language is 1028, so names and descriptions arrive in
    // Big5, while ids, URLs, icon names and file types keep the farm's bytes.
    ASSERT_EQ(Logon("gbk.ini", 1028, list), 0) << lastError_;
    EXPECT_EQ(ServerCharset, 2052);
    EXPECT_EQ(ServerBulletinShow, 1);
    const std::string notepadId = Gbk(u"记事本");  // ids are never converted
    ExpectEntries(list, {
                            {"", "net", false, Big5(u"網路連線"), Big5(u"常用工具")},
                            {"", "tools", true, Big5(u"資料夾"), Big5(u"常用工具")},
                            {"tools", notepadId, false, Big5(u"記事本"), Big5(u"編輯文字")},
                            {"tools", "net", false, Big5(u"網路連線"), Big5(u"常用工具")},
                        });
    const TAppRecord& net = *list[0];
    EXPECT_EQ(net.AppType, 2);
    EXPECT_EQ(net.IsAutoLogin, 1);
    // An entry that comes without a picture has neither an Icon nor a Bitmap.
    EXPECT_FALSE(net.Icon);
    EXPECT_FALSE(net.Bitmap);
    EXPECT_FALSE(list[1]->Icon);

    const TAppRecord& notepad = *list[2];
    EXPECT_EQ(notepad.IcoName, Gbk(u"记事本.ico"));
    EXPECT_EQ(notepad.Url(), Gbk(u"KEL://农场/记事本"));
    EXPECT_EQ(notepad.AppOpenFileTypes, Gbk(u"txt,文书"));
    ASSERT_TRUE(notepad.Icon);
    EXPECT_EQ(notepad.Icon->Width(), 32);
    ASSERT_TRUE(notepad.Bitmap);
    EXPECT_EQ(notepad.Bitmap->Width(), 32);
    EXPECT_EQ(notepad.Bitmap->Height(), 32);
}

TEST_F(FarmAppList, SameEncodingOnBothSidesLeavesNamesAlone) {
    TAppList list;
    // The language matches the farm's encoding, so the GBK names come through unchanged.
    ASSERT_EQ(Logon("gbk.ini", 2052, list), 0) << lastError_;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1]->Name, Gbk(u"资料夹"));
    EXPECT_EQ(list[2]->Name, Gbk(u"记事本"));
    EXPECT_EQ(list[2]->Desc, Gbk(u"编辑文字"));
}

TEST_F(FarmAppList, Big5FarmReadInASimplifiedLanguageComesOutInGbk) {
    TAppList list;
    ASSERT_EQ(Logon("big5.ini", 2052, list), 0) << lastError_;
    EXPECT_EQ(ServerCharset, 1028);
    EXPECT_EQ(ServerBulletinShow, 0);
    ExpectEntries(list, {
                            // "dir_null" in lower case is the top level as well
                            {"", Big5(u"記事本"), false, Gbk(u"记事本"), Gbk(u"编辑文字")},
                            {"", "docs", true, Gbk(u"资料夹"), Gbk(u"网路连线")},
                            {"docs", "lic", false, Gbk(u"许可证"), Gbk(u"功能说明")},
                        });
    EXPECT_EQ(list[0]->Url(), Big5(u"KEL://農場/記事本"));
    EXPECT_EQ(list[0]->IcoName, Big5(u"記事本.ico"));
    EXPECT_TRUE(list[0]->Icon);
    // An icon may come without a bitmap.
    EXPECT_FALSE(list[0]->Bitmap);
}

TEST_F(FarmAppList, BrokenIconFailsTheLogonAndKeepsTheEntriesBeforeIt) {
    TAppList list;
    // The farm answered, so the last error is empty, yet the logon reports FarmNoReply; the two
    // entries read before the broken icon stay in the list.
    EXPECT_EQ(Logon("broken.ini", 2052, list), FarmNoReply);
    EXPECT_EQ(lastError_, "");  // the farm did answer
    ExpectEntries(list, {
                            {"", "good", false, "Good", ""},
                            {"", "tiny", false, "Tiny", ""},
                        });
    ASSERT_TRUE(list[0]->Icon);
    EXPECT_EQ(list[0]->Icon->Width(), 32);
    ASSERT_TRUE(list[0]->Bitmap);
    EXPECT_EQ(list[0]->Bitmap->Width(), 32);
    EXPECT_FALSE(list[1]->Icon);
    ASSERT_TRUE(list[1]->Bitmap);  // given inline, in lower-case hex
    EXPECT_EQ(list[1]->Bitmap->Width(), 1);
    EXPECT_EQ(list[1]->Bitmap->Height(), 1);
}

}  // namespace

#endif  // KEL_FARM_EMULATOR
