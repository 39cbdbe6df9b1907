/*
 * Tests the IPC records' byte layout and readers, the session message name, and the pure functions
 * that judge a peer and its data. Records are compared byte by byte against their fixed offsets,
 * and the readers are fed buffers of exact sizes so that any read past the end shows. The judging
 * functions take plain paths, flags and verdicts, so each rule is checked case by case.
 */
#include "IPC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

template <typename Record>
std::string BytesOf(const Record& record) {
    // The copy includes every byte of the object, padding too, so the checks see the record
    // exactly as it would be sent.
    return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

// Builds the little-endian bytes of a 32-bit value, for example 8 becomes 08 00 00 00, to compare
// against a record's trailing length field.
std::string LittleEndian32(std::uint32_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
            static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
}

}  // namespace

TEST(IpcRecords, AgentLaunchRequestLayout) {
    const std::string bytes = BytesOf(MakeAgentLaunchRequest("APP00017"));
    ASSERT_EQ(bytes.size(), 260u);
    // The layout traced: byte 0 holds the id length 8, bytes 1 to 255 hold the id and its zero
    // padding of 255 - 8 = 247 bytes, and bytes 256 to 259 hold the length again as 32 bits, 260
    // in all.
    EXPECT_EQ(bytes[0], 8);
    EXPECT_EQ(bytes.substr(1, 8), "APP00017");
    EXPECT_EQ(bytes.substr(9, 247), std::string(247, '\0'));
    EXPECT_EQ(bytes.substr(256), LittleEndian32(8));
}

TEST(IpcRecords, LaunchRequestLayoutWithAndWithoutPath) {
    std::string bytes = BytesOf(MakeLaunchRequest("APP9", "\\\\tsclient\\C\\doc.txt"));
    // Two 256-byte string fields (a length byte and 255 characters each) plus the 4-byte length
    // make 516 bytes.
    ASSERT_EQ(bytes.size(), 516u);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes.substr(1, 4), "APP9");
    // The path as written in C++ is 2 backslashes, "tsclient", a backslash, "C", a backslash and
    // "doc.txt": 2 + 8 + 1 + 1 + 1 + 7 = 20 characters.
    EXPECT_EQ(bytes[256], 20);
    EXPECT_EQ(bytes.substr(257, 20), "\\\\tsclient\\C\\doc.txt");
    EXPECT_EQ(bytes.substr(512), LittleEndian32(4));

    bytes = BytesOf(MakeLaunchRequest("APP9", ""));
    EXPECT_EQ(bytes.substr(256, 256), std::string(256, '\0'));
}

TEST(IpcRecords, OverlongIdIsCutAndItsLengthFollows) {
    // 300 characters are cut to 255, the most one length byte can hold, and the trailing length
    // field follows the cut id.
    const TLaunchRequest request = MakeLaunchRequest(std::string(300, 'a'), std::string(300, 'p'));
    EXPECT_EQ(request.App_ID.view(), std::string(255, 'a'));
    EXPECT_EQ(request.Path.view(), std::string(255, 'p'));
    EXPECT_EQ(BytesOf(request).substr(512), LittleEndian32(255));
}

TEST(IpcRecords, ReadersTakeOnlyTheExactSize) {
    const TLaunchRequest sent = MakeLaunchRequest("APP1", "x.doc");
    // Delivered buffers of their exact size, so the sanitizer sees any overread.
    for (std::size_t size : {0u, 1u, 260u, 515u, 517u}) {
        std::vector<char> delivered(size, '\x7F');
        if (size > 0) std::memcpy(delivered.data(), &sent, std::min(size, sizeof(sent)));
        // Prefilled so a reader that wrote into the record before failing would be caught.
        TLaunchRequest received = MakeLaunchRequest("untouched", "");
        EXPECT_FALSE(ReadLaunchRequest(delivered.data(), delivered.size(), received)) << size;
        EXPECT_EQ(received.App_ID, "untouched") << size;
    }
    TLaunchRequest received;
    // A null buffer is rejected even with the right size.
    EXPECT_FALSE(ReadLaunchRequest(nullptr, 516, received));
    std::vector<char> delivered(516);
    std::memcpy(delivered.data(), &sent, 516);
    ASSERT_TRUE(ReadLaunchRequest(delivered.data(), delivered.size(), received));
    EXPECT_EQ(received.App_ID, "APP1");
    EXPECT_EQ(received.Path, "x.doc");

    TAgentLaunchRequest offer;
    // 259 is one byte short of the agent record's 260.
    std::vector<char> short259(259);
    EXPECT_FALSE(ReadAgentLaunchRequest(short259.data(), short259.size(), offer));
    const TAgentLaunchRequest sentOffer = MakeAgentLaunchRequest("APP2");
    std::vector<char> exact(260);
    std::memcpy(exact.data(), &sentOffer, 260);
    ASSERT_TRUE(ReadAgentLaunchRequest(exact.data(), exact.size(), offer));
    EXPECT_EQ(offer.App_ID, "APP2");
    EXPECT_EQ(offer.AppIdLength, 4);
}

