/*
 * Checks the text encodings and cipher used for stored values: MD5 digests and their short codes,
 * hex and Base64 in both directions, a byte cipher keyed by a 16-bit field key, and the three
 * cipher values read from an INI [Cipher] section. The MD5 and Base64 cases compare against fixed
 * expected outputs, while the long hex tests compare against what a digit-by-digit reading would
 * give at many positions. Tests that call SetFixedValues run under FixedValuesTest, which copies
 * the process-wide values when the fixture is built and puts them back in TearDown, so a changed
 * key never leaks into a later test.
 */
#include "ByteCipher.h"
#include "Encoding.h"
#include "FixedValues.h"
#include "IniFile.h"
#include "Md5.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;

namespace {

// Gives the 256 byte values 0 to 255 in order, zero and high bytes included; doubled, it becomes a
// 512-byte source whose hex text has 1024 digits.
std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// Restores the process-wide cipher values after a test changes them.
class FixedValuesTest : public testing::Test {
protected:
    void TearDown() override { SetFixedValues(saved_); }

private:
    // Initialised when the fixture is constructed, before the test body calls SetFixedValues, so
    // TearDown restores the values from before the test.
    FixedValues saved_ = CurrentFixedValues();
};

}  // namespace

// --- MD5 ---

TEST(Md5, MatchesReferenceVectors) {
    struct Case { std::string input; const char* hex; };
    const std::vector<Case> cases = {
        // RFC 1321 test suite
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths around the one- and two-block padding boundaries
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
        {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
        // Zero and high bytes are digested as they are
        {AllByteValues(), "e2c865db4162bed963bfaa9ef6ac18f0"},
    };
    for (const Case& c : cases) {
        // Traced by length rather than by input, since several inputs are long runs of 'a'.
        SCOPED_TRACE("length " + std::to_string(c.input.size()));
        EXPECT_EQ(Md5Hex(c.input), c.hex);
    }
}

TEST(Md5, DigestBytesAndHexAgree) {
    const Md5Digest digest = Md5OfString("abc");
    // The first and last bytes must equal the first and last hex pairs of the "abc" digest, 90 and
    // 72, so the byte order of Md5Digest matches the text.
    EXPECT_EQ(digest[0], 0x90);
    EXPECT_EQ(digest[15], 0x72);
    EXPECT_EQ(Md5DigestToHex(digest), Md5Hex("abc"));
}

TEST(Md5, TakeOddCharsKeepsPositionsOneThreeFive) {
    // Only the first character of each complete pair is kept, so an unpaired last character is
    // dropped: "abcde" pairs as ab, cd and a lone e, giving "ac".
    EXPECT_EQ(TakeOddChars(""), "");
    EXPECT_EQ(TakeOddChars("a"), "");
    EXPECT_EQ(TakeOddChars("ab"), "a");
    EXPECT_EQ(TakeOddChars("abcde"), "ac");
    EXPECT_EQ(TakeOddChars("abcdef"), "ace");
}

TEST(Md5, ShortCodeIsEveryFourthHexDigitUpperCased) {
    // The first digit of each group of four is taken: d41d 8cd9 8f00 b204 e980 0998 ecf8 427e
    // gives d, 8, 8, b, e, 0, e, 4, upper-cased to D88BE0E4.
    EXPECT_EQ(ShortMd5Code("abc"), "9534D327");
    EXPECT_EQ(ShortMd5Code(""), "D88BE0E4");  // from d41d8cd98f00b204e9800998ecf8427e
}

// --- Hex ---

TEST(Hex, EncodesUpperCaseHighNibbleFirst) {
    EXPECT_EQ(StrToHex(""), "");
    EXPECT_EQ(StrToHex("abc"), "616263");
    // The s literal keeps the leading zero byte, which a plain C string would end at.
    EXPECT_EQ(StrToHex("\x00\xff\x7f\x80"s), "00FF7F80");
    EXPECT_EQ(HexEncode("abc"), "616263");
}

TEST(Hex, DecodesUntilTheFirstPairThatIsNotHex) {
    struct Case { std::string hex; std::string bytes; };
    // A pair is decoded only when both of its characters are hex digits, and the first pair that
    // fails ends the output; "61 162" decodes 61, then fails on " 1" and gives "a".
    const std::vector<Case> cases = {
        {"", ""},
        {"616263", "abc"},
        {"6162636", "abc"},        // odd last digit ignored
        {"610062", "a\0b"s},       // zero byte kept
        {"4a4B", "JK"},            // either letter case
        {"61 162", "a"},           // blank in the second pair
        {"6", ""},
        {"6G61", ""},              // first pair does not convert
        {"61:062", "a"},           // between "0" and "f" but not a digit
        {"61@A62", "a"},
        {"61`a62", "a"},
        {"61g162", "a"},
        {"61\xff" "062"s, "a"},
        {"61\0" "062"s, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(HexToStr(c.hex), c.bytes);
        EXPECT_EQ(HexDecode(c.hex), c.bytes);
    }
}

// Long texts are checked in blocks: every byte value, at the edges of a
// block and inside one, must end the bytes exactly where a digit-by-digit
// reading ends them.
TEST(Hex, EveryByteThatIsNoDigitEndsLongTextsWhereItStands) {
    const std::string digits = "0123456789abcdefABCDEF";
    const std::string bytes = AllByteValues() + AllByteValues();
    const std::string hex = StrToHex(bytes);
    for (int value = 0; value < 256; ++value) {
        const char c = static_cast<char>(value);
        const bool isDigit = digits.find(c) != std::string::npos;
        // These positions cover the start, both sides of digit 64 and digit 128, a place in the
        // middle, and the last pair of the 1024 digits.
        for (std::size_t at : {0, 1, 62, 63, 64, 65, 127, 128, 301, 1022}) {
            SCOPED_TRACE(testing::Message() << value << " at " << at);
            std::string text = hex;
            text[at] = c;
            // A digit leaves all 512 bytes; any other byte ends the output at its own pair, so at
            // 301 the pair made of digits 300 and 301 breaks and 150 bytes remain.
            const std::size_t expected = isDigit ? bytes.size() : at / 2;
            EXPECT_EQ(HexByteCount(text), expected);
            const std::string decoded = HexToStr(text);
            ASSERT_EQ(decoded.size(), expected);
            // Only the bytes before the broken pair are compared, since a replaced digit that is
            // still a digit changes its own byte.
            EXPECT_EQ(decoded.substr(0, at / 2), bytes.substr(0, at / 2));
        }
    }
    char part[3];
    // The offset counts pairs: the 00 pair is skipped and the next three pairs are written, in
    // mixed letter case, into exactly three bytes with no closing zero.
    HexToBytes("00aB7fFF80", 1, 3, part);
    EXPECT_EQ(std::string(part, 3), "\xAB\x7F\xFF");
}

TEST(Hex, RoundTripsEveryByteValue) {
    const std::string bytes = AllByteValues();
    EXPECT_EQ(HexToStr(StrToHex(bytes)), bytes);
}

// --- Base64 ---

TEST(Base64, EncodesRfc4648Vectors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf"s, "+/+/"},  // the last two alphabet characters
    };
    // Each case is checked in both directions, so the decoder must also accept exactly what the
    // encoder makes.
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Base64Encode(bytes), text);
        EXPECT_EQ(Base64Decode(text), bytes);
    }
}

