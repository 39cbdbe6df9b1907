/*
 * Converts KelAgent's settings (farms, style, logon, printing, local resources and the fingerprint
 * choice) between a TSettingDocument and an XML document rooted at "KELAgent", and saves imported
 * farms to the farm store. Export builds a pugixml tree through Writer, which turns each text from
 * the given code page into UTF-8 and writes every secret as an empty attribute. Import parses the
 * text, refuses a document type and a foreign root, then has Reader demand each element and
 * attribute; a missing or out-of-range one throws a runtime_error, which ImportSettings reports as
 * BadContent without touching `out`. FarmFault serves both sides, so export drops any farm that
 * import would refuse. After an import, SaveImportedFarms gives known farms their stored secrets
 * and saves each farm, and ImportedDefaultFarm picks the saved farm whose element name the
 * DefaultFarm Node gives.
 */
#include "UnitSettingXml.h"

#include "CodePage.h"
#include "UnitFarm.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* kRoot = "KELAgent";
// The AuthType value that KeepStoredSecrets treats as an iKey logon, for which no user name is
// compared.
constexpr std::int32_t kAuthIKey = 2;

// ---- UTF-8 on the document's side ----

void AppendUtf8(std::string& out, char32_t c) {
    // Writes one code point as one to four UTF-8 bytes. For example, U+00E9 gives 0xC0|3 = 0xC3,
    // then 0x80|0x29 = 0xA9. Callers pass no surrogates and nothing above U+10FFFF.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one is one code point. For example, D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner becomes
        // U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Malformed sequences become U+FFFD, which the code page then shows as "?".
std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow. A stray continuation byte, or a
        // byte of 0xF8 or above, gives -1 and is therefore malformed.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // For a multi-byte lead, i + extra must still lie inside the text. For a single byte the
        // added 1 makes the test always pass.
        bool ok = extra >= 0 && i + extra < text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (t & 0x3F);
        }
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            // Only the bad lead byte is skipped, so decoding starts again at the next byte. Each
            // stray byte of a broken sequence gives its own U+FFFD.
            ++i;
            continue;
        }
        i += extra + 1;
        // Code points above the basic plane are split into a surrogate pair. For example, 0x1F600
        // leaves 0xF600, which gives D800+0x3D = D83D and DC00+0x200 = DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

class Texts {
public:
    // A code page of 0 passes bytes through unchanged in both directions. Any other page goes
    // through UTF-16 between the stored text and the document's UTF-8.
    explicit Texts(unsigned codePage) : codePage_(codePage) {}
    std::string ToDocument(std::string_view ansi) const {
        if (codePage_ == 0) return std::string(ansi);
        return Utf16ToUtf8(CodePageToUtf16(codePage_, ansi));
    }
    std::string FromDocument(std::string_view utf8) const {
        if (codePage_ == 0) return std::string(utf8);
        return Utf16ToCodePage(codePage_, Utf8ToUtf16(utf8));
    }

private:
    unsigned codePage_;
};

std::string BoolText(bool value) { return value ? "True" : "False"; }

