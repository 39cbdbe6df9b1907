// KelClient's own message box: the message, and on request the details that
// a support call needs (application, server, client machine).
#pragma once

#include "ClientDefine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniFile;

// The header colours of KelClient's borderless windows.
enum class HeaderScheme { Black, Blue, Silver };
inline constexpr HeaderScheme DesignHeaderScheme = HeaderScheme::Blue;

// "ColorScheme" of [ClientSet] in "Farms.ini": 0, 1 and 2 choose a scheme;
// nothing (a missing file, any other value) keeps the design's.
std::optional<HeaderScheme> HeaderSchemeFor(int colorScheme);
HeaderScheme ReadHeaderScheme(const IniFile& farmsIni);

struct HeaderColors {
    std::uint32_t background;  // 0x00BBGGRR, as GDI takes it
    std::uint32_t text;
};
HeaderColors ColorsOf(HeaderScheme scheme);

// What the box reads anew about this machine for every box.
struct ClientMachineInfo {
    std::string computer;
    std::string ipList;
    std::string fingerprint;
};

inline constexpr std::string_view DefaultBoxCaption = "Kel Client";
std::string BoxCaption(std::string_view caption);

// The details memo, one entry per line; kel is null when the box has no
// connection record. A detail (such as a peer's answer) follows the text.
std::vector<std::string> MessageDetailLines(std::string_view text, const TKELFile* kel,
                                            const ClientMachineInfo& machine, std::string_view detail = {});
// The lines as the memo shows them (CR LF between lines).
std::string JoinDetailLines(const std::vector<std::string>& lines);

// The resolver's IPv4 addresses of the local host, in its order.
std::string JoinIpList(const std::vector<std::string>& addresses);

// The details link: ">>>" invites to open, "<<<" to close.
std::string DetailLinkCaption(std::string_view showDetailText, bool detailsShown);

// Icons 0-2 pick a picture (0 warning, 1 users, 2 error); 3 shows none and
// lets the text take the glyph's place. Other numbers count as 3.
enum class BoxIcon { Warning = 0, Users = 1, Error = 2, None = 3 };
struct BoxIconLayout {
    std::optional<BoxIcon> picture;
    int textLeft;
    int textWidth;
};
BoxIconLayout IconLayoutFor(int icon);

// The online help page on the configured host; empty (no page) when the host
// is missing or is more than a host name with an optional port, so that a
// setting cannot turn the shell call into something else.
std::string OnlineHelpUrl(std::string_view host);

#ifdef _WIN32
// The computer's NetBIOS name (at most 15 characters); empty when unknown.
std::string GetLocalComputerName();
// The local host's IPv4 addresses joined by ","; empty when the host name
// does not resolve.
std::string GetLocalIpList();

// Shows the box modally with no owner and returns IDOK (OK) or IDCANCEL
// (the close button). kel may be null; detail goes into the details below the text.
int ShowClientMessage(std::string_view text, std::string_view caption, const TKELFile* kel, int icon,
                      std::string_view detail = {});

// Child ids, for whoever needs to find the box's parts (tests, automation).
enum KelMessageBoxId {
    KelMsgTextId = 101,
    KelMsgOkId = 1,  // IDOK, so that Enter presses it
    KelMsgCloseId = 102,
    KelMsgGlyphId = 103,
    KelMsgDetailLinkId = 104,
    KelMsgHelpLinkId = 105,
    KelMsgDetailMemoId = 106,
};
#endif
