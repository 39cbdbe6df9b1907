/*
 * Wraps COM automation and ActiveX hosting for the rest of the program. Variant owns one VARIANT
 * and converts it to and from system-code-page strings, integers and booleans. DispatchObject
 * holds one counted IDispatch reference and turns named gets, puts and calls into
 * IDispatch::Invoke, throwing ComError with the HRESULT on failure. ActiveXHost creates a child
 * window, creates the control in-process and activates it in place through an AxHostSite that
 * serves as client site, in-place site and frame. EventSink connects an AxEventSinkObject to a
 * connection point, and the type-information helpers find a control's dual default interface and
 * default event interface.
 */
#include "ActiveXHost.h"

#include "Wnd.h"

#include <olectl.h>

#include <cstdio>
#include <utility>

namespace {

// Formats an HRESULT as 0x and eight uppercase hex digits, so E_FAIL reads "0x80004005"; the
// 16-byte buffer fits those 10 characters plus the terminator.
std::string HrText(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

// Converts in two passes. The first call, with no buffer, returns the wide length, and the second
// fills a string of exactly that size. Empty input returns an empty string without calling the
// API.
std::wstring ToWideAnsi(std::string_view ansi) {
    if (ansi.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), out.data(), n);
    return out;
}

// Uses the same two-pass pattern from UTF-16 back to the system code page. The length is passed
// explicitly, so embedded nulls are converted rather than ending the text.
std::string FromWideAnsi(const wchar_t* text, size_t len) {
    if (len == 0) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(len), out.data(), n, nullptr, nullptr);
    return out;
}

// COM reference counting shared by the small objects below.
template <class Derived>
class RefCounted {
public:
    // The count changes only through interlocked operations, so concurrent AddRef and Release
    // calls cannot lose updates.
    ULONG AddRefImpl() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG ReleaseImpl() {
        LONG n = InterlockedDecrement(&refs_);
        // At zero the object deletes itself through the Derived pointer, so the derived destructor
        // runs. Derived classes keep that destructor private and befriend RefCounted so that only
        // this line can delete them.
        if (n == 0) delete static_cast<Derived*>(this);
        return static_cast<ULONG>(n);
    }

private:
    // Starts at one because the creator holds the first reference and must Release it.
    LONG refs_ = 1;
};

}  // namespace

// The message ends with the formatted code, so ComError("IDispatch of the control", E_NOINTERFACE)
// reads "IDispatch of the control (0x80004002)". hr_ keeps the raw value for callers that test it.
ComError::ComError(const std::string& what, HRESULT hr) : std::runtime_error(what + " (" + HrText(hr) + ")"), hr_(hr) {}

// ---- Variant ----

Variant::Variant() { VariantInit(&v_); }
// VariantClear frees whatever the VARIANT owns: a BSTR is freed and an interface pointer is
// released.
Variant::~Variant() { VariantClear(&v_); }
// Makes a deep copy: VariantCopy duplicates a BSTR and AddRefs an interface. The const_cast exists
// only to match the API's non-const parameter.
Variant::Variant(const Variant& other) {
    VariantInit(&v_);
    VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));
}
Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        VariantClear(&v_);
        VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));
    }
    return *this;
}
// Takes over the raw VARIANT bits and resets the source to VT_EMPTY, so the source's destructor
// frees nothing that this object now owns.
Variant::Variant(Variant&& other) noexcept {
    v_ = other.v_;
    VariantInit(&other.v_);
}
Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        // Clears the old value first so that its BSTR or interface is not leaked when it is
        // overwritten.
        VariantClear(&v_);
        v_ = other.v_;
        VariantInit(&other.v_);
    }
    return *this;
}

Variant Variant::From(const VARIANT& v) {
    Variant out;
    // VariantCopyInd follows a VT_BYREF value to its target, so the result owns a copy of the data
    // and not a pointer into the caller's memory. This lets event arguments outlive the Invoke
    // call that delivered them.
    HRESULT hr = VariantCopyInd(&out.v_, const_cast<VARIANT*>(&v));
    if (FAILED(hr)) throw ComError("VariantCopyInd", hr);
    return out;
}

