#include "KelFile.h"

#include "ByteCipher.h"
#include "Encoding.h"
#include "FixedValues.h"
#include "HardWareInfo.h"
#include "unitCommon.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

constexpr std::string_view FarmSection = "Farm";
constexpr std::string_view SessionSection = "Session";
constexpr std::string_view ApplicationSection = "Application";
constexpr std::string_view ServerSection = "Server";
constexpr std::string_view ProxySection = "ProxySet";

// [Session] is a plain list of values that both programs read alike, so the
// reader and the writer share one table of it. Exactly one member is set.
struct SessionKey {
    std::string_view key;
    std::int32_t TKELFile::*number = nullptr;
    bool TKELFile::*flag = nullptr;
    ShortString<50> TKELFile::*text = nullptr;
};

constexpr SessionKey SessionKeys[] = {
    {"Shortcut", &TKELFile::Shortcut},
    {"Hide_title", &TKELFile::Hide_title},
    {"Delete_After_Read", nullptr, &TKELFile::Delete_After_Read},
    {"Enable_SSL", &TKELFile::Enable_SSL},
    {"Encrypt_level", &TKELFile::Encrypt_level},
    {"Redirect_audio", &TKELFile::Redirect_audio},
    {"Redirect_drive", &TKELFile::Redirect_drive},
    {"Redirect_printer", &TKELFile::Redirect_printer},
    {"Redirect_port", &TKELFile::Redirect_port},
    {"Redirect_usb", &TKELFile::Redirect_usb},
    {"Redirect_clip", &TKELFile::Redirect_clip},
    {"Wait_printer_create", &TKELFile::Wait_printer_create},
    {"Height", &TKELFile::Height},
    {"Width", &TKELFile::Width},
    {"Color", &TKELFile::Color},
    {"Screen_FULL", &TKELFile::Screen_FULL},
    {"App_protocol", nullptr, nullptr, &TKELFile::App_protocol},
    {"Network_Protocol", nullptr, nullptr, &TKELFile::Network_Protocol},
    {"Proportion", &TKELFile::Proportion},
    {"ShareSession", nullptr, &TKELFile::ShareSession},
};

// One line of the connection file, in the order the file holds them.
struct KelLine {
    std::string_view section;
    std::string_view key;
    std::string value;
    bool secret = false;  // left out of files that nobody reads
};

// A text cut to its field's capacity can end in blanks or control bytes,
// which no value of the file keeps once loaded: they go with the cut, so
// that the record holds what the file it is written to reads back.
template <std::size_t N>
ShortString<N> FieldText(std::string_view text) {
    text = text.substr(0, std::min(text.size(), N));
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return ShortString<N>(text);
}

template <std::size_t N>
void Put(ShortString<N>& field, std::string_view text) {
    field = FieldText<N>(text);
}

std::string Decimal(std::int32_t value) {
    return std::to_string(value);
}

std::string Flag(bool value) {
    return value ? "1" : "0";
}

// A farm-encoded text goes out uncut as long as the field still holds its cut;
// a field set some other way goes out as it stands.
template <std::size_t N>
std::string PassedOn(const ShortString<N>& field, const std::string& encoded) {
    return FieldText<N>(encoded) == field ? encoded : field.str();
}

