/*
 * Builds a FarmDefinition from INI text and runs the lookups made on it while the farm serves
 * requests. LoadFarmDefinition reads the file and takes its folder as the base directory.
 * ParseFarmDefinition then fills the definition in a fixed order: farm settings, users,
 * applications, folders, faults and launches. Each file that the definition names is resolved
 * against that base directory. Pictures and connection texts are read once at parse time, while
 * the faults file is read again on every FaultFor call. The first problem found stops the parse
 * and leaves a message in error.
 */
#include "FarmDefinition.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "IniFile.h"

namespace {

// Each byte is cast to unsigned char before toupper, because a byte above 127 held in a signed
// char would reach toupper as a negative value, which is undefined.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Every byte up to 32 counts as blank, so tabs, CR, LF and other control bytes are cut from both
// ends. Input that is all blanks gives an empty string.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) b++;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) e--;
    return std::string(s.substr(b, e - b));
}

// Splits on commas, trims each item and drops empty ones. For example, "calc, notepad,," gives
// {"calc", "notepad"}. Because the loop also runs at pos == size, a trailing empty field is
// visited and then dropped. Empty input gives an empty vector.
std::vector<std::string> SplitList(std::string_view s) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t comma = s.find(',', pos);
        if (comma == std::string_view::npos) comma = s.size();
        std::string item = Trim(s.substr(pos, comma - pos));
        if (!item.empty()) out.push_back(item);
        pos = comma + 1;
    }
    return out;
}

// An empty name, an absolute name or an empty base is returned unchanged. For example,
// "notepad.ico" with base "/tmp/f" becomes "/tmp/f/notepad.ico".
std::string Resolve(const std::string& baseDir, const std::string& name) {
    if (name.empty() || name[0] == '/' || baseDir.empty()) return name;
    return baseDir + "/" + name;
}

// Each byte becomes two upper-case digits, high nibble first. For example, the bytes 00 01 AB give
// "0001AB".
std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A value given inline, or read from the file that "<key>File" names.
bool ReadTextOrFile(const IniFile& ini, const std::string& section, const std::string& key,
                    const std::string& baseDir, std::string& out, std::string& error) {
    // When "<key>File" is set it wins, and any inline "<key>" value is ignored. A missing key
    // yields an empty out and success.
    std::string file = ini.ReadString(section, key + "File");
    if (file.empty()) {
        out = ini.ReadString(section, key);
        return true;
    }
    if (!ReadFarmFile(Resolve(baseDir, file), out)) {
        error = "[" + section + "] " + key + "File: cannot read " + file;
        return false;
    }
    return true;
}

// A picture's hex as the reply carries it: read from the file that
// "<key>File" names, or given as "<key>Hex" and passed on unchecked, so that
// a test can serve bytes no file should hold, or text that is no hex at all.
bool ReadPictureHex(const IniFile& ini, const std::string& section, const std::string& key,
                    const std::string& baseDir, std::string& out, std::string& error) {
    std::string file = ini.ReadString(section, key + "File");
    // Existence is checked rather than emptiness, so an explicitly empty "<key>Hex=" still counts
    // as given and conflicts with a file.
    const bool inline_ = ini.ValueExists(section, key + "Hex");
    if (inline_ && !file.empty()) {
        error = "[" + section + "] gives both " + key + "File and " + key + "Hex";
        return false;
    }
    if (inline_) {
        out = ini.ReadString(section, key + "Hex");
        return true;
    }
    // When neither form is given, out is left untouched, which stays empty for a freshly built
    // FarmApp.
    if (file.empty()) return true;
    std::string bytes;
    if (!ReadFarmFile(Resolve(baseDir, file), bytes)) {
        error = "[" + section + "] " + key + "File: cannot read " + file;
        return false;
    }
    out = ToHex(bytes);
    return true;
}

}  // namespace

// Reads in binary mode, so CR, LF and NUL bytes arrive unchanged. An empty file yields an empty
// out and true.
bool ReadFarmFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// The first launch whose path matches under SameText wins. When none matches, the result is
// nullptr.
const FarmLaunch* FarmDefinition::FindLaunch(std::string_view path) const {
    for (const FarmLaunch& launch : launches)
        if (SameText(launch.path, path)) return &launch;
    return nullptr;
}