// The ANSI text is converted to UTF-16 before the BSTR is made, so "abc" becomes a BSTR of 3
// characters.
Variant Variant::Str(std::string_view ansi) { return Wide(ToWideAnsi(ansi)); }

Variant Variant::Wide(std::wstring_view text) {
    Variant out;
    out.v_.vt = VT_BSTR;
    // SysAllocStringLen copies exactly size characters, so embedded nulls survive. A null result
    // can only mean the allocation failed.
    out.v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!out.v_.bstrVal) throw ComError("SysAllocStringLen", E_OUTOFMEMORY);
    return out;
}

Variant Variant::Bytes(std::string_view bytes) {
    Variant out;
    out.v_.vt = VT_BSTR;
    // Stores the bytes unconverted, with the byte length given. For example, 5 bytes make a BSTR
    // whose SysStringByteLen is 5 and whose SysStringLen is 2. BstrBytes reads the bytes back
    // unchanged.
    out.v_.bstrVal = SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size()));
    if (!out.v_.bstrVal) throw ComError("SysAllocStringByteLen", E_OUTOFMEMORY);
    return out;
}

Variant Variant::I4(std::int32_t value) {
    Variant out;
    out.v_.vt = VT_I4;
    out.v_.lVal = value;
    return out;
}

Variant Variant::Bool(bool value) {
    Variant out;
    out.v_.vt = VT_BOOL;
    out.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return out;
}

std::int32_t Variant::ToInt() const {
    VARIANT tmp;
    VariantInit(&tmp);
    // VariantChangeType coerces any convertible type to VT_I4: the BSTR "42" gives 42 and VT_BOOL
    // true gives -1. Non-numeric text fails and throws. A VT_I4 owns nothing, so tmp needs no
    // VariantClear.
    HRESULT hr = VariantChangeType(&tmp, const_cast<VARIANT*>(&v_), 0, VT_I4);
    if (FAILED(hr)) throw ComError("VariantChangeType to VT_I4", hr);
    return tmp.lVal;
}

bool Variant::ToBool() const {
    VARIANT tmp;
    VariantInit(&tmp);
    HRESULT hr = VariantChangeType(&tmp, const_cast<VARIANT*>(&v_), 0, VT_BOOL);
    if (FAILED(hr)) throw ComError("VariantChangeType to VT_BOOL", hr);
    // Compares against VARIANT_FALSE instead of VARIANT_TRUE, so any nonzero boolVal counts as
    // true.
    return tmp.boolVal != VARIANT_FALSE;
}

std::wstring Variant::ToWide() const {
    // A BSTR is copied directly with its stored length, which keeps embedded nulls. A null BSTR
    // has length 0 and yields an empty string.
    if (v_.vt == VT_BSTR) return std::wstring(v_.bstrVal ? v_.bstrVal : L"", SysStringLen(v_.bstrVal));
    VARIANT tmp;
    VariantInit(&tmp);
    // Other types are coerced into a temporary BSTR, which must be cleared after it is copied out.
    HRESULT hr = VariantChangeType(&tmp, const_cast<VARIANT*>(&v_), 0, VT_BSTR);
    if (FAILED(hr)) throw ComError("VariantChangeType to VT_BSTR", hr);
    std::wstring out(tmp.bstrVal ? tmp.bstrVal : L"", SysStringLen(tmp.bstrVal));
    VariantClear(&tmp);
    return out;
}

std::string Variant::ToString() const {
    // Goes through ToWide, so a VT_I4 holding 7 yields "7".
    std::wstring w = ToWide();
    return FromWideAnsi(w.data(), w.size());
}

std::string Variant::BstrBytes() const {
    // Only a non-null BSTR yields bytes. Other types are not coerced and give an empty string.
    if (v_.vt != VT_BSTR || !v_.bstrVal) return {};
    return std::string(reinterpret_cast<const char*>(v_.bstrVal), SysStringByteLen(v_.bstrVal));
}