TEST(Base64, DecodesWithOrWithoutPaddingAndSkipsForeignCharacters) {
    // The decoder skips every character outside the standard alphabet and every '=' wherever it
    // stands; leftover characters form a byte only when they hold at least eight bits, so "YQ" (12
    // bits) gives one byte and a lone "Y" (6 bits) gives none.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"YWI=", "ab"},
        {"YWI", "ab"},
        {"YQ==", "a"},
        {"YQ", "a"},
        {"Y", ""},                     // one character gives no byte
        {"Zm9vY", "foo"},              // nor one after the last group of four
        {"YQ===", "a"},                // a third "=" is skipped too
        {"Y=Q=", "a"},                 // so is an inner one
        {"Zm9v\r\nYmFy", "foobar"},    // MIME line breaks
        {" Zm9v YmFy ", "foobar"},
        {"Zm9v\0YmFy"s, "foobar"},
        {"Zm9v\x80\xffYmFy"s, "foobar"},
        {"!!!-_", ""},                 // URL-safe alphabet is not this one
        {"====", ""},
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Base64Decode(text), bytes);
    }
}

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
    const std::string all = AllByteValues();
    for (std::size_t length = 0; length <= all.size(); ++length) {
        // The last length bytes are taken, so even short inputs hold high values.
        const std::string bytes = all.substr(all.size() - length);
        const std::string text = Base64Encode(bytes);
        // Output is always padded to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8
        // characters.
        ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
        ASSERT_EQ(Base64Decode(text), bytes) << "length " << length;
    }
}

