#include "UnitLocalFileExt.h"

#include "Registry.h"

#include <stdexcept>

namespace {

const char kOldType[] = "VULOldType";
const char kOpenAsMark[] = "OpenAs";
const char kVerbKey[] = "\\shell\\vul";

std::string DefaultOf(const RegistryKey& key) { return key.IsOpen() ? key.ReadString("").value_or("") : ""; }

RegistryKey CreateOrThrow(const std::string& path) {
    RegistryKey key = RegistryKey::Create(HKEY_CLASSES_ROOT, path);
    if (!key.IsOpen()) throw std::runtime_error("cannot write the registry key HKEY_CLASSES_ROOT\\" + path);
    return key;
}

void WriteOrThrow(RegistryKey& key, const std::string& name, const std::string& value, const std::string& path) {
    if (!key.WriteString(name, value))
        throw std::runtime_error("cannot write a value of HKEY_CLASSES_ROOT\\" + path);
}

// A type name read from the registry names a key of its own only when it
// cannot reach another one.
bool IsPlainKeyName(const std::string& name) {
    return !name.empty() && name.find('\\') == std::string::npos;
}

// A type that an application of this system made for Open: its key holds
// the type from before.
bool IsAppType(const std::string& type) {
    return IsPlainKeyName(type) && RegistryKey::Open(HKEY_CLASSES_ROOT, type).ValueExists(kOldType);
}

// The type OpenAs gives an extension that has none: its own, so that the
// entry neither shows in the application's Open rows nor goes with them.
std::string OpenAsTypeOf(const FileTypeBinding& b) { return "OpenAs." + b.appKey + b.ext; }

struct KeyContents {
    DWORD subKeys = 0;
    DWORD values = 0;
};

KeyContents ContentsOf(const RegistryKey& key) {
    KeyContents contents;
    if (key.IsOpen() && RegQueryInfoKeyA(key.Handle(), nullptr, nullptr, nullptr, &contents.subKeys, nullptr, nullptr,
                                         &contents.values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        return contents;
    return {1, 1};  // a key that cannot be read holds something
}

bool HoldsNothing(const RegistryKey& key) {
    const KeyContents contents = ContentsOf(key);
    return contents.subKeys == 0 && contents.values == 0;
}

// The extension's type given back; an extension left with nothing at all
// was made by us, and goes.
void GiveBackType(const std::string& extName, const std::string& previous) {
    RegistryKey ext = RegistryKey::Open(HKEY_CLASSES_ROOT, extName, KEY_READ | KEY_WRITE);
    if (!ext.IsOpen()) return;
    if (previous.empty())
        ext.DeleteValue("");
    else
        WriteOrThrow(ext, "", previous, extName);
    ext.DeleteValue(kOldType);
    if (HoldsNothing(ext)) {
        ext = RegistryKey();
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, extName);
    }
}

// An OpenAs entry lives on a type, which several extensions can share: all
// those that Open of one application holds share its key. So the entry's
// command key names the extensions it serves, one value each, named after
// the extension (no other value's name begins with a dot), and each row
// reads and removes only its own part of the entry.
std::string CommandKeyOf(const std::string& type) { return type + kVerbKey + "\\command"; }

std::vector<std::string> ServedExtensions(const RegistryKey& command) {
    std::vector<std::string> served;
    for (std::string& name : command.ValueNames())
        if (!name.empty() && name[0] == '.') served.push_back(std::move(name));
    return served;
}

// An entry that names no extension was written before entries named
// theirs; it serves every extension of its type, as the shell shows it.
bool Serves(const RegistryKey& command, const std::string& ext) {
    return command.ValueExists(ext) || ServedExtensions(command).empty();
}

// Extensions that have left the type since (to another program, or to an
// Open binding) are no longer served there.
void ForgetDeparted(RegistryKey& command, const std::string& type) {
    for (const std::string& served : ServedExtensions(command))
        if (DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, served)) != type) command.DeleteValue(served);
}

// Takes the extension out of the OpenAs entry that the application has on
// the type. The entry goes with the last extension it serves, and a type
// that OpenAs made for the extension goes with its entry, unless another
// program has put something of its own there since.
void WithdrawOpenAs(const std::string& type, const FileTypeBinding& b) {
    if (!IsPlainKeyName(type)) return;
    {
        RegistryKey command = RegistryKey::Open(HKEY_CLASSES_ROOT, CommandKeyOf(type), KEY_READ | KEY_WRITE);
        // Another program's entry of the same name stays.
        if (!command.IsOpen() || command.ReadString(kOpenAsMark).value_or("") != b.appKey) return;
        command.DeleteValue(b.ext);
        ForgetDeparted(command, type);
        if (!ServedExtensions(command).empty()) return;
    }
    RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, type + kVerbKey);
    if (type != OpenAsTypeOf(b)) return;
    const std::string shell = type + "\\shell";
    if (HoldsNothing(RegistryKey::Open(HKEY_CLASSES_ROOT, shell))) RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, shell);
    {
        const RegistryKey typeKey = RegistryKey::Open(HKEY_CLASSES_ROOT, type);
        const std::vector<std::string> left = typeKey.SubKeyNames();
        if (ContentsOf(typeKey).values != 0 || !(left.empty() || (left.size() == 1 && left[0] == "DefaultIcon")))
            return;
    }
    RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, type);
    // An Open binding that takes the extension over keeps its own type.
    if (DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, b.ext)) == type) GiveBackType(b.ext, "");
}

}  // namespace