// Works only for VT_DISPATCH or VT_UNKNOWN. The pointer returned carries its own reference from
// QueryInterface, which the caller owns, while the Variant keeps its reference. A null pointer,
// any other type, or an object without IDispatch gives null.
IDispatch* Variant::DetachDispatch() const {
    IUnknown* unk = nullptr;
    if (v_.vt == VT_DISPATCH) unk = v_.pdispVal;
    else if (v_.vt == VT_UNKNOWN) unk = v_.punkVal;
    if (!unk) return nullptr;
    IDispatch* disp = nullptr;
    if (FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)))) return nullptr;
    return disp;
}

VARIANT* Variant::Put() {
    // Clears the old contents before handing out the VARIANT as an output slot, so a callee that
    // writes into it leaks nothing.
    VariantClear(&v_);
    return &v_;
}

// ---- DispatchObject ----

DispatchObject DispatchObject::Query(IUnknown* unknown) {
    IDispatch* disp = nullptr;
    // A failed or skipped query leaves disp null. The result is an empty object whose IdOf and
    // InvokeId calls throw E_POINTER; nothing is thrown here.
    if (unknown) unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
    return DispatchObject(disp);
}

DispatchObject::~DispatchObject() {
    if (disp_) disp_->Release();
}
DispatchObject::DispatchObject(const DispatchObject& other) : disp_(other.disp_) {
    if (disp_) disp_->AddRef();
}
DispatchObject& DispatchObject::operator=(const DispatchObject& other) {
    // AddRef comes before Release so that self-assignment cannot drop the last reference before it
    // is taken again.
    if (other.disp_) other.disp_->AddRef();
    if (disp_) disp_->Release();
    disp_ = other.disp_;
    return *this;
}
// The source is left null, so exactly one object releases the pointer.
DispatchObject::DispatchObject(DispatchObject&& other) noexcept : disp_(std::exchange(other.disp_, nullptr)) {}
DispatchObject& DispatchObject::operator=(DispatchObject&& other) noexcept {
    if (this != &other) {
        if (disp_) disp_->Release();
        disp_ = std::exchange(other.disp_, nullptr);
    }
    return *this;
}

DISPID DispatchObject::IdOf(std::string_view name) const {
    if (!disp_) throw ComError("no object for " + std::string(name), E_POINTER);
    std::wstring wide = ToWideAnsi(name);
    LPOLESTR names[1] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    // Resolves one ANSI name, converted to UTF-16, to its DISPID. An unknown name throws with the
    // name in the message.
    HRESULT hr = disp_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) throw ComError("GetIDsOfNames " + std::string(name), hr);
    return id;
}

bool DispatchObject::Has(std::string_view name) const {
    // Any ComError from the lookup, including E_POINTER for an empty object, becomes false.
    try {
        IdOf(name);
        return true;
    } catch (const ComError&) {
        return false;
    }
}

Variant DispatchObject::Invoke(std::string_view name, WORD flags, const std::vector<Variant>& args) const {
    // The name doubles as the label in error messages.
    return InvokeId(IdOf(name), std::string(name), flags, args);
}

Variant DispatchObject::InvokeId(DISPID id, const std::string& label, WORD flags,
                                 const std::vector<Variant>& args) const {
    if (!disp_) throw ComError("no object for " + label, E_POINTER);
    // IDispatch takes its arguments last first.
    std::vector<VARIANT> reversed(args.size());
    // Reverses the arguments, so {a, b, c} becomes rgvarg {c, b, a}. These are plain struct copies
    // that borrow storage owned by args. They are never cleared, so args alone frees the strings.
    for (size_t i = 0; i < args.size(); ++i) reversed[args.size() - 1 - i] = args[i].Get();
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    // A property put must label its value argument DISPID_PROPERTYPUT, so puts and put-refs pass
    // this single named argument.
    DISPID named = DISPID_PROPERTYPUT;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    Variant result;
    EXCEPINFO info{};
    UINT argErr = 0;
    // A put passes no result slot. Other calls receive the result in result, which Put() clears
    // first.
    HRESULT hr = disp_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                               (flags & DISPATCH_PROPERTYPUT) ? nullptr : result.Put(), &info, &argErr);
    if (FAILED(hr)) {
        std::string detail = "Invoke " + label;
        // For DISP_E_EXCEPTION the control's own description is appended. All three BSTRs in
        // EXCEPINFO are then freed; SysFreeString accepts null for fields left unfilled.
        if (hr == DISP_E_EXCEPTION && info.bstrDescription)
            detail += ": " + FromWideAnsi(info.bstrDescription, SysStringLen(info.bstrDescription));
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        // Reports the control's own scode instead of the generic DISP_E_EXCEPTION when the control
        // supplied one.
        if (hr == DISP_E_EXCEPTION && info.scode) hr = info.scode;
        throw ComError(detail, hr);
    }
    return result;
}