std::vector<KelLine> KelFileLines(const TKELFile& kel) {
    std::vector<KelLine> lines = {
        {FarmSection, "FarmName", kel.FarmName.str()},
        {FarmSection, "Farmprotocol", kel.FarmProtocol.str()},
        {FarmSection, "FarmHost", kel.FarmHost.str()},
        {FarmSection, "FarmPort", Decimal(kel.FarmPort)},
        {FarmSection, "UserName", kel.UserName.str()},
        {FarmSection, "PassWord", kel.PassWord.str(), true},
        {FarmSection, "Auth_Type", Decimal(kel.AuthType)},
        {FarmSection, "Auth_Flag", kel.AuthFlag.str()},
        {FarmSection, "SessionType", Decimal(kel.SessionType)},
        {FarmSection, "DefaultAppID", kel.DefaultAppID.str()},
        {FarmSection, "SessionTTL", kel.SessionTTL.str()},
        {FarmSection, "CRC", kel.CRC.str()},
        {FarmSection, "ClientDrvType", kel.ClientDrvType.str()},
        {FarmSection, "ClientLogoURL", kel.ClientLogoURL.str()},
    };
    for (const SessionKey& entry : SessionKeys) {
        std::string value = entry.number ? Decimal(kel.*entry.number)
                            : entry.flag ? Flag(kel.*entry.flag)
                                         : (kel.*entry.text).str();
        lines.push_back({SessionSection, entry.key, std::move(value)});
    }
    const KelLine rest[] = {
        {ApplicationSection, "App_ID", kel.App_ID.str()},
        {ApplicationSection, "App_name", kel.App_name.str()},
        {ApplicationSection, "App_type_mode", Decimal(kel.App_type_mode)},
        {ApplicationSection, "Description", kel.Description.str()},
        {ApplicationSection, "Maxed", Decimal(kel.Maxed)},
        {ApplicationSection, "x64", Decimal(kel.x64)},
        {ServerSection, "Server_Address", kel.Server_Address.str()},
        {ServerSection, "Server_Name", kel.Server_Name.str()},
        {ServerSection, "Login_User", PassedOn(kel.Login_User, kel.Encoded.Login_User)},
        {ServerSection, "Login_PassWord", PassedOn(kel.Login_PassWord, kel.Encoded.Login_PassWord), true},
        {ServerSection, "Login_domain", PassedOn(kel.Login_domain, kel.Encoded.Login_domain)},
        {ServerSection, "KelShellPath", PassedOn(kel.KelShellPath, kel.Encoded.KelShellPath)},
    };
    lines.insert(lines.end(), std::begin(rest), std::end(rest));
    return lines;
}

void ReadFarm(const IniFile& doc, TKELFile& kel, KelFileReader reader) {
    Put(kel.FarmName, doc.ReadString(FarmSection, "FarmName"));
    Put(kel.FarmProtocol, CutProtocolVersion(doc.ReadString(FarmSection, "Farmprotocol")));
    std::string host = doc.ReadString(FarmSection, "FarmHost");
    CutAtColon(host);
    Put(kel.FarmHost, host);
    kel.FarmPort = doc.ReadInteger(FarmSection, "FarmPort", 0);
    Put(kel.UserName, doc.ReadString(FarmSection, "UserName"));
    Put(kel.PassWord, doc.ReadString(FarmSection, "PassWord"));
    kel.AuthType = doc.ReadInteger(FarmSection, "Auth_Type", -1);
    Put(kel.AuthFlag, doc.ReadString(FarmSection, "Auth_Flag"));
    kel.SessionType = doc.ReadInteger(FarmSection, "SessionType", -1);
    if (reader == KelFileReader::Client) {
        Put(kel.SessionID, doc.ReadString(FarmSection, "SessionID", DefaultSessionID));
    }
    Put(kel.SessionTTL, doc.ReadString(FarmSection, "SessionTTL"));
    Put(kel.CRC, doc.ReadString(FarmSection, "CRC"));
    Put(kel.DefaultAppID, doc.ReadString(FarmSection, "DefaultAppID"));
    kel.ClientDrvType = GetDriveCodes();
    Put(kel.ClientLogoURL, doc.ReadString(FarmSection, "ClientLogoURL"));
}

void ReadSession(const IniFile& doc, TKELFile& kel) {
    for (const SessionKey& entry : SessionKeys) {
        if (entry.number) {
            kel.*entry.number = doc.ReadInteger(SessionSection, entry.key, 0);
        } else if (entry.flag) {
            kel.*entry.flag = doc.ReadBool(SessionSection, entry.key, false);
        } else {
            Put(kel.*entry.text, doc.ReadString(SessionSection, entry.key));
        }
    }
}

void ReadApplication(const IniFile& doc, TKELFile& kel) {
    Put(kel.App_ID, doc.ReadString(ApplicationSection, "App_ID"));
    Put(kel.App_name, doc.ReadString(ApplicationSection, "App_name"));
    kel.App_type_mode = doc.ReadInteger(ApplicationSection, "App_type_mode", -1);
    Put(kel.Description, doc.ReadString(ApplicationSection, "Description"));
    kel.Maxed = doc.ReadInteger(ApplicationSection, "Maxed", 0);
    kel.x64 = doc.ReadInteger(ApplicationSection, "x64", 0);
}

// A bare host is taken as the host on the default port: an empty host would
// leave KelClient nothing to connect to.
void SplitServerAddress(TKELFile& kel) {
    const std::string_view address = kel.Server_Address.view();
    if (address.find(':') == std::string_view::npos) {
        kel.ServerIP = address;
        kel.ServerPort = DefaultServerPort;
        return;
    }
    kel.ServerIP = HostPortPart(address, 0);
    kel.ServerPort = IniFile::ParseInteger(HostPortPart(address, 1)).value_or(DefaultServerPort);
}

