/*
 * Holds the module-wide state that the in-process servers share, along with the helpers they call.
 * The lock count goes up and down with every ComObject's construction and destruction and with
 * LockServer. The module instance is recorded by DllMain first, and ModulePath and registration
 * read it later. GetClassFactory makes a new factory for each request, and that factory passes
 * CreateInstance on to the server's own creation function together with the class id it was made
 * for. The other functions convert between ANSI and wide text and unpack or fill the VARIANTs of
 * late-bound calls.
 */
#include "ComServer.h"

#include <olectl.h>

#include <new>

#include "Registry.h"

namespace comserver {

namespace {

// Set at DLL_PROCESS_ATTACH through ModuleMain; while it is null, GetModuleFileNameA in ModulePath
// names the host executable instead of the DLL.
HINSTANCE g_instance = nullptr;
// Number of live ComObjects plus LockServer(TRUE) calls not yet matched by LockServer(FALSE); it
// changes only through the Interlocked calls below.
LONG g_locks = 0;

// ComObject gives a new factory one reference; GetClassFactory adds the caller's through
// QueryInterface and then drops that first one.
class ClassFactory : public IClassFactory, public ComObject<ClassFactory> {
public:
    ClassFactory(CreateInstanceFn create, const CLSID& clsid) : create_(create), clsid_(clsid) {}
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
    // *out is cleared before anything else, so a failure never leaves a stale pointer; aggregation
    // is refused before the creation function is called.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return create_(clsid_, riid, out);
    }
    // Moves the same count that ComObject moves, so a locked server still counts as in use after
    // the factory itself is released.
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) ModuleAddRef();
        else ModuleRelease();
        return S_OK;
    }

private:
    CreateInstanceFn create_;
    CLSID clsid_;
};

}  // namespace

void SetModuleInstance(HINSTANCE instance) { g_instance = instance; }
HINSTANCE ModuleInstance() { return g_instance; }
void ModuleAddRef() { InterlockedIncrement(&g_locks); }
void ModuleRelease() { InterlockedDecrement(&g_locks); }
LONG ModuleLocks() { return g_locks; }

// On detach, the window classes are unregistered only when reserved is null, which is a
// FreeLibrary unload rather than process exit; thread attach and detach calls are switched off
// because they would be ignored anyway.
BOOL ModuleMain(HINSTANCE instance, DWORD reason, LPVOID reserved, void (*unregisterWindowClasses)()) {
    if (reason == DLL_PROCESS_ATTACH) {
        SetModuleInstance(instance);
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && !reserved && unregisterWindowClasses) {
        unregisterWindowClasses();
    }
    return TRUE;
}

bool IsActivatingVerb(LONG verb) {
    return verb == OLEIVERB_INPLACEACTIVATE || verb == OLEIVERB_SHOW || verb == OLEIVERB_UIACTIVATE ||
           verb == OLEIVERB_PRIMARY;
}

// Fails with E_NOINTERFACE when the chosen site lacks IOleInPlaceSite and with E_FAIL when it
// refuses activation. After OnInPlaceActivate, *pos starts as rect (or an empty rect) and
// GetWindowContext may overwrite it with the site's placement. The frame and document windows are
// released at once, and success depends only on whether the site gave a parent window.
HRESULT ActivateInPlace(IOleClientSite* site, IOleClientSite* ownSite, LPCRECT rect, HWND* parent, RECT* pos) {
    IOleClientSite* useSite = site ? site : ownSite;
    if (!useSite) return E_UNEXPECTED;
    IOleInPlaceSite* inplace = nullptr;
    if (FAILED(useSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inplace))))
        return E_NOINTERFACE;
    if (inplace->CanInPlaceActivate() != S_OK) {
        inplace->Release();
        return E_FAIL;
    }
    inplace->OnInPlaceActivate();
    *parent = nullptr;
    *pos = rect ? *rect : RECT{0, 0, 0, 0};
    inplace->GetWindow(parent);
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* doc = nullptr;
    RECT clip;
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof frameInfo;
    if (SUCCEEDED(inplace->GetWindowContext(&frame, &doc, pos, &clip, &frameInfo))) {
        if (frame) frame->Release();
        if (doc) doc->Release();
    }
    inplace->Release();
    return *parent ? S_OK : E_FAIL;
}

