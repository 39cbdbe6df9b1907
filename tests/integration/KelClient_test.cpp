// KelClient started the way the shell starts it: with a connection file.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "LanguageStyle.h"
#include "DebugSwitch.h"
#include "ProgramHarness.h"
#include "ScratchFolder.h"

namespace {

const char* const kLogPath = "c:\\KelClient.log";

// The texts KelClient shows: the deployed language files for this system's language.
TLanguageStyle ClientTexts() {
    return TLanguageStyle(ProgramPath("Resource.ini"), GetSystemDefaultLangID(), LanguageVariant::Client);
}

std::string WindowText(HWND w) {
    char text[512] = {};
    GetWindowTextA(w, text, sizeof text);
    return text;
}

BOOL CALLBACK TakeStaticText(HWND child, LPARAM out) {
    char cls[32] = {};
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0) {
        std::string text = WindowText(child);
        if (!text.empty()) *reinterpret_cast<std::string*>(out) = text;
    }
    return TRUE;
}

std::string DialogStaticText(HWND dialog) {
    std::string found;
    EnumChildWindows(dialog, TakeStaticText, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

TEST(KelClient, AnUnreadableConnectionFileShowsTheLanguageFilesErrorBox) {
    TLanguageStyle texts = ClientTexts();
    ASSERT_FALSE(texts.GetText("ErrorCap").empty());

    Process client('"' + ProgramPath("KelClient.exe") + "\" \"c:\\no such folder\\missing.kel\"");
    ASSERT_TRUE(client.started());
    HWND box = WaitForWindow(texts.GetText("ErrorCap").c_str(), 20000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(DialogStaticText(box), texts.GetText("ErrReadKEL"));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(client.WaitExit(20000), 1u);
}

TEST(KelClient, WritesItsLogUnderTheSwitchAndEmptiesItAtStart) {
    const std::string kel = ProgramPath("integration-session.kel");
    {
        std::ofstream out(kel, std::ios::binary);
        out << "[Application]\r\nApp_ID=APP1\r\nApp_name=Ledger\r\n"
               "[Server]\r\nServer_Address=10.0.0.5:3389\r\n";
    }
    {
        std::ofstream stale(kLogPath, std::ios::binary);
        stale << "a line of an earlier session\r\n";
    }

    {
        DebugSwitch on("Shell, main");
        Process client('"' + ProgramPath("KelClient.exe") + "\" \"" + kel + '"');
        ASSERT_TRUE(client.started());
        EXPECT_EQ(client.WaitExit(20000), 0u);
    }
    std::string log = ScratchFolder::Read(kLogPath);
    EXPECT_EQ(log.find("earlier session"), std::string::npos);
    // "yyyy-mm-dd hh:nn:ss " and the entry.
    ASSERT_GE(log.size(), 20u);
    EXPECT_EQ(log[4], '-');
    EXPECT_EQ(log[19], ' ');
    EXPECT_NE(log.find("Connection file read: Ledger\r\n"), std::string::npos);

    {
        DebugSwitch off("Shell");
        Process client('"' + ProgramPath("KelClient.exe") + "\" \"" + kel + '"');
        ASSERT_TRUE(client.started());
        EXPECT_EQ(client.WaitExit(20000), 0u);
    }
    EXPECT_EQ(GetFileAttributesA(kLogPath), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(kel.c_str());
}
