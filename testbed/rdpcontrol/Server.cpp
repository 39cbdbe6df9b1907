// The DLL's COM server entries: class factory for both control classes and
// their registration, with the type library key that tells the installed
// control's version.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <string>

#include "ComModule.h"
#include "RdpControl.h"
#include "RdpControlIds.h"
#include "Registry.h"

namespace rdpstandin {

void UnregisterWindowClasses();

namespace {

HINSTANCE g_instance = nullptr;
LONG g_locks = 0;

class ClassFactory : public IClassFactory, public ComObject<ClassFactory> {
public:
    explicit ClassFactory(const CLSID& clsid) : clsid_(clsid) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        RdpControl* control = new (std::nothrow) RdpControl(clsid_);
        if (!control) return E_OUTOFMEMORY;
        HRESULT hr = control->QueryInterface(riid, out);
        control->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) ModuleAddRef();
        else ModuleRelease();
        return S_OK;
    }

private:
    CLSID clsid_;
};

struct ClassEntry {
    const CLSID* clsid;
    const char* id;
    const char* name;
};

const ClassEntry kClasses[] = {
    {&rdpcontrol::kMsRdpClient3Clsid, rdpcontrol::kMsRdpClient3ClassId, "Kel testbed Remote Desktop control 3"},
    {&rdpcontrol::kMsRdpClient4Clsid, rdpcontrol::kMsRdpClient4ClassId, "Kel testbed Remote Desktop control 4"},
};

std::string ModulePath() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(g_instance, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

std::string TypeLibVersionKey() {
    return std::string("TypeLib\\") + rdpcontrol::kTypeLibId + "\\1.0";
}

}  // namespace

HINSTANCE ModuleInstance() { return g_instance; }
void ModuleAddRef() { InterlockedIncrement(&g_locks); }
void ModuleRelease() { InterlockedDecrement(&g_locks); }
LONG ModuleLocks() { return g_locks; }

std::string ToAnsi(const wchar_t* text, UINT length) {
    if (!text || length == 0) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring ToWide(const std::string& ansi) {
    if (ansi.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), out.data(), n);
    return out;
}

}  // namespace rdpstandin

using namespace rdpstandin;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        // A later load may sit at another address: its classes must not find
        // this copy's window procedures.
        UnregisterWindowClasses();
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (const ClassEntry& c : kClasses) {
        if (clsid == *c.clsid) {
            ClassFactory* factory = new (std::nothrow) ClassFactory(clsid);
            if (!factory) return E_OUTOFMEMORY;
            HRESULT hr = factory->QueryInterface(riid, out);
            factory->Release();
            return hr;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return ModuleLocks() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
    std::string path = ModulePath();
    if (path.empty()) return SELFREG_E_CLASS;
    for (const ClassEntry& c : kClasses) {
        std::string key = std::string("CLSID\\") + c.id;
        RegistryKey cls = RegistryKey::Create(HKEY_CLASSES_ROOT, key);
        RegistryKey server = RegistryKey::Create(HKEY_CLASSES_ROOT, key + "\\InprocServer32");
        RegistryKey control = RegistryKey::Create(HKEY_CLASSES_ROOT, key + "\\Control");
        RegistryKey typelib = RegistryKey::Create(HKEY_CLASSES_ROOT, key + "\\TypeLib");
        if (!cls.IsOpen() || !server.IsOpen() || !control.IsOpen() || !typelib.IsOpen() ||
            !cls.WriteString("", c.name) || !server.WriteString("", path) ||
            !server.WriteString("ThreadingModel", "Apartment") || !typelib.WriteString("", rdpcontrol::kTypeLibId))
            return SELFREG_E_CLASS;
    }
    // KelClient reads the control's version from the file this key names.
    RegistryKey lib = RegistryKey::Create(HKEY_CLASSES_ROOT, TypeLibVersionKey());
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
    for (const ClassEntry& c : kClasses) ok = RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, std::string("CLSID\\") + c.id) && ok;
    ok = RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, std::string("TypeLib\\") + rdpcontrol::kTypeLibId) && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
}
