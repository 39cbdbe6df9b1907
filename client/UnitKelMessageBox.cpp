/*
 * Holds the message box's logic that needs no window. It covers the header scheme read from a
 * setting and its colours, the caption, and the details text built from the connection record and
 * machine data. It also gives the detail link's caption, the icon layout, and the check that turns
 * a configured host into a help page address.
 */
#include "UnitKelMessageBox.h"

#include "Encoding.h"
#include "IniFile.h"

std::optional<HeaderScheme> HeaderSchemeFor(int colorScheme) {
    switch (colorScheme) {
        case 0: return HeaderScheme::Black;
        case 1: return HeaderScheme::Blue;
        case 2: return HeaderScheme::Silver;
        default: return std::nullopt;
    }
}

HeaderScheme ReadHeaderScheme(const IniFile& farmsIni) {
    return HeaderSchemeFor(farmsIni.ReadInteger("ClientSet", "ColorScheme", 0)).value_or(DesignHeaderScheme);
}

HeaderColors ColorsOf(HeaderScheme scheme) {
    switch (scheme) {
        case HeaderScheme::Black: return {0x00303030, 0x00FFFFFF};
        case HeaderScheme::Silver: return {0x00C8C8C8, 0x00000000};
        case HeaderScheme::Blue: break;
    }
    // Blue, and any value outside the three schemes, falls through to this pair.
    return {0x009A3300, 0x00FFFFFF};
}

std::string BoxCaption(std::string_view caption) {
    return std::string(caption.empty() ? DefaultBoxCaption : caption);
}

std::vector<std::string> MessageDetailLines(std::string_view text, const TKELFile* kel,
                                            const ClientMachineInfo& machine, std::string_view detail) {
    // For text "T" with no kel or detail, the lines are "T", an empty line, "[Client]", then the
    // Computer, IP and FP lines. With kel, the application and server sections come before
    // "[Client]" and a User line follows it.
    std::vector<std::string> lines{std::string(text)};
    if (!detail.empty()) lines.emplace_back(detail);
    lines.emplace_back();
    if (kel) {
        lines.push_back("[Application]");
        lines.push_back("AppID=" + kel->App_ID.str());
        lines.push_back("AppName=" + kel->App_name.str());
        lines.push_back("[Server]");
        lines.push_back("IP=" + kel->Server_Address.str());
    }
    lines.push_back("[Client]");
    if (kel) lines.push_back("User=" + HexDecode(kel->UserName.str()));
    lines.push_back("Computer=" + machine.computer);
    lines.push_back("IP=" + machine.ipList);
    lines.push_back("FP=" + machine.fingerprint);
    return lines;
}

std::string JoinDetailLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes only between lines, so one line has no CR LF and no lines give empty
        // text.
        if (i) joined += "\r\n";
        joined += lines[i];
    }
    return joined;
}

std::string JoinIpList(const std::vector<std::string>& addresses) {
    std::string joined;
    for (const std::string& address : addresses) {
        if (!joined.empty()) joined += ',';
        joined += address;
    }
    return joined;
}

std::string DetailLinkCaption(std::string_view showDetailText, bool detailsShown) {
    return detailsShown ? "<<<" + std::string(showDetailText) : std::string(showDetailText) + ">>>";
}

BoxIconLayout IconLayoutFor(int icon) {
    constexpr int kGlyphLeft = 16, kTextLeft = 64, kTextWidth = 353, kWideText = 400;
    // Icon 1 gives the Users picture with text from 64, 353 wide. Icon -1, 3 or 7 gives no
    // picture, with text from 16, 400 wide.
    if (icon >= 0 && icon <= 2) return {static_cast<BoxIcon>(icon), kTextLeft, kTextWidth};
    return {std::nullopt, kGlyphLeft, kWideText};
}

std::string OnlineHelpUrl(std::string_view host) {
    // Only the first colon splits, so a second colon lands in the port and fails the digit check.
    // "srv-1:8080" passes, while "srv:", "srv:123456" and "a b" give empty text.
    const std::size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    const std::string_view port = colon == std::string_view::npos ? std::string_view() : host.substr(colon + 1);
    if (name.empty() || host.size() > 255) return {};
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return {};
    }
    if (colon != std::string_view::npos) {
        if (port.empty() || port.size() > 5) return {};
        for (const char c : port)
            if (c < '0' || c > '9') return {};
    }
    return "http://" + std::string(host) + "/php/tech.php";
}