// GetModuleFileNameA returns MAX_PATH when it truncates, so a too-long path gives an empty string,
// the same as a failure where n is 0.
std::string ModulePath() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(g_instance, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

// Works in two passes: the first call, with no buffer, returns the byte count, and the second
// fills a string of exactly that size. The explicit length carries embedded nulls through and adds
// no terminator.
std::string ToAnsi(const wchar_t* text, UINT length) {
    if (!text || length == 0) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

// Uses the same two-pass sizing in the other direction; a text of n bytes becomes as many wide
// units as the code page yields, not necessarily n.
std::wstring ToWide(const std::string& ansi) {
    if (ansi.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), out.data(), n);
    return out;
}

// On success the caller holds the only reference. On failure the Release takes the count to zero
// and deletes the factory, and *out has already been set to null by QueryInterface.
HRESULT GetClassFactory(CreateInstanceFn create, const CLSID& clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ClassFactory* factory = new (std::nothrow) ClassFactory(create, clsid);
    if (!factory) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, out);
    factory->Release();
    return hr;
}

// Both keys are opened before anything is written. The && chain stops at the first failed open or
// write, and values written before that point stay in place.
bool RegisterInprocClass(const char* classId, const char* name) {
    const std::string path = ModulePath();
    if (path.empty()) return false;
    const std::string key = std::string("CLSID\\") + classId;
    RegistryKey cls = RegistryKey::Create(HKEY_CLASSES_ROOT, key);
    RegistryKey server = RegistryKey::Create(HKEY_CLASSES_ROOT, key + "\\InprocServer32");
    return cls.IsOpen() && server.IsOpen() && cls.WriteString("", name) && server.WriteString("", path) &&
           server.WriteString("ThreadingModel", "Apartment");
}

// With no EXCEPINFO, the plain hr is returned. Otherwise the caller gets DISP_E_EXCEPTION, finds
// hr in scode, and owns the two BSTRs.
HRESULT Fail(EXCEPINFO* info, HRESULT hr, const wchar_t* text) {
    if (!info) return hr;
    *info = EXCEPINFO{};
    info->bstrSource = SysAllocString(L"KelTestbed");
    info->bstrDescription = SysAllocString(text);
    info->scode = hr;
    return DISP_E_EXCEPTION;
}

// IDispatch stores arguments last-first, so declaration index i lives at rgvarg[cArgs-1-i]; with
// three arguments, i = 0 reads rgvarg[2]. Any conversion failure becomes DISP_E_TYPEMISMATCH, and
// on success the caller must clear out.
HRESULT Argument(const DISPPARAMS* params, UINT i, VARTYPE type, VARIANT* out) {
    if (!params || i >= params->cArgs) return DISP_E_BADPARAMCOUNT;
    VariantInit(out);
    HRESULT hr = VariantChangeType(out, &params->rgvarg[params->cArgs - 1 - i], 0, type);
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

// rawBytes gets the BSTR's UTF-16 bytes unconverted, two per unit, so characters that the ANSI
// code page would alter can still be seen; a null BSTR leaves both strings empty.
HRESULT StringArgument(const DISPPARAMS* params, UINT i, std::string* out, std::string* rawBytes) {
    VARIANT v;
    HRESULT hr = Argument(params, i, VT_BSTR, &v);
    if (FAILED(hr)) return hr;
    *out = ToAnsi(v.bstrVal, SysStringLen(v.bstrVal));
    if (rawBytes) rawBytes->assign(reinterpret_cast<const char*>(v.bstrVal), v.bstrVal ? SysStringByteLen(v.bstrVal) : 0);
    VariantClear(&v);
    return S_OK;
}

// A null result means the caller expects no return value, which still counts as success; the same
// holds for the two functions below.
HRESULT ReturnLong(long value, VARIANT* result) {
    if (!result) return S_OK;
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = value;
    return S_OK;
}

// This is the only one of these that can fail: when allocation fails, result stays VT_BSTR with a
// null value and E_OUTOFMEMORY is returned.
HRESULT ReturnString(const std::wstring& value, VARIANT* result) {
    if (!result) return S_OK;
    VariantInit(result);
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    return result->bstrVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT ReturnBool(bool value, VARIANT* result) {
    if (!result) return S_OK;
    VariantInit(result);
    result->vt = VT_BOOL;
    result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace comserver