// --- Byte cipher ---

TEST_F(FixedValuesTest, CipherMatchesKnownOutputs) {
    struct Case { std::string plain; FixedValues values; std::string cipherHex; };
    const std::vector<Case> cases = {
        {"Hello, farm!", {27541, 40503, 13849}, "238F3132358D7B6AFC661BA4"},
        {"\x00\xff\x00\xff" "abc"s, {0x1234, 7, 3}, "128082674F2591"},
        {"p", {0, 1, 0}, "70"},  // a zero key's high byte leaves the first byte alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipherHex);
        // The key is passed to CryptString directly, but the other two values reach the cipher
        // only through SetFixedValues, so they are set before each case.
        SetFixedValues(c.values);
        const std::string enciphered = CryptString(c.plain, c.values.FieldKey, CipherMode::Encipher);
        EXPECT_EQ(StrToHex(enciphered), c.cipherHex);
        EXPECT_EQ(CryptString(enciphered, c.values.FieldKey, CipherMode::Decipher), c.plain);
    }
}

TEST(ByteCipher, EmptyInBothModes) {
    EXPECT_EQ(CryptString("", 1234, CipherMode::Encipher), "");
    EXPECT_EQ(CryptString("", 1234, CipherMode::Decipher), "");
}

TEST(ByteCipher, DecipherRestoresAnyStringUnderAnyKey) {
    const std::vector<std::string> sources = {"x", "C:\\Program Files\\shell.exe", "\0\0\0"s, AllByteValues()};
    // Zero and 0xFFFF are the ends of the 16-bit key range; for each key, output is as long as
    // input and deciphers back.
    for (std::uint16_t key : {std::uint16_t(0), std::uint16_t(1), BuiltInFieldKey, std::uint16_t(0xFFFF)}) {
        for (const std::string& source : sources) {
            const std::string enciphered = CryptString(source, key, CipherMode::Encipher);
            ASSERT_EQ(enciphered.size(), source.size());
            EXPECT_EQ(CryptString(enciphered, key, CipherMode::Decipher), source) << "key " << key;
        }
    }
}

TEST(ByteCipher, CommonBeginningEnciphersToCommonBeginning) {
    const std::string a = CryptString("password1", BuiltInFieldKey, CipherMode::Encipher);
    const std::string b = CryptString("password2", BuiltInFieldKey, CipherMode::Encipher);
    // The first eight bytes of the two texts match and so must their enciphered forms, while the
    // differing ninth byte and a key one higher must each change the output.
    EXPECT_EQ(a.substr(0, 8), b.substr(0, 8));
    EXPECT_NE(a[8], b[8]);
    EXPECT_NE(a, CryptString("password1", BuiltInFieldKey + 1, CipherMode::Encipher));
}

