// The DLL's COM server entries: class factory for both control classes and
// their registration, with the type library key that tells the installed
// control's version.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <new>
#include <string>

#include "ComModule.h"
#include "RdpControl.h"
#include "RdpControlIds.h"
#include "Registry.h"

namespace rdpstandin {

// Declared here and passed to ModuleMain by DllMain, its only use in this file.
void UnregisterWindowClasses();

namespace {

// One control class: its binary CLSID for matching requests, its textual id for registry key
// names, and the display name written at registration.
struct ClassEntry {
    const CLSID* clsid;
    const char* id;
    const char* name;
};

// Both classes are built by the same CreateControl. Any CLSID not in this table is refused by
// DllGetClassObject and is never registered.
const ClassEntry kClasses[] = {
    {&rdpcontrol::kMsRdpClient3Clsid, rdpcontrol::kMsRdpClient3ClassId, "Kel testbed Remote Desktop control 3"},
    {&rdpcontrol::kMsRdpClient4Clsid, rdpcontrol::kMsRdpClient4ClassId, "Kel testbed Remote Desktop control 4"},
};

// Produces "TypeLib\<id>\1.0". That key receives the library's name, and a FLAGS subkey is created
// below it.
std::string TypeLibVersionKey() {
    return std::string("TypeLib\\") + rdpcontrol::kTypeLibId + "\\1.0";
}

// The caller's pointer comes only from QueryInterface, whose HRESULT is returned unchanged.
// Release follows on both the success and the failure path.
HRESULT CreateControl(const CLSID& clsid, REFIID riid, void** out) {
    RdpControl* control = new (std::nothrow) RdpControl(clsid);
    if (!control) return E_OUTOFMEMORY;
    HRESULT hr = control->QueryInterface(riid, out);
    control->Release();
    return hr;
}

}  // namespace

}  // namespace rdpstandin

using namespace rdpstandin;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return ModuleMain(instance, reason, reserved, UnregisterWindowClasses);
}

// *out is cleared before the search, so every failure leaves the caller a null pointer.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (const ClassEntry& c : kClasses) {
        if (clsid == *c.clsid) return GetClassFactory(CreateControl, clsid, riid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return ModuleLocks() == 0 ? S_OK : S_FALSE; }

// The first failure stops registration and returns an error. Keys already created stay until
// DllUnregisterServer removes them.
STDAPI DllRegisterServer() {
    std::string path = ModulePath();
    if (path.empty()) return SELFREG_E_CLASS;
    for (const ClassEntry& c : kClasses) {
        std::string key = std::string("CLSID\\") + c.id;
        RegistryKey control = RegistryKey::Create(HKEY_CLASSES_ROOT, key + "\\Control");
        RegistryKey typelib = RegistryKey::Create(HKEY_CLASSES_ROOT, key + "\\TypeLib");
        if (!RegisterInprocClass(c.id, c.name) || !control.IsOpen() || !typelib.IsOpen() ||
            !typelib.WriteString("", rdpcontrol::kTypeLibId))
            return SELFREG_E_CLASS;
    }
    // KelClient reads the control's version from the file this key names.
    RegistryKey lib = RegistryKey::Create(HKEY_CLASSES_ROOT, TypeLibVersionKey());
    // This key's default value is the DLL's own path from ModulePath: the file named in the
    // comment above.
    RegistryKey win32 = RegistryKey::Create(HKEY_CLASSES_ROOT, rdpcontrol::kTypeLibKey);
    RegistryKey flags = RegistryKey::Create(HKEY_CLASSES_ROOT, TypeLibVersionKey() + "\\FLAGS");
    if (!lib.IsOpen() || !win32.IsOpen() || !flags.IsOpen() ||
        !lib.WriteString("", "Kel testbed Remote Desktop control") || !win32.WriteString("", path) ||
        !flags.WriteString("", "0"))
        return SELFREG_E_TYPELIB;
    return S_OK;
}

STDAPI DllUnregisterServer() {
    bool ok = true;
    // The DeleteTree call is written before "&& ok", so every tree is still deleted after an
    // earlier failure. A single failure is enough for the function to return SELFREG_E_CLASS.
    for (const ClassEntry& c : kClasses) ok = RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, std::string("CLSID\\") + c.id) && ok;
    ok = RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, std::string("TypeLib\\") + rdpcontrol::kTypeLibId) && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
}