Variant DispatchObject::GetProperty(std::string_view name) const {
    return Invoke(name, DISPATCH_PROPERTYGET, {});
}

void DispatchObject::PutProperty(std::string_view name, const Variant& value) const {
    Invoke(name, DISPATCH_PROPERTYPUT, {value});
}

Variant DispatchObject::Call(std::string_view name, const std::vector<Variant>& args) const {
    return Invoke(name, DISPATCH_METHOD, args);
}

Variant DispatchObject::CallById(DISPID id, const std::vector<Variant>& args) const {
    // For a DISPID already known, such as one from EventInterface::IdOf, this skips name lookup.
    // The label reads "member 7" for id 7.
    return InvokeId(id, "member " + std::to_string(id), DISPATCH_METHOD, args);
}

DispatchObject DispatchObject::GetObject(std::string_view name) const {
    // Reads the property and requires an object in it. Empty, numeric or non-IDispatch values
    // throw E_NOINTERFACE.
    DispatchObject out(GetProperty(name).DetachDispatch());
    if (!out) throw ComError("property " + std::string(name) + " holds no object", E_NOINTERFACE);
    return out;
}

// ---- ActiveXHost ----

// The container side of in-place activation: client site, in-place site and
// the frame. The control asks the frame for nothing we need to offer, so most
// frame calls are polite refusals.
class AxHostSite : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, RefCounted<AxHostSite> {
public:
    // window_ is the host's child window, not owned here. Detach nulls it during host destruction,
    // after which GetWindow fails and CanInPlaceActivate returns S_FALSE to controls still holding
    // the site.
    explicit AxHostSite(HWND window) : window_(window) {}
    void Detach() { window_ = nullptr; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // IUnknown maps to the IOleClientSite base, so every IUnknown query returns the same
        // pointer, as COM identity needs. IOleWindow and IOleInPlaceUIWindow map to the derived
        // interfaces that include them.
        if (riid == IID_IUnknown || riid == IID_IOleClientSite) *out = static_cast<IOleClientSite*>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite) *out = static_cast<IOleInPlaceSite*>(this);
        else if (riid == IID_IOleInPlaceUIWindow || riid == IID_IOleInPlaceFrame)
            *out = static_cast<IOleInPlaceFrame*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // Each successful query adds one reference, which the caller owns.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer** out) override {
        // No container object is offered; out is nulled before the failure is returned.
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (for both the site and the frame)
    STDMETHODIMP GetWindow(HWND* out) override {
        if (!out) return E_POINTER;
        *out = window_;
        // Serves both the site and the frame, which share one window.
        return window_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return window_ ? S_OK : S_FALSE; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) override {
        // Gives the control this object as the frame, with a reference the control must release,
        // and no separate document window. The host window's whole client area serves as both the
        // position and the clip rectangle.
        if (!frame || !doc || !pos || !clip) return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *doc = nullptr;
        GetClientRect(window_, pos);
        *clip = *pos;
        if (info) {
            info->fMDIApp = FALSE;
            // The frame window is the host's top-level ancestor. No accelerators are listed, which
            // agrees with TranslateAccelerator always answering S_FALSE.
            info->hwndFrame = window_ ? GetAncestor(window_, GA_ROOT) : nullptr;
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow / IOleInPlaceFrame
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    // INPLACE_E_NOTOOLSPACE tells the control that no toolbar or border space is available.
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE tells the control that the message was not an accelerator of the container.
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    friend class RefCounted<AxHostSite>;
    // Deletion happens only in ReleaseImpl, when the count reaches zero.
    virtual ~AxHostSite() = default;
    HWND window_;
};

namespace {
// The window class shared by every host window in the process.
const char kHostClass[] = "KelAxHost";

void RegisterHostClass() {
    // The static initializer makes the registration run once per process, and a class that is
    // already registered counts as success. With DefWindowProcA as its procedure, the host window
    // handles no messages itself. A failed registration surfaces as the CreateWindowExA failure in
    // Create.
    static bool done = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kHostClass;
        return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    (void)done;
}
}  // namespace

std::unique_ptr<ActiveXHost> ActiveXHost::Create(HWND parent, const CLSID& clsid, const RECT& rect) {
    RegisterHostClass();
    std::unique_ptr<ActiveXHost> host(new ActiveXHost());
    // The size comes from the rect, so {10, 20, 110, 70} gives a 100 by 50 window at (10, 20) in
    // the parent's coordinates.
    host->window_ = CreateWindowExA(0, kHostClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                    rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                                    nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!host->window_) throw ComError("CreateWindowEx for the control host", HRESULT_FROM_WIN32(GetLastError()));
    // Runs only after the window exists, because both the site and DoVerb use it. If Activate
    // throws, the unique_ptr runs the destructor, which skips members that are still null.
    host->Activate(clsid, rect);
    return host;
}

void ActiveXHost::Activate(const CLSID& clsid, const RECT& rect) {
    IOleObject* ole = nullptr;
    // Only in-process servers are accepted.
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, reinterpret_cast<void**>(&ole));
    if (FAILED(hr)) throw ComError("CoCreateInstance of the control", hr);
    // Stored at once so that the destructor releases it if a later step throws.
    control_ = ole;
    // site_ holds the site's initial reference; SetClientSite lets the control take references of
    // its own.
    site_ = new AxHostSite(window_);
    hr = ole->SetClientSite(site_);
    if (FAILED(hr)) throw ComError("IOleObject::SetClientSite", hr);
    IPersistStreamInit* persist = nullptr;
    // A control that supports IPersistStreamInit is given a fresh state with InitNew before
    // activation. A control without it is used as it is.
    if (SUCCEEDED(ole->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
        hr = persist->InitNew();
        persist->Release();
        if (FAILED(hr)) throw ComError("IPersistStreamInit::InitNew", hr);
    }
    // DoVerb takes the area in host-window coordinates, so it starts at 0,0 with the rect's size.
    RECT client{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    hr = ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0, window_, &client);
    if (FAILED(hr)) throw ComError("IOleObject::DoVerb in-place activate", hr);
}

ActiveXHost::~ActiveXHost() {
    // Tears down in reverse order. The control is deactivated in place and closed without saving,
    // and its client site is cleared before the control is released. The site is then detached so
    // that any references still held to it see no window, and the window is destroyed last.
    if (control_) {
        IOleInPlaceObject* inplace = nullptr;
        if (SUCCEEDED(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inplace)))) {
            inplace->InPlaceDeactivate();
            inplace->Release();
        }
        IOleObject* ole = nullptr;
        if (SUCCEEDED(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
            ole->Close(OLECLOSE_NOSAVE);
            ole->SetClientSite(nullptr);
            ole->Release();
        }
        control_->Release();
    }
    if (site_) {
        site_->Detach();
        site_->Release();
    }
    if (window_) DestroyWindow(window_);
}

void ActiveXHost::SetBounds(const RECT& rect) {
    // Moves the host window, then tells the control its new area in host coordinates, using it for
    // both position and clip.
    MoveWindow(window_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    IOleInPlaceObject* inplace = nullptr;
    if (control_ && SUCCEEDED(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inplace)))) {
        RECT client{0, 0, rect.right - rect.left, rect.bottom - rect.top};
        inplace->SetObjectRects(&client, &client);
        inplace->Release();
    }
}