bool IsOpenRegistered(const std::string& ext, const std::string& appKey) {
    if (appKey.empty() || DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, ext)) != appKey) return false;
    return !DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, appKey + "\\shell\\open\\command")).empty();
}

bool IsOpenAsRegistered(const std::string& ext, const std::string& appKey) {
    const std::string type = DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, ext));
    if (appKey.empty() || !IsPlainKeyName(type)) return false;
    const RegistryKey command = RegistryKey::Open(HKEY_CLASSES_ROOT, CommandKeyOf(type));
    return command.IsOpen() && command.ReadString(kOpenAsMark).value_or("") == appKey && Serves(command, ext);
}

void SetOpenAssociation(const FileTypeBinding& b, bool remove) {
    if (!IsBindableExtension(b.ext) || b.appKey.empty()) return;
    if (remove) {
        RegistryKey ext = RegistryKey::Open(HKEY_CLASSES_ROOT, b.ext, KEY_READ | KEY_WRITE);
        if (!ext.IsOpen()) return;
        const std::string type = DefaultOf(ext);
        if (type != b.appKey) {
            // Another program took the extension since: the type we
            // remembered is no longer the one to give back.
            if (ext.ValueExists(kOldType) && !IsAppType(type)) ext.DeleteValue(kOldType);
            return;
        }
        const std::string previous =
            ext.ValueExists(kOldType)
                ? ext.ReadString(kOldType).value_or("")
                : RegistryKey::Open(HKEY_CLASSES_ROOT, b.appKey).ReadString(kOldType).value_or("");
        ext = RegistryKey();
        GiveBackType(b.ext, previous);
        // Its OpenAs entry on the application's key, shared with the other
        // extensions that Open holds, serves it no more.
        WithdrawOpenAs(b.appKey, b);
        for (const std::string& sibling : b.siblings)
            if (sibling != b.ext && DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, sibling)) == b.appKey) return;
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, b.appKey);
        return;
    }
    RegistryKey ext = CreateOrThrow(b.ext);
    const std::string old = DefaultOf(ext);
    WriteOrThrow(ext, "", b.appKey, b.ext);
    if (old != b.appKey) {
        // The extension leaves its type, and so does its part of an OpenAs
        // entry there; the row's OpenAs step puts it on the new type when it
        // is ticked. A type that OpenAs made for the extension goes, so that
        // it is not remembered as the one to give back.
        WithdrawOpenAs(old, b);
        if (IsAppType(old)) {
            // Another application of ours held it: the extension still
            // remembers the type from before the first of them.
            if (!ext.ValueExists(kOldType))
                WriteOrThrow(ext, kOldType, RegistryKey::Open(HKEY_CLASSES_ROOT, old).ReadString(kOldType).value_or(""),
                             b.ext);
        } else {
            // Another program's type, or none: the one to give back, whatever
            // an earlier binding remembered.
            const bool exists = IsPlainKeyName(old) && RegistryKey::Open(HKEY_CLASSES_ROOT, old).IsOpen();
            WriteOrThrow(ext, kOldType, exists ? old : std::string(), b.ext);
        }
    }
    const std::string previous = ext.ReadString(kOldType).value_or("");
    RegistryKey app = CreateOrThrow(b.appKey);
    if (app.ReadString(kOldType).value_or("").empty()) WriteOrThrow(app, kOldType, previous, b.appKey);
    RegistryKey icon = CreateOrThrow(b.appKey + "\\DefaultIcon");
    WriteOrThrow(icon, "", b.iconPath, b.appKey + "\\DefaultIcon");
    RegistryKey command = CreateOrThrow(b.appKey + "\\shell\\open\\command");
    WriteOrThrow(command, "", b.command, b.appKey + "\\shell\\open\\command");
}

void SetOpenAsAssociation(const FileTypeBinding& b, bool remove) {
    if (!IsBindableExtension(b.ext) || b.appKey.empty()) return;
    if (remove) {
        WithdrawOpenAs(DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, b.ext)), b);
        return;
    }
    RegistryKey ext = CreateOrThrow(b.ext);
    std::string type = DefaultOf(ext);
    if (type.empty()) {
        type = OpenAsTypeOf(b);
        WriteOrThrow(ext, "", type, b.ext);
    }
    if (!IsPlainKeyName(type)) throw std::runtime_error("the file type of " + b.ext + " is not a key name");
    CreateOrThrow(type);
    if (!RegistryKey::Open(HKEY_CLASSES_ROOT, type + "\\DefaultIcon").IsOpen()) {
        RegistryKey icon = CreateOrThrow(type + "\\DefaultIcon");
        WriteOrThrow(icon, "", b.iconPath, type + "\\DefaultIcon");
    }
    RegistryKey verb = CreateOrThrow(type + kVerbKey);
    WriteOrThrow(verb, "", b.caption, type + kVerbKey);
    const std::string commandPath = CommandKeyOf(type);
    RegistryKey command = CreateOrThrow(commandPath);
    // An entry taken over from another application serves none of this
    // one's extensions yet; one of ours from before entries named their
    // extensions serves from now on those that bind it again.
    if (command.ReadString(kOpenAsMark).value_or("") != b.appKey)
        for (const std::string& served : ServedExtensions(command)) command.DeleteValue(served);
    WriteOrThrow(command, "", b.command, commandPath);
    WriteOrThrow(command, b.ext, "", commandPath);
    // The mark last: an entry whose writing stopped half-way is not taken for ours.
    WriteOrThrow(command, kOpenAsMark, b.appKey, commandPath);
    ForgetDeparted(command, type);
}