TEST_F(FixedValuesTest, DescrambleFieldUndoesTheFarmsEncoding) {
    auto farmEncode = [](std::string_view value) {
        // The farm's encoding runs cipher, then Base64, then hex; DescrambleField has to undo the
        // three in the reverse order.
        return StrToHex(Base64Encode(CryptString(value, CurrentFixedValues().FieldKey, CipherMode::Encipher)));
    };
    // A default-constructed FixedValues holds the built-in values, so this expected text belongs
    // to the built-in key.
    SetFixedValues(FixedValues{});
    EXPECT_EQ(farmEncode("Administrator"), "4B6C7048676874772F796736326347316F673D3D");
    EXPECT_EQ(DescrambleField("4B6C7048676874772F796736326347316F673D3D"), "Administrator");

    SetFixedValues({0x0101, 3, 5});  // another field key and constants from the INI file
    EXPECT_EQ(DescrambleField(farmEncode("p\xe4ss\0word"s)), "p\xe4ss\0word"s);
    EXPECT_EQ(DescrambleField(""), "");
    // Hex decoding stops at the first pair "no", leaving nothing to unscramble, so the result is
    // empty.
    EXPECT_EQ(DescrambleField("not hex at all"), "");
}

// --- Fixed values from "KelClient.ini" ---

TEST(FixedValues, IniOverridesEachValueAndFallsBackOnBadOnes) {
    const FixedValues builtIn;
    EXPECT_EQ(builtIn.FieldKey, BuiltInFieldKey);
    EXPECT_EQ(builtIn.Multiplier, BuiltInCipherMultiplier);
    EXPECT_EQ(builtIn.Addend, BuiltInCipherAddend);

    // Each key is set alone, and the other two must keep their built-in values; a value falls back
    // unless it is a plain decimal in 0 to 65535, with blanks around it allowed.
    struct Case { const char* value; int expected; };  // -1: the built-in value
    const std::vector<Case> cases = {
        {"0", 0},        {"65535", 65535}, {"12345", 12345}, {" 77 ", 77},
        {"65536", -1},   {"-1", -1},       {"abc", -1},      {"12abc", -1},
        {"", -1},        {"0x10", -1},     {"99999999999", -1}, {"4294967297", -1},
    };
    for (const char* key : {"FieldKey", "Multiplier", "Addend"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(key) + "=" + c.value);
            const FixedValues values =
                FixedValuesFromIni(IniFile::FromText("[Cipher]\r\n" + std::string(key) + "=" + c.value + "\r\n"));
            const std::string_view k = key;
            const int fieldKey = k == "FieldKey" && c.expected >= 0 ? c.expected : BuiltInFieldKey;
            const int multiplier = k == "Multiplier" && c.expected >= 0 ? c.expected : BuiltInCipherMultiplier;
            const int addend = k == "Addend" && c.expected >= 0 ? c.expected : BuiltInCipherAddend;
            EXPECT_EQ(values.FieldKey, fieldKey);
            EXPECT_EQ(values.Multiplier, multiplier);
            EXPECT_EQ(values.Addend, addend);
        }
    }
}

TEST(FixedValues, AllThreeFromOneSectionOthersIgnored) {
    const FixedValues values = FixedValuesFromIni(IniFile::FromText(
        "[Local Property]\r\nFieldKey=1\r\n[cipher]\r\nfieldkey=100\r\nMultiplier=200\r\nAddend=300\r\n"));
    EXPECT_EQ(values.FieldKey, 100);
    EXPECT_EQ(values.Multiplier, 200);
    EXPECT_EQ(values.Addend, 300);

    const FixedValues none = FixedValuesFromIni(IniFile::FromText("[Local Property]\r\nFieldKey=1\r\n"));
    EXPECT_EQ(none.FieldKey, BuiltInFieldKey);
}