// ---- EventSink ----

class AxEventSinkObject : public IDispatch, RefCounted<AxEventSinkObject> {
public:
    // iid_ is the event interface this sink answers for besides IDispatch, so a connection point
    // that queries for it succeeds.
    AxEventSinkObject(const IID& iid, EventSink::Handler handler) : iid_(iid), handler_(std::move(handler)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == iid_) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        // Reports no type information, and GetIDsOfNames is unsupported, so events arrive by
        // DISPID alone.
        if (count) *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        // After Drop, events are accepted and ignored.
        if (!handler_) return S_OK;
        // The handler may open a box whose loop delivers the control's next
        // events; whatever those free (the control among it) must wait for
        // this one to return.
        const HandlerFrame frame;
        // A failing handler must not unwind into the control that raised the event.
        try {
            std::vector<Variant> args;
            if (params) {
                args.reserve(params->cArgs);
                // rgvarg holds the arguments last first, so walking from cArgs down restores call
                // order: with 3 arguments this reads rgvarg[2], [1], then [0]. Variant::From
                // copies through by-reference values, so the handler owns what it receives.
                for (UINT i = params->cArgs; i > 0; --i) args.push_back(Variant::From(params->rgvarg[i - 1]));
            }
            handler_(id, args);
            return S_OK;
        } catch (...) {
            // Any exception becomes DISP_E_EXCEPTION, with EXCEPINFO left unfilled.
            return DISP_E_EXCEPTION;
        }
    }
    // Leaves a sink that the source may still reference unable to reach the handler.
    void Drop() { handler_ = nullptr; }