TEST(IpcRecords, AnyDeliveredBytesGiveStringsInsideTheRecord) {
    std::vector<char> garbage(516, '\xFF');
    TLaunchRequest received;
    // Every length byte reads 255, and the strings still come out at 255 characters, within their
    // fields.
    ASSERT_TRUE(ReadLaunchRequest(garbage.data(), garbage.size(), received));
    EXPECT_EQ(received.App_ID.size(), 255u);
    EXPECT_EQ(received.Path.size(), 255u);
}

TEST(IpcSessionName, FixedLengthDigestThatHidesTheText) {
    // The same key must give the same name, and the name must not show the key's hex fields.
    const std::string key = "10.0.0.5|3389|DOM|75736572|70617373776F7264";
    const std::string name = IpcSessionMessageName(key);
    EXPECT_EQ(name, IpcSessionMessageName(key));
    EXPECT_EQ(name.find("70617373776F7264"), std::string::npos);
    EXPECT_NE(name, IpcSessionMessageName(key + "x"));
    // An empty key and a single space must still give different names.
    EXPECT_NE(IpcSessionMessageName(""), IpcSessionMessageName(" "));
    // Names beyond the platform's 255-character limit stay usable and apart.
    const std::string longKey(1000, 'k');
    // A 1000-character key gives a name of the same length as a short key's, below the
    // 255-character limit, and one more character still changes it.
    EXPECT_EQ(IpcSessionMessageName(longKey).size(), name.size());
    EXPECT_LT(name.size(), 255u);
    EXPECT_NE(IpcSessionMessageName(longKey), IpcSessionMessageName(longKey + "k"));
}

TEST(IpcServerAcceptance, JudgesThePeerByItsProgramAndFolder) {
    const std::string own = "C:\\Program Files\\Kel\\KelClient.exe";
    struct Case {
        const char* peerExe;
        IpcPeerVerdict verdict;
    } cases[] = {
        {"C:\\Program Files\\Kel\\KelClient.exe", IpcPeerVerdict::Accept},
        {"c:\\PROGRAM FILES\\kel\\kelclient.EXE", IpcPeerVerdict::Accept},
        {"C:\\Program Files\\Kel\\KelAgent.exe", IpcPeerVerdict::OtherProgram},
        {"C:\\Program Files\\Kel\\KelClient.exe.bak", IpcPeerVerdict::OtherProgram},
        {"C:\\Program Files\\Kel\\", IpcPeerVerdict::OtherProgram},
        {"C:\\Temp\\KelClient.exe", IpcPeerVerdict::OtherFolder},
        {"C:\\Program Files\\Kel\\sub\\KelClient.exe", IpcPeerVerdict::OtherFolder},
        {"C:\\Program Files\\Kelx\\KelClient.exe", IpcPeerVerdict::OtherFolder},
        {"", IpcPeerVerdict::OtherFolder},
        {"KelClient.exe", IpcPeerVerdict::OtherFolder},
    };
    // Matching ignores case; the peer must sit in exactly the own program's folder (a subfolder or
    // the Kelx prefix fails) and be named exactly IpcPeerProgram (the .bak suffix fails).
    for (const Case& c : cases)
        EXPECT_EQ(JudgePeerProgram(false, c.peerExe, own, IpcPeerProgram), c.verdict) << c.peerExe;
    // A program that cannot tell its own folder trusts nobody else, and an
    // empty peer name trusts nobody; its own process it always trusts.
    EXPECT_EQ(JudgePeerProgram(false, "KelClient.exe", "KelClient.exe", IpcPeerProgram), IpcPeerVerdict::OtherFolder);
    EXPECT_EQ(JudgePeerProgram(false, own, own, ""), IpcPeerVerdict::OtherProgram);
    EXPECT_EQ(JudgePeerProgram(true, "", "", IpcPeerProgram), IpcPeerVerdict::Accept);
}

