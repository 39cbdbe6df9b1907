// The test data files of tests/data and the globals that reading a farm's
// texts changes.
#pragma once

#include "LanguageStyle.h"
#include "ScratchFolder.h"
#include "unitCommon.h"

#include <cstdint>
#include <string>
#include <utility>

// A file of tests/data, by its path below that folder.
inline std::string TestDataPath(const std::string& relative) { return KEL_TEST_DATA_DIR "/" + relative; }
inline std::string ReadTestData(const std::string& relative) {
    std::string bytes = ScratchFolder::Read(TestDataPath(relative));
    EXPECT_FALSE(bytes.empty()) << relative;
    return bytes;
}

// Puts back the server settings that an application list writes and the
// language its texts are converted for.
class FarmTextGlobals {
public:
    FarmTextGlobals() = default;
    ~FarmTextGlobals() {
        ServerCharset = savedCharset_;
        ServerBulletinShow = savedBulletin_;
        delete CurrentLanguage;
        CurrentLanguage = savedLanguage_;
    }
    FarmTextGlobals(const FarmTextGlobals&) = delete;
    FarmTextGlobals& operator=(const FarmTextGlobals&) = delete;

    // The language of tests/data/applist/lang for this language id.
    void UseLanguage(int languageId) {
        delete CurrentLanguage;
        CurrentLanguage =
            new TLanguageStyle(TestDataPath("applist/lang/Resource.ini"), languageId, LanguageVariant::Agent);
    }

private:
    std::int32_t savedCharset_ = ServerCharset;
    std::int32_t savedBulletin_ = ServerBulletinShow;
    TLanguageStyle* savedLanguage_ = std::exchange(CurrentLanguage, nullptr);
};