private:
    friend class RefCounted<AxEventSinkObject>;
    virtual ~AxEventSinkObject() = default;
    IID iid_;
    EventSink::Handler handler_;
};

EventSink::EventSink(IUnknown* source, const IID& eventIid, Handler handler) {
    if (!source) throw ComError("no event source", E_POINTER);
    IConnectionPointContainer* container = nullptr;
    HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr)) throw ComError("IConnectionPointContainer", hr);
    // The connection point's reference is kept in point_ and released in the destructor.
    hr = container->FindConnectionPoint(eventIid, &point_);
    container->Release();
    if (FAILED(hr)) throw ComError("FindConnectionPoint", hr);
    sink_ = new AxEventSinkObject(eventIid, std::move(handler));
    // sink_ keeps the sink's initial reference, and the connection point takes its own during
    // Advise. On failure both are released here, because a throwing constructor never reaches the
    // destructor.
    hr = point_->Advise(static_cast<IDispatch*>(sink_), &cookie_);
    if (FAILED(hr)) {
        sink_->Release();
        point_->Release();
        throw ComError("IConnectionPoint::Advise", hr);
    }
}

EventSink::~EventSink() {
    // Drop comes first, so an event that arrives during Unadvise reaches no handler. The sink
    // reference is released last, after the connection point has let go.
    sink_->Drop();
    point_->Unadvise(cookie_);
    point_->Release();
    sink_->Release();
}

// ---- type information ----

namespace {

// ITypeInfo's attributes for the lifetime of one scope.
class TypeAttr {
public:
    explicit TypeAttr(ITypeInfo* info) : info_(info) {
        const HRESULT hr = info_->GetTypeAttr(&attr_);
        // Throws unless attributes came back, so operator-> always returns a valid pointer. The
        // destructor hands them back to the same ITypeInfo.
        if (FAILED(hr) || !attr_) throw ComError("ITypeInfo::GetTypeAttr", FAILED(hr) ? hr : E_FAIL);
    }
    ~TypeAttr() { info_->ReleaseTypeAttr(attr_); }
    TypeAttr(const TypeAttr&) = delete;
    TypeAttr& operator=(const TypeAttr&) = delete;
    const TYPEATTR* operator->() const { return attr_; }

private:
    ITypeInfo* info_;
    TYPEATTR* attr_ = nullptr;
};

// Released at the end of the scope.
template <class T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
    // Exposes the slot for an out-parameter without releasing any current value, so it is called
    // only while p is null.
    T** Put() { return &p; }
    // Gives up ownership: the caller receives the reference and nothing is released.
    T* Detach() {
        T* out = p;
        p = nullptr;
        return out;
    }
};

