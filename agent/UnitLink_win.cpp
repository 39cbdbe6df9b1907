#include "UnitLink.h"

#include "AnsiText.h"
#include "Registry.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace {

const char kShellFolders[] = "Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kMapGroups[] = "Software\\MicroSoft\\Windows\\CurrentVersion\\GrpConv\\MapGroups";

std::string RegisteredFolder(const char* key, const char* value) {
    return RegistryKey::Open(HKEY_CURRENT_USER, key).ReadString(value).value_or(std::string());
}

// "Shell Folders" is only the shell's record of where its folders were when
// some program last asked it: after the user moves a folder it names the old
// place until then. The shell's own answer comes first; the record serves
// where the shell gives none.
std::string ShellFolder(int csidl, const char* value) {
    char path[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) && path[0] != '\0')
        return path;
    return RegisteredFolder(kShellFolders, value);
}

std::string BaseFolder(LinkLocation location, const std::string& folder) {
    switch (location) {
    case LinkLocation::Desktop: return DesktopFolder();
    case LinkLocation::QuickLaunch: return RegisteredFolder(kMapGroups, "Quick Launch");
    case LinkLocation::SendTo: return ShellFolder(CSIDL_SENDTO, "SendTo");
    case LinkLocation::StartMenu: return ShellFolder(CSIDL_STARTMENU, "Start Menu");
    case LinkLocation::Folder: return folder;
    }
    return {};
}

template <typename T>
struct ComRelease {
    T* p = nullptr;
    ~ComRelease() {
        if (p) p->Release();
    }
};

}  // namespace

std::string DesktopFolder() { return ShellFolder(CSIDL_DESKTOPDIRECTORY, "Desktop"); }

bool CreateShortcut(const std::string& target, LinkLocation location, const std::string& folder,
                    const std::string& workDir, const std::string& arguments, const std::string& description,
                    const std::string& iconFile, const std::string& linkName, std::string& result) {
    const std::string path = ShortcutPath(location, BaseFolder(location, folder), folder, linkName);
    if (path.empty()) return false;

    // Callers on threads that never set COM up get it for the call.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool saved = false;
    {
        ComRelease<IShellLinkW> link;
        ComRelease<IPersistFile> file;
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       reinterpret_cast<void**>(&link.p))) &&
            SUCCEEDED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))) {
            link.p->SetPath(AnsiToWide(target).c_str());
            link.p->SetArguments(AnsiToWide(arguments).c_str());
            link.p->SetDescription(AnsiToWide(description).c_str());
            link.p->SetIconLocation(AnsiToWide(iconFile).c_str(), 0);
            link.p->SetWorkingDirectory(AnsiToWide(workDir.empty() ? FolderOfPath(target) : workDir).c_str());
            saved = SUCCEEDED(file.p->Save(AnsiToWide(path).c_str(), FALSE));
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
    result = path;
    return saved;
}
