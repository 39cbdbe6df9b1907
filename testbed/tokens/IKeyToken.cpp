/*
 * Implements a COM automation token object whose answers come from LoadTokenConfig, read anew on
 * each call so that a test can change the file while the object lives. Callers go through Open,
 * VerifyPIN and SelectApplication, in that order, before ReadItem or Response. opened_,
 * pinVerified_ and applicationSelected_ record these steps, and a presence check that finds the
 * token absent clears all three. A timer on a hidden message-only window calls Poll, which fires
 * the insert or remove event through events_ when presence changes. Invoke routes dispatch ids to
 * the same methods that the vtable exposes.
 */
#include "IKeyToken.h"

#include <olectl.h>

#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "TokenConfig.h"

namespace ikeystandin {

using namespace comserver;

namespace {

const char kWindowClass[] = "KelIKeyStandInWatch";
// Timer id checked by WatchProc; only this timer leads to a Poll.
constexpr UINT_PTR kPollTimer = 1;
// Fast enough that a test's change of the file shows within a fraction of a second.
constexpr UINT kPollMs = 100;

// Failures the methods return. Most methods check presence first, so a missing token is reported
// ahead of a step that was missed.
const HRESULT kNoToken = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
const HRESULT kNotReady = E_UNEXPECTED;  // a step before this one was not done
const HRESULT kWrongPin = E_ACCESSDENIED;
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// Uses the BSTR's stored length rather than its ending zero.
std::string FromBstr(BSTR text) { return ToAnsi(text, SysStringLen(text)); }

// The new BSTR belongs to the caller; a failed allocation gives E_OUTOFMEMORY.
HRESULT ToBstr(const std::string& text, BSTR* out) {
    if (!out) return E_POINTER;
    const std::wstring wide = ToWide(text);
    *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The object pointer sits in GWLP_USERDATA. The destructor zeroes it before destroying the window,
// so a late timer message finds null and does nothing.
LRESULT CALLBACK WatchProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER && wp == kPollTimer) {
        if (auto* token = reinterpret_cast<IKeyToken*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA))) token->Poll();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// HWND_MESSAGE makes a message-only window that is never shown; it exists only to receive the
// timer messages through the creating thread's message loop.
HWND CreateWatchWindow() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WatchProc;
    wc.hInstance = ModuleInstance();
    wc.lpszClassName = kWindowClass;
    RegisterClassExA(&wc);  // fails harmlessly once registered
    return CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ModuleInstance(), nullptr);
}

// Success codes pass through untouched. A failure goes to Fail together with the EXCEPINFO and the
// member's name followed by " refused".
HRESULT Described(EXCEPINFO* info, HRESULT hr, const wchar_t* member) {
    if (SUCCEEDED(hr)) return hr;
    std::wstring text = std::wstring(member) + L" refused";
    return Fail(info, hr, text.c_str());
}

}  // namespace

// The class registration that CreateWatchWindow makes outlives its windows, so it is undone here.
void UnregisterWindowClass() { UnregisterClassA(kWindowClass, ModuleInstance()); }

// The config's failCreate makes creation fail before any object exists.
HRESULT CreateToken(const CLSID&, REFIID riid, void** out) {
    if (LoadTokenConfig().failCreate) return E_FAIL;
    IKeyToken* token = new (std::nothrow) IKeyToken();
    if (!token) return E_OUTOFMEMORY;
    HRESULT hr = token->QueryInterface(riid, out);
    token->Release();
    return hr;
}

// Remembers the presence at creation in present_, so Poll fires only on a later change. Without a
// window the object still answers calls but never fires events.
IKeyToken::IKeyToken()
    : events_(static_cast<IConnectionPointContainer&>(*this), kEventIid),
      present_(LoadTokenConfig().present) {
    window_ = CreateWatchWindow();
    if (window_) {
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetTimer(window_, kPollTimer, kPollMs, nullptr);
    }
}