ITypeInfo* DispatchTypeInfo(IUnknown* control) {
    ComRef<IDispatch> dispatch;
    HRESULT hr = control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Put()));
    // Returns the type info of the control's IDispatch at index 0, with a reference owned by the
    // caller. A control without IDispatch, or with a type-info count of zero, throws.
    if (FAILED(hr) || !dispatch.p) throw ComError("IDispatch of the control", FAILED(hr) ? hr : E_NOINTERFACE);
    UINT count = 0;
    hr = dispatch.p->GetTypeInfoCount(&count);
    if (FAILED(hr) || count == 0) throw ComError("the control has no type information", FAILED(hr) ? hr : E_NOTIMPL);
    ComRef<ITypeInfo> info;
    hr = dispatch.p->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put());
    if (FAILED(hr) || !info.p) throw ComError("IDispatch::GetTypeInfo", FAILED(hr) ? hr : E_FAIL);
    return info.Detach();
}

ITypeInfo* RefTypeInfo(ITypeInfo* info, UINT implIndex) {
    HREFTYPE ref = 0;
    // Follows implementation entry implIndex to its type info. For a dual dispinterface, index -1
    // yields the vtable side of the interface.
    HRESULT hr = info->GetRefTypeOfImplType(implIndex, &ref);
    if (FAILED(hr)) throw ComError("ITypeInfo::GetRefTypeOfImplType", hr);
    ComRef<ITypeInfo> target;
    hr = info->GetRefTypeInfo(ref, target.Put());
    if (FAILED(hr) || !target.p) throw ComError("ITypeInfo::GetRefTypeInfo", FAILED(hr) ? hr : E_FAIL);
    return target.Detach();
}

// The coclass's default source interface; null when it lists none.
ITypeInfo* DefaultSource(ITypeInfo* coclass) {
    // The attributes are held while the loop reads cImplTypes, and non-coclass type infos give
    // null.
    const TypeAttr attr(coclass);
    if (attr->typekind != TKIND_COCLASS) return nullptr;
    for (UINT i = 0; i < attr->cImplTypes; ++i) {
        INT flags = 0;
        if (FAILED(coclass->GetImplTypeFlags(i, &flags))) continue;
        // Only an entry flagged both default and source qualifies. Entries whose flags cannot be
        // read are skipped.
        if ((flags & IMPLTYPEFLAG_FDEFAULT) && (flags & IMPLTYPEFLAG_FSOURCE)) return RefTypeInfo(coclass, i);
    }
    return nullptr;
}

// The coclass description: from IProvideClassInfo, else from the type library.
ITypeInfo* CoclassInfo(IUnknown* control, const CLSID& clsid) {
    // Every failure here returns null rather than throwing, including a missing IDispatch, a
    // missing containing library, or a CLSID not in the library.
    ComRef<IProvideClassInfo> provider;
    if (SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(provider.Put()))) &&
        provider.p) {
        ComRef<ITypeInfo> coclass;
        if (SUCCEEDED(provider.p->GetClassInfo(coclass.Put())) && coclass.p) return coclass.Detach();
    }
    ComRef<ITypeInfo> dispatchInfo;
    try {
        dispatchInfo.p = DispatchTypeInfo(control);
    } catch (const ComError&) {
        return nullptr;
    }
    ComRef<ITypeLib> library;
    UINT index = 0;
    // The coclass is looked up by CLSID in the library that contains the IDispatch type info.
    if (FAILED(dispatchInfo.p->GetContainingTypeLib(library.Put(), &index)) || !library.p) return nullptr;
    ComRef<ITypeInfo> coclass;
    if (FAILED(library.p->GetTypeInfoOfGuid(clsid, coclass.Put()))) return nullptr;
    return coclass.Detach();
}

}  // namespace