// Handles from the shared block or from a session's record: a window is ours
// by its class and by the program and folder of its process.
TEST(IpcPeerWindow, OnlyThePeerProgramsWindowOfItsClassBesideUs) {
    const char* own = "C:\\Program Files\\Kel\\KelAgent.exe";
    const struct {
        const char* windowClass;
        const char* program;
        bool accepted;
    } cases[] = {
        {"KelWnd", "C:\\Program Files\\Kel\\KelClient.exe", true},
        {"KelWnd", "c:\\program files\\kel\\KELCLIENT.EXE", true},
        {"KELWND", "C:\\Program Files\\Kel\\KelClient.exe", true},  // the system ignores a class's case
        {"Edit", "C:\\Program Files\\Kel\\KelClient.exe", false},
        {"KelWndX", "C:\\Program Files\\Kel\\KelClient.exe", false},
        {"KelWnd", "C:\\Program Files\\Kel\\KelAgent.exe", false},
        {"KelWnd", "C:\\Other\\KelClient.exe", false},
        {"KelWnd", "C:\\Program Files\\Kel\\Sub\\KelClient.exe", false},
        {"KelWnd", "", false},
    };
    // The class matches when equal apart from case, and the program must be the given name in the
    // folder of own.
    for (const auto& c : cases)
        EXPECT_EQ(IsOurProgramWindowOf(c.windowClass, "KelWnd", c.program, own, "KelClient.exe"), c.accepted)
            << c.windowClass << " " << c.program;
    // An empty own path, an empty expected class and an empty program name each reject, even when
    // everything else matches.
    EXPECT_FALSE(IsOurProgramWindowOf("KelWnd", "KelWnd", "C:\\Program Files\\Kel\\KelClient.exe", "", "KelClient.exe"));
    EXPECT_FALSE(IsOurProgramWindowOf("", "", "C:\\Program Files\\Kel\\KelClient.exe", own, "KelClient.exe"));
    EXPECT_FALSE(IsOurProgramWindowOf("KelWnd", "KelWnd", "C:\\Program Files\\Kel\\KelClient.exe", own, ""));
}

TEST(IpcServerAcceptance, SizeComesFirstThenTheSenderWindowThenItsProgram) {
    struct Case {
        std::size_t size;
        bool ownWindow, handshaken;
        IpcPeerVerdict peer;
        IpcDataVerdict verdict;
    } cases[] = {
        {516, false, true, IpcPeerVerdict::Accept, IpcDataVerdict::Accept},
        {515, false, true, IpcPeerVerdict::Accept, IpcDataVerdict::WrongSize},
        {0, false, true, IpcPeerVerdict::Accept, IpcDataVerdict::WrongSize},
        {517, true, false, IpcPeerVerdict::OtherFolder, IpcDataVerdict::WrongSize},
        {516, true, true, IpcPeerVerdict::Accept, IpcDataVerdict::OwnWindow},
        {516, false, false, IpcPeerVerdict::Accept, IpcDataVerdict::NoHandshake},
        {516, false, true, IpcPeerVerdict::OtherFolder, IpcDataVerdict::OtherFolder},
        {516, false, true, IpcPeerVerdict::OtherProgram, IpcDataVerdict::OtherProgram},
    };
    // The 517 case fails on size although its other fields would also fail, so size is judged
    // first; each later verdict rejects with all other fields passing, and the peer's verdict is
    // passed through.
    for (const Case& c : cases)
        EXPECT_EQ(JudgeClientData(c.size, 516, c.ownWindow, c.handshaken, c.peer), c.verdict)
            << c.size << " " << c.ownWindow << " " << c.handshaken << " " << static_cast<int>(c.peer);
}

// The sender's proof depends on the bytes and on the question's challenge,
// so an answer given for one question is worth nothing for the next.
TEST(IpcServerAcceptance, SenderProofTiesTheBytesToTheChallenge) {
    const TLaunchRequest a = MakeLaunchRequest("APP1", "");
    const TLaunchRequest b = MakeLaunchRequest("APP2", "");
    // Equal inputs give equal proofs, while other bytes, one byte fewer or another challenge each
    // change it; even no bytes and challenge 0 give a non-zero proof.
    EXPECT_EQ(IpcSenderProof(7, &a, sizeof a), IpcSenderProof(7, &a, sizeof a));
    EXPECT_NE(IpcSenderProof(7, &a, sizeof a), IpcSenderProof(7, &b, sizeof b));
    EXPECT_NE(IpcSenderProof(7, &a, sizeof a), IpcSenderProof(7, &a, sizeof a - 1));
    EXPECT_NE(IpcSenderProof(7, &a, sizeof a), IpcSenderProof(8, &a, sizeof a));
    EXPECT_NE(IpcSenderProof(0, nullptr, 0), 0u);
}
