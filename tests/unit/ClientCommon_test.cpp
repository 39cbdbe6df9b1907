/*
 * Checks the mode-driven conversions between the GBK and Big5 code pages. Mode 1 maps GBK to Big5
 * on encode and back on decode, and mode 2 does the reverse. Any mode outside 1 to 3 returns the
 * text unchanged.
 */
#include <gtest/gtest.h>

#include "ClientCommon.h"
#include "CodePage.h"

namespace {

// "记事本" (notepad) in GBK with simplified characters, and in Big5.
const std::string kGbk = "\xBC\xC7\xCA\xC2\xB1\xBE";
const std::string kBig5 = "\xB0\x4F\xA8\xC6\xA5\xBB";

TEST(ClientCommon, ModesConvertEachWayAndOthersLeaveTextAlone) {
    EXPECT_EQ(EncodeByMode(kGbk, 1), kBig5);
    EXPECT_EQ(DecodeByMode(kBig5, 1), kGbk);
    EXPECT_EQ(EncodeByMode(kBig5, 2), kGbk);
    EXPECT_EQ(DecodeByMode(kGbk, 2), kBig5);
    EXPECT_EQ(DecodeByMode(kGbk, 3), kBig5);
    for (int mode : {0, 4, -1, 7}) {
        EXPECT_EQ(EncodeByMode(kGbk, mode), kGbk) << mode;
        EXPECT_EQ(DecodeByMode(kBig5, mode), kBig5) << mode;
    }
}

// Encoding in mode 3 turns Big5 into GBK without swapping in simplified forms. The bytes therefore
// differ from kGbk, while both strings decode to the same UTF-16 text.
TEST(ClientCommon, Big5ToGbkKeepsTheTraditionalCharacters) {
    const std::string gbk = EncodeByMode(kBig5, 3);
    EXPECT_NE(gbk, kGbk);
    EXPECT_EQ(CodePageToUtf16(CodePageGBK, gbk), CodePageToUtf16(CodePageBig5, kBig5));
}

// Every conversion ends the text at its first NUL.
TEST(ClientCommon, ConversionsStopAtTheFirstNul) {
    const std::string tail = std::string("\0", 1) + kBig5;
    for (int mode : {1, 2, 3}) {
        EXPECT_EQ(EncodeByMode(kBig5 + tail, mode), EncodeByMode(kBig5, mode)) << mode;
        EXPECT_EQ(DecodeByMode(kBig5 + tail, mode), DecodeByMode(kBig5, mode)) << mode;
    }
}

TEST(ClientCommon, DbcsCharacterGivesItsHighByteFirst) { EXPECT_EQ(DbcsCharToString(0xB04F), "\xB0\x4F"); }

}  // namespace