// An element name made of a farm's host must be a name XML accepts.
bool IsXmlNameTail(std::string_view text) {
    // The test is made on the UTF-8 form. Every byte of 0x80 or above passes, so non-ASCII letters
    // in a host are kept. Digits, '.' and '-' are allowed because the tail always follows the
    // letters of "Farm_".
    return std::all_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

// What an import refuses in a farm, or empty; the export leaves out what the
// import would refuse, so that one damaged farm cannot spoil the whole file.
std::string FarmFault(const TFarm& f) {
    // Faults are checked in order and only the first is returned. For example, a port of 70000
    // gives "has the port 70000, not one from 0 to 65535".
    auto outside = [](const char* what, int value, int low, int high) {
        return std::string("has ") + what + " " + std::to_string(value) + ", not one from " + std::to_string(low) +
               " to " + std::to_string(high);
    };
    if (CheckFarmAddress(FarmAddress(f)) != FarmAddressCheck::Usable)
        return "has no usable address: \"" + FarmAddress(f) + "\"";
    if (f.FarmPort < 0 || f.FarmPort > 65535) return outside("the port", f.FarmPort, 0, 65535);
    if (f.AuthType < 0 || f.AuthType > 3) return outside("the authentication type", f.AuthType, 0, 3);
    if (f.ProxySet.ProxyType < 0 || f.ProxySet.ProxyType > 4)
        return outside("the proxy type", f.ProxySet.ProxyType, 0, 4);
    if (f.ProxySet.ProxyPort < 0 || f.ProxySet.ProxyPort > 65535)
        return outside("the proxy port", f.ProxySet.ProxyPort, 0, 65535);
    return {};
}

// ---- export ----

class Writer {
public:
    explicit Writer(unsigned codePage) : texts_(codePage) {}

    // String attributes are converted to the document's UTF-8. The int overload below writes the
    // number as it is.
    void Attr(pugi::xml_node node, const char* name, std::string_view value) {
        node.append_attribute(name) = texts_.ToDocument(value).c_str();
    }
    void Attr(pugi::xml_node node, const char* name, int value) { node.append_attribute(name) = value; }
    // Most single settings are written as a child element holding one "Value" attribute, which
    // Reader::Value reads back.
    void Value(pugi::xml_node parent, const char* child, std::string_view value) {
        Attr(parent.append_child(child), "Value", value);
    }
    std::string Name(std::string_view ansi) const { return texts_.ToDocument(ansi); }

private:
    Texts texts_;
};

void WriteFarm(Writer& w, pugi::xml_node node, const TFarm& f) {
    w.Attr(node, "FarmName", f.FarmName.view());
    w.Attr(node, "FarmProtocol", f.FarmProtocol.view());
    w.Attr(node, "FarmHost", f.FarmHost.view());
    w.Attr(node, "FarmPort", f.FarmPort);
    w.Attr(node, "AuthType", f.AuthType);
    w.Attr(node, "UserName", f.UserName.view());
    // Secrets stay on this computer: the file may travel anywhere.
    w.Attr(node, "PassWord", "");
    // The password's length and character classes tell as much as half of it.
    w.Attr(node, "PwdPolicy", "");
    w.Attr(node, "AuthFlag", f.AuthFlag.view());
    w.Attr(node, "DefaultAppID", f.DefaultAppID.view());
    w.Attr(node, "ConnectType", f.ConnectType);
    // PIN and ProxyPwd are written empty instead of being left out, because Reader::Text fails on
    // any missing attribute, empty or not.
    w.Attr(node, "PIN", "");
    w.Attr(node, "ProxyType", f.ProxySet.ProxyType);
    w.Attr(node, "ProxyServer", f.ProxySet.ProxyServer.view());
    w.Attr(node, "ProxyPort", f.ProxySet.ProxyPort);
    w.Attr(node, "ProxyUser", f.ProxySet.ProxyUser.view());
    w.Attr(node, "ProxyPwd", "");
}

// ---- import ----

// Every read names what it looked for, so that the error says where the file is wrong.
class Reader {
public:
    explicit Reader(unsigned codePage) : texts_(codePage) {}

    pugi::xml_node Child(pugi::xml_node parent, const char* name) const {
        pugi::xml_node child = parent.child(name);
        // Each failure names the missing element and its parent, for example "the element Style is
        // missing under KELAgent".
        if (!child) Fail(std::string("the element ") + name + " is missing under " + parent.name());
        return child;
    }
    std::string Text(pugi::xml_node node, const char* attr) const {
        pugi::xml_attribute a = node.attribute(attr);
        if (!a) Fail(std::string("the attribute ") + attr + " of " + node.name() + " is missing");
        return texts_.FromDocument(a.value());
    }
    // With the default bounds, only a text that ParseInteger refuses fails. Narrower bounds also
    // refuse values outside them: a ColorScheme of "3" against 0 to 2 reports "is not a valid
    // number: "3"".
    int Integer(pugi::xml_node node, const char* attr, int low = INT32_MIN, int high = INT32_MAX) const {
        const std::string text = Text(node, attr);
        const std::optional<int> value = IniFile::ParseInteger(text);
        if (!value || *value < low || *value > high)
            Fail(std::string("the attribute ") + attr + " of " + node.name() + " is not a valid number: \"" + text +
                 "\"");
        return *value;
    }
    bool Boolean(pugi::xml_node node, const char* attr) const {
        const std::string text = Text(node, attr);
        // Accepts True or False as SameText compares them, and also "1" or "0". Any other text
        // throws, so the function never falls off its end.
        if (SameText(text, "True") || text == "1") return true;
        if (SameText(text, "False") || text == "0") return false;
        Fail(std::string("the attribute ") + attr + " of " + node.name() + " is not True or False: \"" + text + "\"");
    }
    double Decimal(pugi::xml_node node, const char* attr) const {
        const std::string text = Text(node, attr);
        const std::optional<double> value = ParseDecimal(text);
        if (!value)
            Fail(std::string("the attribute ") + attr + " of " + node.name() + " is not a decimal number: \"" + text +
                 "\"");
        return *value;
    }
    std::string Value(pugi::xml_node parent, const char* child) const { return Text(Child(parent, child), "Value"); }
    std::string Name(const char* utf8) const { return texts_.FromDocument(utf8); }

    // Every read error ends here as a runtime_error, which ImportSettings catches and turns into
    // BadContent with this text.
    [[noreturn]] static void Fail(const std::string& what) { throw std::runtime_error(what); }

private:
    Texts texts_;
};

// Every attribute read here must be present. The farm is then checked with the same FarmFault that
// export applies, and the error names the farm's element.
TFarm ReadFarmNode(const Reader& r, pugi::xml_node node) {
    TFarm f;
    f.FarmName = r.Text(node, "FarmName");
    f.FarmProtocol = r.Text(node, "FarmProtocol");
    f.FarmHost = r.Text(node, "FarmHost");
    f.FarmPort = r.Integer(node, "FarmPort");
    f.AuthType = r.Integer(node, "AuthType");
    f.UserName = r.Text(node, "UserName");
    f.PassWord = r.Text(node, "PassWord");
    f.PwdPolicy = r.Text(node, "PwdPolicy");
    f.DefaultAppID = r.Text(node, "DefaultAppID");
    f.ConnectType = r.Integer(node, "ConnectType");
    f.PIN = r.Text(node, "PIN");
    f.ProxySet.ProxyType = r.Integer(node, "ProxyType");
    f.ProxySet.ProxyServer = r.Text(node, "ProxyServer");
    f.ProxySet.ProxyPort = r.Integer(node, "ProxyPort");
    f.ProxySet.ProxyUser = r.Text(node, "ProxyUser");
    f.ProxySet.ProxyPwd = r.Text(node, "ProxyPwd");
    if (const std::string fault = FarmFault(f); !fault.empty())
        Reader::Fail(std::string("the farm ") + node.name() + " " + fault);
    return f;
}

void ReadDocument(const Reader& r, pugi::xml_node root, TSettingDocument& d) {
    // Comments and text between farm elements are skipped. Each element's name is converted back
    // to the code page and kept, because ImportedDefaultFarm matches the DefaultFarm Node against
    // it.
    for (pugi::xml_node node : r.Child(root, "Farms").children()) {
        if (node.type() != pugi::node_element) continue;
        d.farms.push_back({r.Name(node.name()), ReadFarmNode(r, node)});
    }
    pugi::xml_node style = r.Child(root, "Style");
    d.loginGraph = r.Value(style, "LoginGraph");
    d.desktopGraph = r.Value(style, "DesktopGraph");
    // The bounds 0 to 2 are the item indexes of the dialog's colour-scheme and tray lists.
    d.colorScheme = r.Integer(r.Child(style, "ColorScheme"), "Value", 0, 2);
    d.taskTray = r.Integer(r.Child(style, "TaskTray"), "Value", 0, 2);

    pugi::xml_node login = r.Child(root, "Login");
    pugi::xml_node defaultFarm = r.Child(login, "DefaultFarm");
    // The address is there for a person reading the file; the Node decides.
    if (defaultFarm.attribute("Value")) d.defaultFarmAddress = r.Text(defaultFarm, "Value");
    d.defaultFarmNode = r.Text(defaultFarm, "Node");
    d.autoLogin = r.Boolean(r.Child(login, "AutoLogin"), "Value");
    d.autoStart = r.Boolean(r.Child(login, "AutoStart"), "Value");
    d.autoShowBoard = r.Boolean(r.Child(login, "AutoShowBoard"), "Value");

    pugi::xml_node print = r.Child(root, "PrintSetting");
    d.printLocal = r.Boolean(r.Child(print, "PrintType"), "Value");
    d.printer = r.Value(print, "Printer");
    // The names of the offset elements are not checked: each element's Name attribute says which
    // printer it belongs to.
    for (pugi::xml_node node : r.Child(print, "OffSet").children()) {
        if (node.type() != pugi::node_element) continue;
        NamedOffset o;
        o.name = r.Text(node, "Name");
        // Offsets outside OffsetLimit are clamped by ClampDecimal instead of refused.
        o.offset.X = ClampDecimal(r.Decimal(node, "X"), OffsetLimit);
        o.offset.Y = ClampDecimal(r.Decimal(node, "Y"), OffsetLimit);
        d.offsets.push_back(std::move(o));
    }
    d.autoSelectPaper = r.Boolean(r.Child(print, "PaperSelect"), "Value");
    d.paperName = r.Value(print, "PaperName");

    pugi::xml_node local = r.Child(root, "LocalProperty");
    // ClientWinColors is an item index from 0 to 3. The other local flags are attributes of the
    // one LocalProperty element.
    d.local.winColors = r.Integer(local, "ClientWinColors", 0, 3);
    d.local.mapUSB = r.Boolean(local, "MapUSB");
    d.local.mapCOM = r.Boolean(local, "MapCOM");
    d.local.mapDisk = r.Boolean(local, "MapDisk");
    d.local.mapSound = r.Boolean(local, "MapSound");
    d.local.mapPrinter = r.Boolean(local, "MapPrinter");
    d.local.savePrinter = r.Boolean(local, "SavePrinter");
    d.local.mapTray = r.Boolean(local, "MapTray");
    d.local.mapDDE = r.Boolean(local, "MapDDE");
    d.local.mapClipboard = r.Boolean(local, "MapClipboard");
    d.local.serverIME = r.Boolean(local, "ServerIME");
    // The fingerprint choice has an element of its own under the root, outside LocalProperty.
    d.local.hardFingerprint = r.Boolean(r.Child(root, "Fingerprints"), "Value");
}

}  // namespace

