/*
 * Binds the print library to the "CSML" channel under its tag, through a process-wide slot and a
 * send procedure. Before anything is forwarded, the send procedure passes the library's text
 * through the ANSI code page, and the constructor makes the library's folder under TEMP before
 * Bind. Making the folder first means it already exists once entry 1 runs. A conversion that
 * throws drops that one message rather than letting an exception reach the library.
 */
#include "UnitMsgPrint.h"

#include <string>

namespace {

TBridgeSlot gPrintSlot;

void WINAPI PrintSendProc(BSTR channel, BSTR text) {
    std::string wide;
    try {
        // The conversion allocates and so may throw; catching here keeps any exception out of the
        // library's call.
        wide = ThroughAnsiCodePage(text);
    } catch (...) {
        return;  // never into the library
    }
    ForwardToBridge(gPrintSlot, channel, std::move(wide));
}

// The library writes its files there; a folder that cannot be made is the
// library's to report.
void MakeVPrintFolder() {
    char temp[MAX_PATH * 2] = {};
    const DWORD n = GetEnvironmentVariableA("TEMP", temp, sizeof temp);
    // GetEnvironmentVariableA returns 0 when TEMP is unset, and a value at least the buffer size
    // when it does not fit, so only 0 < n < size is a complete value.
    const std::string folder = n > 0 && n < sizeof temp ? VPrintFolderOf(std::string_view(temp, n)) : std::string();
    if (!folder.empty() && GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryA(folder.c_str(), nullptr);
}

}  // namespace

std::string ThroughAnsiCodePage(BSTR text) {
    const int length = text ? static_cast<int>(SysStringLen(text)) : 0;
    if (length == 0) return {};
    // The first call only measures the converted length; the second one fills the string.
    const int ansiLength = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(ansiLength), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), ansiLength, nullptr, nullptr);
    // The round trip turns characters the code page lacks into its replacement character.
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, ansi.data(), ansiLength, nullptr, 0);
    std::wstring back(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), ansiLength, back.data(), wideLength);
    // Returns bytes, two per wchar_t on Windows, as the control's wide data expects.
    return std::string(reinterpret_cast<const char*>(back.data()), back.size() * sizeof(wchar_t));
}

TMsgVPrint::TMsgVPrint(TMsgBase::Host& host, HWND application)
    : TMsgBridge(host, std::string(kChannelCsml), std::string(kTagPrint),
                 {kPrintLibraryFile, "TMsgVPrint", &gPrintSlot, &PrintSendProc}) {
    // Runs before Bind, so the folder exists once the library starts.
    MakeVPrintFolder();
    Bind(application);
}