IUnknown* QueryDefaultInterface(IUnknown* control, unsigned slots) {
    if (!control) throw ComError("no control", E_POINTER);
    ComRef<ITypeInfo> info;
    // Checks that the default interface has at least slots vtable entries, so slots 10 on a 64-bit
    // build needs cbSizeVft of 80 bytes or more. A pure dispinterface throws and a dual one is
    // swapped for its vtable side. The returned interface carries a reference the caller must
    // release.
    info.p = DispatchTypeInfo(control);
    TYPEKIND kind;
    WORD flags;
    {
        // These attributes are read in their own scope so they are returned before info.p is
        // replaced below.
        const TypeAttr attr(info.p);
        kind = attr->typekind;
        flags = attr->wTypeFlags;
    }
    if (kind == TKIND_DISPATCH) {
        // A pure dispinterface has no slots beyond IDispatch's.
        if (!(flags & TYPEFLAG_FDUAL)) throw ComError("the default interface is not dual", E_NOINTERFACE);
        // The dispinterface's type info is released and the vtable side takes its place in the
        // same ComRef, which then owns it.
        ITypeInfo* vtableSide = RefTypeInfo(info.p, static_cast<UINT>(-1));
        info.p->Release();
        info.p = vtableSide;
    }
    IID iid{};
    {
        const TypeAttr attr(info.p);
        if (attr->typekind != TKIND_INTERFACE) throw ComError("the default interface has no vtable", E_NOINTERFACE);
        // A slot is one pointer-sized vtable entry, and the check covers IUnknown's slots too.
        if (attr->cbSizeVft < slots * sizeof(void*))
            throw ComError("the default interface has too few slots", E_NOINTERFACE);
        iid = attr->guid;
    }
    IUnknown* found = nullptr;
    const HRESULT hr = control->QueryInterface(iid, reinterpret_cast<void**>(&found));
    if (FAILED(hr) || !found) throw ComError("the control's default interface", FAILED(hr) ? hr : E_NOINTERFACE);
    return found;
}

EventInterface::EventInterface(IUnknown* control, const CLSID& clsid) {
    if (!control) throw ComError("no control", E_POINTER);
    bool named = false;
    ComRef<IProvideClassInfo2> provider;
    if (SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(provider.Put()))) &&
        provider.p)
        named = SUCCEEDED(provider.p->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &iid_));
    // Takes the default event IID from IProvideClassInfo2 when it gives one, otherwise from the
    // coclass's default source interface. The type info is kept only when that source has the same
    // IID. Otherwise only iid_ is known and IdOf throws E_NOTIMPL.
    ComRef<ITypeInfo> coclass;
    // CoclassInfo gives null instead of throwing, so a control without a type library still works
    // when IProvideClassInfo2 named the IID.
    coclass.p = CoclassInfo(control, clsid);
    ComRef<ITypeInfo> source;
    if (coclass.p) source.p = DefaultSource(coclass.p);
    if (source.p) {
        const TypeAttr attr(source.p);
        // The class's own word on its default source comes first; a coclass
        // that names another describes some other interface.
        if (!named) iid_ = attr->guid;
        if (attr->guid == iid_) info_ = source.Detach();
        named = true;
    }
    if (!named) throw ComError("the control names no event interface", E_NOINTERFACE);
}

EventInterface::~EventInterface() {
    if (info_) info_->Release();
}

DISPID EventInterface::IdOf(const wchar_t* name) const {
    if (!info_) throw ComError("the event interface describes no members", E_NOTIMPL);
    MEMBERID id = MEMBERID_NIL;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // Resolves one wide name in the kept type info to the DISPID that an EventSink handler
    // receives for that event.
    const HRESULT hr = info_->GetIDsOfNames(names, 1, &id);
    if (FAILED(hr)) throw ComError("event member", hr);
    return id;
}
