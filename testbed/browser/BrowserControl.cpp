/*
 * Serves a COM object that a container hosts in place and drives through IDispatch by name.
 * CreateBrowser registers the window class and hands out the object; the container sets the client
 * site, then DoVerb opens a child window whose user data points back at the object, so that
 * WindowProc can call Paint. Navigate records the address, fetches it over HTTP and repaints,
 * while LocationURL and PageText read back the stored address and page. InPlaceDeactivate, reached
 * from Close and from the destructor, destroys the window and tells the site.
 */
#include "BrowserControl.h"

#include <olectl.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "HttpClient.h"

namespace browserstandin {

using namespace comserver;

namespace {

// Registered on each CreateBrowser and removed by UnregisterWindowClass, which Server.cpp passes
// to ModuleMain.
const char kWindowClass[] = "KelBrowserStandIn";

// The ids GetIDsOfNames hands out and Invoke switches on; 0 and negative ids never come from this
// table.
enum Member : DISPID { kNavigate = 1, kLocationURL = 2, kPageText = 3 };

// Pages longer than this are cut: the window shows only their start anyway.
constexpr std::size_t kMaxPage = 64 * 1024;

// Appends one line per call and does nothing when the variable is unset or empty; a file that
// cannot be opened is passed over without an error.
void Record(const std::string& address) {
    const char* path = std::getenv("KEL_BROWSER_RECORD");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "ab")) {
        std::fprintf(f, "%s\n", address.c_str());
        std::fclose(f);
    }
}

// Reference counting comes from ComObject<Browser>; the destructor is private, so the object ends
// only through Release.
class Browser : public IDispatch, public IOleObject, public IOleInPlaceObject, public ComObject<Browser> {
public:
    explicit Browser(const CLSID& clsid) : clsid_(clsid) {}