void KeepStoredSecrets(TFarm& imported, const TFarm& stored) {
    // A digest or PIN is the user's at this farm: another user or another
    // way of logging on must not inherit it. An iKey token names its user
    // itself, so the store keeps no user name for it to compare.
    const bool sameUser = imported.UserName == stored.UserName || stored.AuthType == kAuthIKey;
    // For example, a stored iKey farm (AuthType 2) for user "a" and an imported iKey farm for user
    // "b" keep the stored secrets. With a stored AuthType of 0, the same two users keep nothing.
    // Only empty imported fields are filled, so a secret in the file wins.
    const bool sameLogon = sameUser && imported.AuthType == stored.AuthType;
    if (sameLogon) {
        if (imported.PassWord.empty()) imported.PassWord = stored.PassWord;
        if (imported.PwdPolicy.empty()) imported.PwdPolicy = stored.PwdPolicy;
        if (imported.PIN.empty()) imported.PIN = stored.PIN;
    }
    // A proxy password goes only to the proxy and account it was typed for.
    const TProxySet& a = imported.ProxySet;
    const TProxySet& b = stored.ProxySet;
    const bool sameProxy = a.ProxyType == b.ProxyType && a.ProxyServer == b.ProxyServer &&
                           a.ProxyPort == b.ProxyPort && a.ProxyUser == b.ProxyUser;
    // All four proxy fields must match. If only the port differs, the imported proxy password
    // stays empty.
    if (sameProxy && imported.ProxySet.ProxyPwd.empty()) imported.ProxySet.ProxyPwd = stored.ProxySet.ProxyPwd;
}