// As with FindLaunch, the first match wins, and the result is nullptr when none matches.
// ParseFarmDefinition relies on this to reject folders that list unknown ids.
const FarmApp* FarmDefinition::FindApp(std::string_view id) const {
    for (const FarmApp& app : apps)
        if (SameText(app.id, id)) return &app;
    return nullptr;
}

// The faults file is reread on every call, so edits take effect at the next request. An entry
// there wins only if it is non-empty and parses. Otherwise the definition's map is searched under
// the upper-cased command, and a default FarmFault (kind None) is returned when nothing is found.
// For example, a file holding "GetClientExeVer=loud" falls through to the definition.
FarmFault FarmDefinition::FaultFor(std::string_view command) const {
    std::string text;
    if (!faultsFile.empty() && ReadFarmFile(faultsFile, text)) {
        const std::string mode = IniFile::FromText(text).ReadString("Faults", command);
        FarmFault fault;
        if (!mode.empty() && ParseFarmFault(mode, fault)) return fault;
    }
    auto it = faults.find(Upper(command));
    return it == faults.end() ? FarmFault{} : it->second;
}

// The text is trimmed and upper-cased, so " silent " and "Http404" both parse. An HTTP status must
// lie in 400..599, and a Slow delay must be at least 0. On false, fault is left as it was.
bool ParseFarmFault(std::string_view text, FarmFault& fault) {
    std::string t = Upper(Trim(text));
    auto number = [](std::string_view digits) { return IniFile::ParseInteger(digits); };
    if (t == "EMPTY") fault = {FarmFault::Kind::Empty, 0};
    else if (t == "NORESULT") fault = {FarmFault::Kind::NoResult, 0};
    else if (t == "GARBAGE") fault = {FarmFault::Kind::Garbage, 0};
    else if (t == "SILENT") fault = {FarmFault::Kind::Silent, 0};
    else if (t.rfind("HTTP", 0) == 0) {
        // For "HTTP500", substr(4) gives "500". A bare "HTTP" leaves nothing to parse, so it is
        // rejected.
        auto status = number(std::string_view(t).substr(4));
        if (!status || *status < 400 || *status > 599) return false;
        fault = {FarmFault::Kind::HttpError, *status};
    } else if (t.rfind("SLOW:", 0) == 0) {
        auto ms = number(std::string_view(t).substr(5));
        if (!ms || *ms < 0) return false;
        fault = {FarmFault::Kind::Slow, *ms};
    } else {
        return false;
    }
    return true;
}

