/*
 * Builds and reads the launch records and names the session message. It also makes the IPC
 * server's trust decisions from plain values, so they can be tested without windows.
 * JudgePeerProgram and SameProgramFolder compare executable paths. IsOurProgramWindowOf and
 * JudgeClientData add class, size and handshake checks on top of them. IpcSenderProof computes the
 * digest that both sides compare for the sender check.
 */
#include "IPC.h"

#include "IniFile.h"
#include "Md5.h"

#include <cstring>

TAgentLaunchRequest MakeAgentLaunchRequest(std::string_view appId) {
    TAgentLaunchRequest request;
    request.App_ID = appId;
    // Taken after the assignment, so it always matches App_ID's own stored length.
    request.AppIdLength = static_cast<std::int32_t>(request.App_ID.size());
    return request;
}

TLaunchRequest MakeLaunchRequest(std::string_view appId, std::string_view path) {
    TLaunchRequest request;
    request.App_ID = appId;
    request.Path = path;
    request.AppIdLength = static_cast<std::int32_t>(request.App_ID.size());
    return request;
}

namespace {

template <typename Record>
bool ReadRecord(const void* data, std::size_t size, Record& record) {
    // A null pointer or any size other than the exact record size is refused before copying, so a
    // short delivery is never read past its end.
    if (!data || size != sizeof(Record)) return false;
    // Every byte pattern is a valid record: a length byte can never point
    // past its own 255 bytes of text.
    std::memcpy(&record, data, sizeof(Record));
    return true;
}

}  // namespace

bool ReadAgentLaunchRequest(const void* data, std::size_t size, TAgentLaunchRequest& request) {
    return ReadRecord(data, size, request);
}

bool ReadLaunchRequest(const void* data, std::size_t size, TLaunchRequest& request) {
    return ReadRecord(data, size, request);
}

std::string IpcSessionMessageName(std::string_view sessionName) {
    // The same session text always gives the same name, so server and client register the same
    // message.
    return "KelIPCSession." + Md5Hex(sessionName);
}

namespace {

std::string_view FolderPart(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    // A path with no separator has no folder part and yields empty, which SameProgramFolder then
    // refuses.
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

bool SameProgramFolder(std::string_view exeA, std::string_view exeB) {
    const std::string_view a = FolderPart(exeA);
    const std::string_view b = FolderPart(exeB);
    // Testing only a for emptiness is enough, since a non-empty a cannot match an empty b.
    return !a.empty() && SameText(a, b);
}

IpcPeerVerdict JudgePeerProgram(bool sameProcess, std::string_view peerExe, std::string_view ownExe,
                                std::string_view peerProgram) {
    if (sameProcess) return IpcPeerVerdict::Accept;
    if (!SameProgramFolder(peerExe, ownExe)) return IpcPeerVerdict::OtherFolder;
    // With no separator, npos + 1 wraps to 0 and the whole path is taken, but such a path has
    // already failed the folder test.
    const std::string_view name = peerExe.substr(peerExe.find_last_of("\\/") + 1);
    // An empty expected program name refuses every peer instead of matching an empty file name.
    if (peerProgram.empty() || !SameText(name, peerProgram)) return IpcPeerVerdict::OtherProgram;
    return IpcPeerVerdict::Accept;
}

bool IsOurProgramWindowOf(std::string_view windowClass, std::string_view expectedClass, std::string_view windowExe,
                          std::string_view ownExe, std::string_view programFile) {
    if (expectedClass.empty() || !SameText(windowClass, expectedClass)) return false;
    // Never our own process: a forged record could name one of our own windows.
    return JudgePeerProgram(false, windowExe, ownExe, programFile) == IpcPeerVerdict::Accept;
}

IpcDataVerdict JudgeClientData(std::size_t deliveredSize, std::size_t agreedSize, bool ownWindow, bool handshaken,
                               IpcPeerVerdict peer) {
    // The order decides which reason is reported: size, then own window, then handshake, then the
    // peer judgement. A wrong-size record from an unknown window, for example, reports WrongSize.
    if (deliveredSize != agreedSize) return IpcDataVerdict::WrongSize;
    if (ownWindow) return IpcDataVerdict::OwnWindow;
    if (!handshaken) return IpcDataVerdict::NoHandshake;
    switch (peer) {
    case IpcPeerVerdict::Accept: return IpcDataVerdict::Accept;
    case IpcPeerVerdict::OtherFolder: return IpcDataVerdict::OtherFolder;
    case IpcPeerVerdict::OtherProgram: return IpcDataVerdict::OtherProgram;
    }
    // Reached only by a value outside the enumerators, which is refused.
    return IpcDataVerdict::OtherProgram;
}

const char* IpcDataVerdictText(IpcDataVerdict verdict) {
    switch (verdict) {
    case IpcDataVerdict::Accept: return "accepted";
    case IpcDataVerdict::WrongSize: return "not the agreed record size";
    case IpcDataVerdict::OwnWindow: return "names the server's own window";
    case IpcDataVerdict::NoHandshake: return "sender never connected";
    case IpcDataVerdict::OtherFolder: return "sender runs from another folder";
    case IpcDataVerdict::OtherProgram: return "sender is not the peer program";
    case IpcDataVerdict::NotSender: return "the named window did not send it";
    }
    return "refused";
}

std::uint32_t IpcSenderProof(std::uint32_t challenge, const void* data, std::size_t size) {
    // The keyed text is the challenge's four bytes, lowest first, followed by the data; both sides
    // must lay it out the same way.
    std::string keyed(4 + size, '\0');
    for (int i = 0; i < 4; ++i) keyed[static_cast<std::size_t>(i)] = static_cast<char>(challenge >> (8 * i));
    if (size > 0) std::memcpy(keyed.data() + 4, data, size);
    const Md5Digest digest = Md5OfString(keyed);
    std::uint32_t proof = 0;
    // The proof is the digest's first four bytes read lowest first.
    for (int i = 0; i < 4; ++i) proof |= static_cast<std::uint32_t>(digest[static_cast<std::size_t>(i)]) << (8 * i);
    // A digest that starts with four zero bytes is mapped to 1, so an answer of 0 can only come
    // from a window that did not recognise the question.
    return proof == 0 ? 1 : proof;
}