std::vector<ExportedFarm> ExportableFarms(const TFarmStore& store, std::vector<std::string>& skipped) {
    std::vector<std::string> listed;
    std::string autoAddress;
    // Only the address list is used; the auto-logon address is left unread.
    store.LoadFarmList(listed, autoAddress);
    std::vector<ExportedFarm> farms;
    for (const std::string& address : listed) {
        TFarm farm;
        bool loaded = false;
        try {
            // A farm that fails to load, by a false result or a runtime_error, goes into `skipped`
            // like one that FarmFault refuses. `skipped` is appended to, never cleared.
            loaded = store.LoadFarm(farm, address);
        } catch (const std::runtime_error&) {
            loaded = false;
        }
        if (!loaded || !FarmFault(farm).empty()) {
            skipped.push_back(address);
            continue;
        }
        farms.push_back({FarmElementName(farm), farm});
    }
    return farms;
}

std::string FarmElementName(const TFarm& farm) {
    // For example, host "host1" and port 80 give "Farm_host1_80". Two farms with the same host and
    // port get the same name, and ImportedDefaultFarm then takes the first.
    return "Farm_" + std::string(farm.FarmHost.view()) + "_" + std::to_string(farm.FarmPort);
}

std::string ExportSettings(const TSettingDocument& d, unsigned codePage) {
    Writer w(codePage);
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(kRoot);

    pugi::xml_node farms = root.append_child("Farms");
    for (const ExportedFarm& farm : d.farms) {
        const std::string name = w.Name(farm.element);
        // The tail after the five-byte "Farm_" prefix must be non-empty and made of name
        // characters. A host that fails this stops the whole export, whereas a farm that FarmFault
        // refuses was already left out by ExportableFarms.
        if (name.size() <= 5 || !IsXmlNameTail(std::string_view(name).substr(5)))
            throw std::runtime_error("The farm \"" + farm.element + "\" cannot be written: its host is no valid XML name.");
        WriteFarm(w, farms.append_child(name.c_str()), farm.farm);
    }

    pugi::xml_node style = root.append_child("Style");
    w.Value(style, "LoginGraph", d.loginGraph);
    w.Value(style, "DesktopGraph", d.desktopGraph);
    w.Attr(style.append_child("ColorScheme"), "Value", d.colorScheme);
    w.Attr(style.append_child("TaskTray"), "Value", d.taskTray);

    pugi::xml_node login = root.append_child("Login");
    pugi::xml_node defaultFarm = login.append_child("DefaultFarm");
    w.Attr(defaultFarm, "Value", d.defaultFarmAddress);
    w.Attr(defaultFarm, "Node", d.defaultFarmNode);
    w.Value(login, "AutoLogin", BoolText(d.autoLogin));
    w.Value(login, "AutoStart", BoolText(d.autoStart));
    w.Value(login, "AutoShowBoard", BoolText(d.autoShowBoard));

    pugi::xml_node print = root.append_child("PrintSetting");
    w.Value(print, "PrintType", BoolText(d.printLocal));
    w.Value(print, "Printer", d.printer);
    pugi::xml_node offsets = print.append_child("OffSet");
    for (std::size_t i = 0; i < d.offsets.size(); ++i) {
        // Offsets are numbered Printer1, Printer2 and so on; import reads them in document order
        // by their Name attribute.
        pugi::xml_node node = offsets.append_child(("Printer" + std::to_string(i + 1)).c_str());
        w.Attr(node, "Name", d.offsets[i].name);
        w.Attr(node, "X", FormatDecimal(d.offsets[i].offset.X));
        w.Attr(node, "Y", FormatDecimal(d.offsets[i].offset.Y));
    }
    w.Value(print, "PaperSelect", BoolText(d.autoSelectPaper));
    w.Value(print, "PaperName", d.paperName);

    pugi::xml_node local = root.append_child("LocalProperty");
    w.Attr(local, "ClientWinColors", d.local.winColors);
    w.Attr(local, "MapUSB", BoolText(d.local.mapUSB));
    w.Attr(local, "MapCOM", BoolText(d.local.mapCOM));
    w.Attr(local, "MapDisk", BoolText(d.local.mapDisk));
    w.Attr(local, "MapSound", BoolText(d.local.mapSound));
    w.Attr(local, "MapPrinter", BoolText(d.local.mapPrinter));
    w.Attr(local, "SavePrinter", BoolText(d.local.savePrinter));
    w.Attr(local, "MapTray", BoolText(d.local.mapTray));
    w.Attr(local, "MapDDE", BoolText(d.local.mapDDE));
    w.Attr(local, "MapClipboard", BoolText(d.local.mapClipboard));
    w.Attr(local, "ServerIME", BoolText(d.local.serverIME));
    w.Attr(root.append_child("Fingerprints"), "Value", BoolText(d.local.hardFingerprint));

    std::ostringstream out;
    // pugixml's own declaration is turned off, and the one returned below is written by hand with
    // CRLF. The text is UTF-8 whatever the code page.
    doc.save(out, "  ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + out.str();
}

ImportResult ImportSettings(std::string_view xml, unsigned codePage, TSettingDocument& out, std::string& error) {
    pugi::xml_document doc;
    // The document type is parsed only to be refused: an internal subset
    // could otherwise declare entities that nobody expects in a settings file.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!parsed) {
        // The error gives pugixml's description and the byte offset where parsing stopped.
        error = std::string(parsed.description()) + " (at byte " + std::to_string(parsed.offset) + ")";
        return ImportResult::NotWellFormed;
    }
    // Only the document's top-level nodes are searched, which is where a document type declaration
    // can stand.
    for (pugi::xml_node node : doc.children())
        if (node.type() == pugi::node_doctype) {
            error = "A document type declaration is not accepted in a settings file.";
            return ImportResult::NotWellFormed;
        }
    pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != kRoot) {
        error = std::string("The root element is \"") + root.name() + "\", not \"" + kRoot + "\".";
        return ImportResult::WrongRoot;
    }
    // Reading goes into a local document, so a failure part of the way through leaves `out` as it
    // was. Only a runtime_error is turned into BadContent.
    TSettingDocument read;
    try {
        ReadDocument(Reader(codePage), root, read);
    } catch (const std::runtime_error& e) {
        error = e.what();
        return ImportResult::BadContent;
    }
    out = std::move(read);
    return ImportResult::Ok;
}