// Stops the timer and clears the window's object pointer before destroying the window, then lets
// events_ release its sinks.
IKeyToken::~IKeyToken() {
    if (window_) {
        KillTimer(window_, kPollTimer);
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    events_.ReleaseAll();
}

// Compares the file's presence with the last value seen. A removal clears every step, so after
// reinsertion the caller must start again at Open.
void IKeyToken::Poll() {
    const bool present = LoadTokenConfig().present;
    if (present == present_) return;
    present_ = present;
    if (!present) opened_ = pinVerified_ = applicationSelected_ = false;
    // A sink may drop the last reference while it handles the event.
    AddRef();
    // Neither event carries arguments.
    std::vector<VARIANT> none;
    events_.Fire(present ? kOnInsert : kOnRemove, none);
    Release();
}

// Reads presence afresh rather than using present_, so a removal is seen before the timer's next
// tick.
HRESULT IKeyToken::CheckPresent() {
    if (LoadTokenConfig().present) return S_OK;
    opened_ = pinVerified_ = applicationSelected_ = false;
    return kNoToken;
}

STDMETHODIMP IKeyToken::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    // Only the ids that its type information gives, as a real control.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kInterfaceIid)
        *out = static_cast<IiKeyAuthStandIn*>(this);
    else if (riid == IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else if ((riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2) && !LoadTokenConfig().noClassInfo)
        *out = static_cast<IProvideClassInfo2*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Adds one reference for each successful query, whichever interface pointer was returned.
    AddRef();
    return S_OK;
}

STDMETHODIMP IKeyToken::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP IKeyToken::GetTypeInfo(UINT index, LCID, ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only index 0 exists, matching the count of 1 from GetTypeInfoCount.
    if (index != 0) return DISP_E_BADINDEX;
    *out = DefaultInterfaceInfo();
    return S_OK;
}

STDMETHODIMP IKeyToken::GetClassInfo(ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = CoclassInfo();
    return S_OK;
}

STDMETHODIMP IKeyToken::GetGUID(DWORD kind, GUID* out) {
    if (!out) return E_POINTER;
    // Only the default source interface is answered, with the same event id that
    // FindConnectionPoint accepts.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *out = kEventIid;
    return S_OK;
}

STDMETHODIMP IKeyToken::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    // The names as the type information gives them; no member takes named arguments.
    ITypeInfo* info = DefaultInterfaceInfo();
    const HRESULT hr = info->GetIDsOfNames(names, count, ids);
    info->Release();
    return hr;
}

STDMETHODIMP IKeyToken::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* info, UINT*) {
    // Ids without a member name are refused before any argument is read; for the others, a failure
    // gets its EXCEPINFO text through Described.
    const wchar_t* name = MemberName(id);
    if (!name) return DISP_E_MEMBERNOTFOUND;
    return Described(info, InvokeMember(id, flags, params, result), name);
}

HRESULT IKeyToken::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    // KeyPresent is the only property, and it is read-only; every other member must be invoked as
    // a method.
    if (id == kKeyPresent) {
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        VARIANT_BOOL present = VARIANT_FALSE;
        HRESULT hr = get_KeyPresent(&present);
        return FAILED(hr) ? hr : ReturnBool(present != VARIANT_FALSE, result);
    }
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    VARIANT text, a, b;
    HRESULT hr = S_OK;
    BSTR answer = nullptr;
    switch (id) {
    case kOpen:
        return Open();
    case kClose:
        return Close();
    case kVerifyPIN:
    case kSelectApplication:
        // The BSTR argument is cleared after the call, so the string does not outlive the
        // invocation.
        hr = Argument(params, 0, VT_BSTR, &text);
        if (FAILED(hr)) return hr;
        hr = id == kVerifyPIN ? VerifyPIN(text.bstrVal) : SelectApplication(text.bstrVal);
        VariantClear(&text);
        return hr;
    case kReadItem:
        // ReadItem and Response leave their string in answer, which is handed out below.
        hr = Argument(params, 0, VT_I4, &a);
        if (SUCCEEDED(hr)) hr = ReadItem(a.lVal, &answer);
        break;
    case kResponse:
        hr = Argument(params, 0, VT_I4, &a);
        if (SUCCEEDED(hr)) hr = Argument(params, 1, VT_I4, &b);
        if (SUCCEEDED(hr)) hr = Argument(params, 2, VT_BSTR, &text);
        // Stops at the first argument that fails, before Response is called.
        if (FAILED(hr)) return hr;
        hr = Response(a.lVal, b.lVal, text.bstrVal, &answer);
        VariantClear(&text);
        break;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
    if (FAILED(hr)) return hr;
    // A caller may pass no result VARIANT; the answer string is then freed here.
    if (!result) {
        SysFreeString(answer);
        return S_OK;
    }
    // The result takes ownership of answer, and the caller frees it along with the VARIANT.
    VariantInit(result);
    result->vt = VT_BSTR;
    result->bstrVal = answer;
    return S_OK;
}

