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

}  // namespace

bool IsOpenRegistered(const std::string& ext, const std::string& appKey) {
    if (appKey.empty() || DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, ext)) != appKey) return false;
    return !DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, appKey + "\\shell\\open\\command")).empty();
}

bool IsOpenAsRegistered(const std::string& ext, const std::string& appKey) {
    const std::string type = DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, ext));
    if (appKey.empty() || !IsPlainKeyName(type)) return false;
    const RegistryKey command = RegistryKey::Open(HKEY_CLASSES_ROOT, type + kVerbKey + "\\command");
    return command.IsOpen() && command.ReadString(kOpenAsMark).value_or("") == appKey;
}

void SetOpenAssociation(const FileTypeBinding& b, bool remove) {
    if (!IsBindableExtension(b.ext) || b.appKey.empty()) return;
    if (remove) {
        RegistryKey ext = RegistryKey::Open(HKEY_CLASSES_ROOT, b.ext, KEY_READ | KEY_WRITE);
        if (!ext.IsOpen() || DefaultOf(ext) != b.appKey) return;
        const std::string previous =
            ext.ValueExists(kOldType)
                ? ext.ReadString(kOldType).value_or("")
                : RegistryKey::Open(HKEY_CLASSES_ROOT, b.appKey).ReadString(kOldType).value_or("");
        WriteOrThrow(ext, "", previous, b.ext);
        ext.DeleteValue(kOldType);
        for (const std::string& sibling : b.siblings)
            if (sibling != b.ext && DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, sibling)) == b.appKey) return;
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, b.appKey);
        return;
    }
    RegistryKey ext = CreateOrThrow(b.ext);
    const std::string old = DefaultOf(ext);
    WriteOrThrow(ext, "", b.appKey, b.ext);
    // The type from before any application of ours took the extension: a
    // type that another application key had taken over is traced back.
    std::string previous;
    if (old != b.appKey && IsPlainKeyName(old)) {
        const RegistryKey oldKey = RegistryKey::Open(HKEY_CLASSES_ROOT, old);
        if (oldKey.IsOpen()) previous = oldKey.ValueExists(kOldType) ? oldKey.ReadString(kOldType).value_or("") : old;
    }
    // The first binding of ours remembers the type for this extension alone.
    if (old != b.appKey && !ext.ValueExists(kOldType)) WriteOrThrow(ext, kOldType, previous, b.ext);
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
        // Another program's entry of the same name stays.
        if (!IsOpenAsRegistered(b.ext, b.appKey)) return;
        const std::string type = DefaultOf(RegistryKey::Open(HKEY_CLASSES_ROOT, b.ext));
        RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, type + kVerbKey);
        return;
    }
    RegistryKey ext = CreateOrThrow(b.ext);
    std::string type = DefaultOf(ext);
    if (type.empty()) {
        type = b.appKey;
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
    RegistryKey command = CreateOrThrow(type + kVerbKey + "\\command");
    WriteOrThrow(command, "", b.command, type + kVerbKey + "\\command");
    WriteOrThrow(command, kOpenAsMark, b.appKey, type + kVerbKey + "\\command");
}