    // IOleWindow is answered with the IOleInPlaceObject base, which derives from it; IUnknown
    // always yields the IDispatch pointer, so every query for IUnknown gives the same address.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch) *out = static_cast<IDispatch*>(this);
        else if (riid == IID_IOleObject) *out = static_cast<IOleObject*>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject) *out = static_cast<IOleInPlaceObject*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Names match ignoring letter case; an unknown name gets DISPID_UNKNOWN and makes the whole
    // call return DISP_E_UNKNOWNNAME while known names still get their ids, so {"navigate", "Foo"}
    // gives {1, DISPID_UNKNOWN}.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        static const struct {
            const wchar_t* name;
            DISPID id;
        } kMembers[] = {{L"Navigate", kNavigate}, {L"LocationURL", kLocationURL}, {L"PageText", kPageText}};
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (const auto& m : kMembers)
                if (_wcsicmp(names[i], m.name) == 0) ids[i] = m.id;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    // Navigate must be called as a method; the two text members answer whatever the flags are, so
    // a property get or a method call both return the text.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                        UINT*) override {
        switch (id) {
        case kNavigate: {
            if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
            std::string address;
            const HRESULT hr = StringArgument(params, 0, &address);
            if (FAILED(hr)) return Fail(info, hr, L"Navigate takes the address as text");
            Navigate(address);
            return S_OK;
        }
        case kLocationURL:
            return ReturnString(ToWide(address_), result);
        case kPageText:
            return ReturnString(ToWide(page_), result);
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override {
        // The new site is held before the old one is let go, so setting the same site again does
        // not free it in between.
        if (site) site->AddRef();
        if (site_) site_->Release();
        site_ = site;
        return S_OK;
    }
    STDMETHODIMP GetClientSite(IOleClientSite** site) override {
        if (!site) return E_POINTER;
        *site = site_;
        if (site_) site_->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD) override { return InPlaceDeactivate(); }
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT rect) override {
        // A verb that does not activate is refused; a second activation while the window exists
        // returns S_OK and makes no new window.
        if (!IsActivatingVerb(verb)) return OLEOBJ_S_INVALIDVERB;
        if (window_) return S_OK;
        HWND parent = nullptr;
        RECT pos{};
        const HRESULT hr = ActivateInPlace(site, site_, rect, &parent, &pos);
        if (hr != S_OK) return hr;
        window_ = CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE, pos.left, pos.top,
                                  pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, ModuleInstance(),
                                  nullptr);
        if (!window_) return HRESULT_FROM_WIN32(GetLastError());
        // Set only after creation, so messages during CreateWindowExA find no object and
        // WindowProc passes them to DefWindowProcA.
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return S_OK;
    }
    STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = clsid_;
        return S_OK;
    }
    STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return OLE_S_USEREG; }
    STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return S_OK; }
    STDMETHODIMP GetExtent(DWORD, SIZEL* size) override {
        if (!size) return E_POINTER;
        *size = SIZEL{0, 0};
        return S_OK;
    }
    STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP Unadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override {
        if (!status) return E_POINTER;
        *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                  OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
        return S_OK;
    }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow / IOleInPlaceObject
    STDMETHODIMP GetWindow(HWND* out) override {
        if (!out) return E_POINTER;
        *out = window_;
        return window_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // window_ is cleared before the site is told, so GetWindow already answers E_FAIL during
    // OnInPlaceDeactivate; with no window this returns at once, which makes Close and the
    // destructor both harmless to repeat.
    STDMETHODIMP InPlaceDeactivate() override {
        if (!window_) return S_OK;
        DestroyWindow(window_);
        window_ = nullptr;
        IOleInPlaceSite* inplace = nullptr;
        if (site_ && SUCCEEDED(site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inplace)))) {
            inplace->OnInPlaceDeactivate();
            inplace->Release();
        }
        return S_OK;
    }
    STDMETHODIMP UIDeactivate() override { return S_OK; }
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT) override {
        if (window_ && pos)
            MoveWindow(window_, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
        return S_OK;
    }
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

    // The text area is the client rectangle less 8 pixels on each side; DT_NOPREFIX keeps an "&"
    // in an address or page visible instead of underlining the next letter.
    void Paint(HDC dc) const {
        RECT client;
        GetClientRect(window_, &client);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        RECT text = client;
        InflateRect(&text, -8, -8);
        const std::string shown = address_ + "\r\n\r\n" + page_;
        DrawTextA(dc, shown.c_str(), static_cast<int>(shown.size()), &text, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, oldFont);
    }

private:
    friend class ComObject<Browser>;
    ~Browser() override {
        // Deactivation comes first because it may still call the site, which is released only
        // afterwards.
        InPlaceDeactivate();
        if (site_) site_->Release();
    }

    // address_ is set and recorded before the fetch, so LocationURL shows the address even when
    // the fetch fails and page_ then holds the error text; the call blocks until HttpClient
    // returns. A 100000-byte body keeps its first 65536 bytes.
    void Navigate(const std::string& address) {
        address_ = address;
        Record(address);
        HttpClient http;
        http.SetReceiveTimeoutMs(5000);
        std::string body;
        if (http.Get(address, body))
            page_ = body.size() > kMaxPage ? body.substr(0, kMaxPage) : body;
        else
            page_ = "The page cannot be shown: " + http.LastError();
        if (window_) InvalidateRect(window_, nullptr, TRUE);
    }

    CLSID clsid_;
    IOleClientSite* site_ = nullptr;
    HWND window_ = nullptr;
    std::string address_;
    std::string page_;
};

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* browser = reinterpret_cast<Browser*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (msg == WM_PAINT && browser) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        browser->Paint(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Paint fills the whole client area itself, so the background erase is skipped.
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void RegisterWindowClass() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    RegisterClassExA(&wc);  // fails harmlessly once registered
}

}  // namespace

HRESULT CreateBrowser(const CLSID& clsid, REFIID riid, void** out) {
    RegisterWindowClass();
    // nothrow new lets a failed allocation come back as E_OUTOFMEMORY rather than an exception
    // leaving the COM call.
    Browser* browser = new (std::nothrow) Browser(clsid);
    if (!browser) return E_OUTOFMEMORY;
    const HRESULT hr = browser->QueryInterface(riid, out);
    // The query adds the caller's reference, and this Release drops the one CreateBrowser held, so
    // after a failed query nothing is left holding the object.
    browser->Release();
    return hr;
}

void UnregisterWindowClass() { UnregisterClassA(kWindowClass, ModuleInstance()); }

}  // namespace browserstandin