STDMETHODIMP IKeyToken::Open() {
    HRESULT hr = CheckPresent();
    if (FAILED(hr)) return hr;
    opened_ = true;
    // Opening again resets the later steps, so the PIN and the application must be given anew.
    pinVerified_ = applicationSelected_ = false;
    return S_OK;
}

STDMETHODIMP IKeyToken::Close() {
    // Presence is not checked here; only a missing Open is refused.
    if (!opened_) return kNotReady;
    opened_ = pinVerified_ = applicationSelected_ = false;
    return S_OK;
}

STDMETHODIMP IKeyToken::VerifyPIN(BSTR pin) {
    HRESULT hr = CheckPresent();
    if (FAILED(hr)) return hr;
    if (!opened_) return kNotReady;
    // A wrong PIN also undoes an earlier successful verification.
    pinVerified_ = FromBstr(pin) == LoadTokenConfig().pin;
    return pinVerified_ ? S_OK : kWrongPin;
}

STDMETHODIMP IKeyToken::SelectApplication(BSTR name) {
    HRESULT hr = CheckPresent();
    if (FAILED(hr)) return hr;
    // Needs a verified PIN, which in turn needed Open. An empty name never matches, even when the
    // configured application is empty.
    if (!pinVerified_) return kNotReady;
    const std::string wanted = FromBstr(name);
    applicationSelected_ = !wanted.empty() && wanted == LoadTokenConfig().application;
    return applicationSelected_ ? S_OK : kNotFound;
}

STDMETHODIMP IKeyToken::Response(long a, long b, BSTR challenge, BSTR* response) {
    // After this check *response is set to null, so every later failure leaves the caller no
    // string to free.
    if (!response) return E_POINTER;
    *response = nullptr;
    HRESULT hr = CheckPresent();
    if (FAILED(hr)) return hr;
    if (!applicationSelected_) return kNotReady;
    // The only operation the token's application offers.
    if (a != 3 || b != 4) return E_INVALIDARG;
    std::string answer;
    // When TokenResponse gives no answer for the challenge, kNotFound is returned.
    if (!TokenResponse(LoadTokenConfig(), FromBstr(challenge), answer)) return kNotFound;
    return ToBstr(answer, response);
}

STDMETHODIMP IKeyToken::ReadItem(long item, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    HRESULT hr = CheckPresent();
    if (FAILED(hr)) return hr;
    if (!applicationSelected_) return kNotReady;
    // Items are numbered 1 to 9 and stored at index item - 1, so item 3 reads items[2] when
    // hasItem[2] is set.
    if (item < 1 || item > 9) return E_INVALIDARG;
    // The config is read once here, so the flag and the text come from the same read of the file.
    const TokenConfig config = LoadTokenConfig();
    if (!config.hasItem[item - 1]) return kNotFound;
    return ToBstr(config.items[item - 1], text);
}

// Unlike the methods, this reports absence without clearing any step.
STDMETHODIMP IKeyToken::get_KeyPresent(VARIANT_BOOL* present) {
    if (!present) return E_POINTER;
    *present = LoadTokenConfig().present ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP IKeyToken::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    // Only the event interface has a connection point. The pointer handed out is the embedded
    // events_, which takes its own AddRef.
    if (riid != kEventIid) {
        *out = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    *out = &events_;
    events_.AddRef();
    return S_OK;
}

}  // namespace ikeystandin
