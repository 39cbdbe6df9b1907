// The DLL's COM server entries for the stand-in browser class.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <string>

#include "BrowserControl.h"
#include "ComServer.h"
#include "Registry.h"
#include "WebBrowserIds.h"

using namespace comserver;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    // UnregisterWindowClass is given to ModuleMain so the window class can go with the module.
    return ModuleMain(instance, reason, reserved, browserstandin::UnregisterWindowClass);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    // out is cleared first so that a refused class leaves no stale pointer with the caller.
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid == webbrowsercontrol::kClsid) return GetClassFactory(browserstandin::CreateBrowser, clsid, riid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The module may unload only when its count of objects and locks has reached zero.
STDAPI DllCanUnloadNow() { return ModuleLocks() == 0 ? S_OK : S_FALSE; }

// Takes the class id over from the platform's own browser in the prefix.
STDAPI DllRegisterServer() {
    return RegisterInprocClass(webbrowsercontrol::kClassId, "Kel testbed web browser control") ? S_OK
                                                                                                : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
    // Deletes the whole class-id key with all its subkeys; any failure is reported as
    // SELFREG_E_CLASS.
    return RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, std::string("CLSID\\") + webbrowsercontrol::kClassId)
               ? S_OK
               : SELFREG_E_CLASS;
}