bool ParseFarmDefinition(std::string_view text, const std::string& baseDir,
                         FarmDefinition& def, std::string& error) {
    IniFile ini = IniFile::FromText(text);
    // The definition is reset first, so nothing from an earlier use survives. The fields keep
    // their initializer defaults wherever a key is absent.
    def = FarmDefinition{};
    def.authType = ini.ReadInteger("Farm", "AuthType", 0);
    def.charset = ini.ReadInteger("Farm", "Charset", 2052);
    def.bulletinShow = ini.ReadInteger("Farm", "BulletinShow", 0);
    def.pwdPolicy = ini.ReadString("Farm", "PwdPolicy");
    def.clientVersion = ini.ReadString("Farm", "ClientExeVersion");
    // Passing the current member as the default keeps the header's initial text when the key is
    // missing.
    def.refuseMsgId = ini.ReadString("Farm", "RefuseMsgID", def.refuseMsgId);
    def.refuseMsgDesc = ini.ReadString("Farm", "RefuseMsgDesc", def.refuseMsgDesc);
    if (const std::string posts = ini.ReadString("Farm", "AutoLoginPosts"); !posts.empty())
        def.autoLoginPostsDir = Resolve(baseDir, posts);
    if (const std::string faults = ini.ReadString("Farm", "FaultsFile"); !faults.empty())
        def.faultsFile = Resolve(baseDir, faults);

    // There is one section per authentication type, Users0 through Users3. A user may appear under
    // several types with different passwords.
    for (int type = 0; type <= 3; type++)
        for (auto& [user, pwd] : ini.ReadSectionValues("Users" + std::to_string(type)))
            def.users[type][user] = pwd;
    for (auto& [user, pwd] : ini.ReadSectionValues("DynPwd")) def.dynPwds[user] = pwd;
    for (auto& [user, value] : ini.ReadSectionValues("BulletinShow"))
        def.userBulletinShow[user] = IniFile::ParseInteger(value).value_or(def.bulletinShow);
    def.expiredMsgDesc = ini.ReadString("Farm", "ExpiredMsgDesc", def.expiredMsgDesc);
    for (auto& [user, msgId] : ini.ReadSectionValues("PwdExpired")) def.expired[user] = msgId;

    // Applications are parsed before folders, because each folder's app list is checked against
    // def.apps through FindApp.
    for (auto& [key, appId] : ini.ReadSectionValues("Apps")) {
        std::string s = "App " + appId;
        FarmApp app;
        app.id = appId;
        app.name = ini.ReadString(s, "Name");
        app.desc = ini.ReadString(s, "Desc");
        app.type = ini.ReadInteger(s, "Type", 0);
        app.isAutoLogin = ini.ReadInteger(s, "IsAutoLogin", 0);
        app.url = ini.ReadString(s, "URL");
        app.icoName = ini.ReadString(s, "IcoName");
        app.openFileTypes = ini.ReadString(s, "OpenFileTypes");
        app.download = ini.ReadString(s, "Download");
        app.autoLoginPostStatus = ini.ReadInteger(s, "AutoLoginPostStatus", 0);
        // 0 means posts are accepted. Any other value must be an HTTP error status.
        if (app.autoLoginPostStatus != 0 && (app.autoLoginPostStatus < 400 || app.autoLoginPostStatus > 599)) {
            error = "[" + s + "] AutoLoginPostStatus must be an HTTP error status";
            return false;
        }
        app.users = SplitList(ini.ReadString(s, "Users"));
        if (const std::string reply = ini.ReadString(s, "ConnectionReply"); !reply.empty())
            app.connectionReplyFile = Resolve(baseDir, reply);
        // Evaluation stops at the first failure, and the message in error comes from that call.
        if (!ReadPictureHex(ini, s, "Icon", baseDir, app.iconHex, error) ||
            !ReadPictureHex(ini, s, "Bitmap", baseDir, app.bitmapHex, error) ||
            !ReadTextOrFile(ini, s, "Connection", baseDir, app.connection, error) ||
            !ReadTextOrFile(ini, s, "AutoLogin", baseDir, app.autoLogin, error))
            return false;
        def.apps.push_back(std::move(app));
    }

    for (auto& [key, folderId] : ini.ReadSectionValues("Folders")) {
        std::string s = "Folder " + folderId;
        FarmFolder folder;
        folder.id = folderId;
        folder.name = ini.ReadString(s, "Name");
        folder.desc = ini.ReadString(s, "Desc");
        folder.appIds = SplitList(ini.ReadString(s, "Apps"));
        folder.users = SplitList(ini.ReadString(s, "Users"));
        for (const std::string& id : folder.appIds)
            if (!def.FindApp(id)) {
                error = "[" + s + "] names the unknown application " + id;
                return false;
            }
        def.folders.push_back(std::move(folder));
    }

    for (auto& [command, mode] : ini.ReadSectionValues("Faults")) {
        FarmFault fault;
        if (!ParseFarmFault(mode, fault)) {
            error = "[Faults] " + command + ": unknown fault mode " + mode;
            return false;
        }
        // Keys are upper-cased, so a later entry that differs only in case replaces an earlier
        // one.
        def.faults[Upper(command)] = fault;
    }

    for (auto& [path, file] : ini.ReadSectionValues("Launches")) {
        // A launch path must start with "/" and must name a reply file. The file is only resolved
        // here and is read at request time.
        if (path.empty() || path[0] != '/' || file.empty()) {
            error = "[Launches] " + path + ": a path from \"/\" and a reply file are needed";
            return false;
        }
        def.launches.push_back({path, Resolve(baseDir, file)});
    }
    return true;
}

bool LoadFarmDefinition(const std::string& path, FarmDefinition& def, std::string& error) {
    std::string text;
    if (!ReadFarmFile(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    // The base directory is everything before the last "/". For example, "/tmp/f/farm.ini" gives
    // "/tmp/f", and a bare "farm.ini" gives ".".
    size_t slash = path.rfind('/');
    std::string baseDir = slash == std::string::npos ? "." : path.substr(0, slash);
    return ParseFarmDefinition(text, baseDir, def, error);
}
