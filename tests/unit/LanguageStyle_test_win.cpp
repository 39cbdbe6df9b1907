#include "LanguageStyle.h"
#include "ProgramFolder.h"
#include "unitCommon.h"

#include <gtest/gtest.h>

#include <windows.h>

// The build installs "Resource.ini" and the language files beside the test
// program, as beside the shipped ones.
TEST(CurrentLanguage, ComesFromTheProgramFolderAndTheSystemLanguage) {
    CreateCurrentLanguage(LanguageVariant::Client);
    ASSERT_NE(CurrentLanguage, nullptr);
    EXPECT_EQ(SystemLangID, GetSystemDefaultLangID());
    EXPECT_EQ(CurrentLanguage->LanguageId(), SystemLangID);
    EXPECT_EQ(CurrentLanguage->ProgramFolder(), ProgramFolder());
    EXPECT_NE(CurrentLanguage->GetText("ErrReadKEL"), "");
    FreeCurrentLanguage();
    EXPECT_EQ(CurrentLanguage, nullptr);
}