// KelClient runs the shell path, so it needs it in the clear; the 64-bit
// server runs the 64-bit shell from the same folder.
std::string ClientShellPath(const std::string& encoded, std::int32_t x64) {
    std::string path = encoded.empty()
                           ? std::string(DefaultKelShellPath)
                           : CryptString(Base64Decode(encoded), CurrentFixedValues().FieldKey, CipherMode::Decipher);
    if (x64 == 1) {
        const std::size_t slash = path.rfind('\\');
        path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
               std::string(DefaultKelShell64Name);
    }
    return path;
}

void ReadServer(const IniFile& doc, TKELFile& kel, KelFileReader reader) {
    Put(kel.Server_Address, doc.ReadString(ServerSection, "Server_Address"));
    SplitServerAddress(kel);
    kel.Encoded.Login_domain = doc.ReadString(ServerSection, "Login_domain");
    kel.Encoded.Login_User = doc.ReadString(ServerSection, "Login_User");
    kel.Encoded.Login_PassWord = doc.ReadString(ServerSection, "Login_PassWord");
    kel.Encoded.KelShellPath = doc.ReadString(ServerSection, "KelShellPath");
    if (reader == KelFileReader::Agent) {
        Put(kel.Login_domain, kel.Encoded.Login_domain);
        Put(kel.Login_User, kel.Encoded.Login_User);
        Put(kel.Login_PassWord, kel.Encoded.Login_PassWord);
        Put(kel.KelShellPath, kel.Encoded.KelShellPath);
    } else {
        // Decoded before the cut: a cut of the encoded text would not decode.
        kel.Login_domain = DescrambleField(kel.Encoded.Login_domain);
        kel.Login_User = DescrambleField(kel.Encoded.Login_User);
        kel.Login_PassWord = DescrambleField(kel.Encoded.Login_PassWord);
        kel.KelShellPath = ClientShellPath(kel.Encoded.KelShellPath, kel.x64);
    }
    Put(kel.Server_Name, doc.ReadString(ServerSection, "Server_Name"));
}

}  // namespace

void WriteKelFile(IniFile& doc, const TKELFile& kel) {
    // Written key by key, the document keeps every value on its own line;
    // loaded as text, it drops the blanks around the values.
    IniFile lines;
    for (const KelLine& line : KelFileLines(kel)) lines.WriteString(line.section, line.key, line.value);
    doc.SetText(lines.Text() + "[" + std::string(ProxySection) + "]\r\n");
}

int ReadKelFile(const IniFile& doc, TKELFile& kel, KelFileReader reader) {
    try {
        ReadFarm(doc, kel, reader);
        ReadSession(doc, kel);
        ReadApplication(doc, kel);
        ReadServer(doc, kel, reader);
        // A full remote desktop has no local windows to mirror and no session to share.
        if (kel.App_type_mode == 1) {
            if (kel.Screen_FULL == ScreenSeamless) kel.Screen_FULL = ScreenWorkArea;
            kel.ShareSession = false;
        }
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

void PutDefaultFarm(IniFile& doc, const TKELFile& kel) {
    const std::string address = FarmAddressOf(kel);
    for (const KelLine& line : KelFileLines(kel)) {
        doc.WriteString(std::string(line.section) + address, line.key, line.secret ? std::string() : line.value);
    }
}

void PutDefaultFarmProxy(IniFile& doc, const TKELFile& kel, const TFarm& farm) {
    const std::string section = std::string(ProxySection) + FarmAddressOf(kel);
    const TProxySet& proxy = farm.ProxySet;
    doc.WriteInteger(section, "ProxyType", proxy.ProxyType);
    doc.WriteString(section, "ProxyServer", proxy.ProxyServer);
    doc.WriteInteger(section, "ProxyPort", proxy.ProxyPort);
    doc.WriteString(section, "ProxyUser", proxy.ProxyUser);
    doc.WriteString(section, "ProxyPwd", "");
}

bool WriteDefaultFarm(const TKELFile& kel, const std::string& path) {
    try {
        IniFile doc;
        // An unreadable file is left alone: saving over it would lose the other farms.
        if (!doc.LoadFromFile(path)) return false;
        PutDefaultFarm(doc, kel);
        return doc.SaveToFile(path);
    } catch (const std::exception&) {
        return false;
    }
}