std::vector<TFarm> SaveImportedFarms(const TFarmStore& store, const TSettingDocument& document) {
    std::vector<std::string> listed;
    std::string autoAddress;
    store.LoadFarmList(listed, autoAddress);
    std::vector<TFarm> saved;
    for (const ExportedFarm& item : document.farms) {
        TFarm farm = item.farm;
        const std::string address = FarmAddress(farm);
        // Addresses are compared with SameText. A new address is added to `listed`, so a later
        // farm in the same document with that address counts as known and is loaded from the store
        // before its own save.
        const bool known = std::any_of(listed.begin(), listed.end(),
                                       [&](const std::string& a) { return SameText(a, address); });
        if (known) {
            TFarm stored;
            if (store.LoadFarm(stored, address)) KeepStoredSecrets(farm, stored);
        } else {
            listed.push_back(address);
        }
        // Farms saved before a failed save stay saved. The exception names the address that
        // failed.
        if (!store.SaveFarm(farm)) throw std::runtime_error("The farm " + address + " cannot be saved.");
        saved.push_back(std::move(farm));
    }
    return saved;
}

TFarm ImportedDefaultFarm(const TSettingDocument& document, const std::vector<TFarm>& saved) {
    // Document farms and saved farms are paired by index, which holds because SaveImportedFarms
    // adds one saved farm per document farm, in order. For example, a Node of "Farm_host1_80" that
    // equals farms[1].element returns saved[1]. The comparison is exact, and no match gives a
    // default TFarm.
    for (std::size_t i = 0; i < document.farms.size() && i < saved.size(); ++i)
        if (document.farms[i].element == document.defaultFarmNode) return saved[i];
    return TFarm{};
}
