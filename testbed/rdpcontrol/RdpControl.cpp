#include "RdpControl.h"

#include <imm.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "RdpControlIds.h"
#include "RdpWire.h"

namespace rdpstandin {

namespace {

// Posted by the connection thread to the notify window; values from WM_APP up are left to
// applications, so no system message shares it.
constexpr UINT kConnectionMessage = WM_APP + 1;
// Each name is registered by RegisterClasses and removed by UnregisterWindowClasses; ControlProc
// finds the input window by its class.
const char kNotifyClass[] = "KelRdpStandInNotify";
const char kControlClass[] = "KelRdpStandIn";
const char kInputClass[] = "KelRdpStandInInput";

// Members beyond the plain properties, whose dispatch ids are 1 to N.
enum Member : DISPID {
    // Starting at 100 keeps these apart from the property ids only while the property table has
    // fewer than 100 entries, because Invoke tests the property range first.
    kMemberAdvancedSettings = 100,
    kMemberAdvancedSettings2,
    kMemberAdvancedSettings3,
    kMemberSecuredSettings,
    kMemberSecuredSettings2,
    // Read-only members: each answers a property get and nothing else.
    kConnected = 110,
    kExtendedDisconnectReason,
    kVersion,
    kCipherStrength,
    kMemberSecuredSettingsEnabled,
    kHorizontalScrollBarVisible,
    kVerticalScrollBarVisible,
    // The testbed's own: what was posted to the input window, one
    // "message wParam lParam" line (hexadecimal) each; any put clears it.
    kInputCaptureLog = 150,
    // Methods; InvokeMember reaches them only when DISPATCH_METHOD is among the flags.
    kConnect = 200,
    kDisconnect,
    kCreateVirtualChannels,
    kSendOnVirtualChannel,
    kSetVirtualChannelOptions,
    kGetVirtualChannelOptions,
    kRequestClose,
    kGetErrorDescription,
};

// A member's name and dispatch id for GetIDsOfNames, which compares names without regard to case.
struct NamedMember {
    const wchar_t* name;
    DISPID id;
};

// Consulted only when the name is not one of the plain properties, so a property of the same name
// would hide the member.
const NamedMember kMembers[] = {
    {L"AdvancedSettings", kMemberAdvancedSettings},
    {L"AdvancedSettings2", kMemberAdvancedSettings2},
    {L"AdvancedSettings3", kMemberAdvancedSettings3},
    {L"SecuredSettings", kMemberSecuredSettings},
    {L"SecuredSettings2", kMemberSecuredSettings2},
    {L"Connected", kConnected},
    {L"ExtendedDisconnectReason", kExtendedDisconnectReason},
    {L"Version", kVersion},
    {L"CipherStrength", kCipherStrength},
    {L"SecuredSettingsEnabled", kMemberSecuredSettingsEnabled},
    {L"HorizontalScrollBarVisible", kHorizontalScrollBarVisible},
    {L"VerticalScrollBarVisible", kVerticalScrollBarVisible},
    {L"InputCaptureLog", kInputCaptureLog},
    {L"Connect", kConnect},
    {L"Disconnect", kDisconnect},
    {L"CreateVirtualChannels", kCreateVirtualChannels},
    {L"SendOnVirtualChannel", kSendOnVirtualChannel},
    {L"SetVirtualChannelOptions", kSetVirtualChannelOptions},
    {L"GetVirtualChannelOptions", kGetVirtualChannelOptions},
    {L"RequestClose", kRequestClose},
    {L"GetErrorDescription", kGetErrorDescription},
};

// The platform's limits on static virtual channels.
constexpr size_t kMaxChannelName = 7;
// CreateVirtualChannels refuses the 31st name: the count is tested before each name is added.
constexpr size_t kMaxChannels = 30;

// The caller gets a new reference it must release; with no result slot nothing is added and the
// call still succeeds.
HRESULT ReturnObject(IDispatch* object, VARIANT* result) {
    if (!result) return S_OK;
    VariantInit(result);
    result->vt = VT_DISPATCH;
    result->pdispVal = object;
    object->AddRef();
    return S_OK;
}

// The control pointer kept in each window's GWLP_USERDATA; it is null until SetWindowLongPtrA runs
// after creation, so messages sent during CreateWindowExA reach no control.
RdpControl* ControlOf(HWND hwnd) { return reinterpret_cast<RdpControl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

// Runs on the thread that created the control; a post whose events were already taken by an
// earlier one, or that comes after the connection is gone, does nothing.
LRESULT CALLBACK NotifyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kConnectionMessage) {
        if (RdpControl* control = ControlOf(hwnd)) control->OnConnectionEvents();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Keeps the input window covering the whole client area; LOWORD and HIWORD of lp are the new
// client width and height.
LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SIZE) {
        if (HWND input = FindWindowExA(hwnd, nullptr, kInputClass, nullptr))
            MoveWindow(input, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Keyboard, mouse, focus and IME messages, plus everything from WM_USER up; InputProc then drops
// registered messages at 0xC000 and above.
bool IsInputMessage(UINT msg) {
    return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
           msg == WM_SETFOCUS || msg == WM_KILLFOCUS || (msg >= WM_IME_SETCONTEXT && msg <= WM_IME_KEYUP) ||
           (msg >= WM_IME_STARTCOMPOSITION && msg <= WM_IME_KEYLAST) || msg >= WM_USER;
}

// Plays the local input method, which the test display lacks: the text
// becomes the finished composition of the focused window's input context,
// and the system tells that window as it would after a real composition.
bool CompleteComposition(const COPYDATASTRUCT& data) {
    // GetFocus sees only focus held by this thread's queue, so with focus elsewhere the request
    // fails.
    HWND focus = GetFocus();
    HIMC context = focus ? ImmGetContext(focus) : nullptr;
    if (!context) return false;
    // The wide form: Wine's narrow one hands on a character count where a
    // byte count belongs and so keeps only part of the text.
    const int n = MultiByteToWideChar(CP_ACP, 0, static_cast<const char*>(data.lpData), static_cast<int>(data.cbData),
                                      nullptr, 0);
    std::wstring text(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, static_cast<const char*>(data.lpData), static_cast<int>(data.cbData),
                                   text.data(), n);
    // The composition is completed only when setting it succeeded.
    const bool ok = n > 0 &&
                    ImmSetCompositionStringW(context, SCS_SETSTR, text.data(),
                                             static_cast<DWORD>(text.size() * sizeof(wchar_t)), nullptr, 0) &&
                    ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
    // Released whatever the outcome, pairing the ImmGetContext above.
    ImmReleaseContext(focus, context);
    return ok;
}

// An input method's character as the system hands it to the focused window:
// a double-byte one with its lead byte in the high byte, repeat count 1.
bool SendImeChar(const COPYDATASTRUCT& data) {
    HWND focus = GetFocus();
    const auto* bytes = static_cast<const unsigned char*>(data.lpData);
    // One or two bytes only; three or none are refused.
    if (!focus || data.cbData < 1 || data.cbData > 2) return false;
    // Two bytes 0x82 and 0xA0 give wParam 0x82A0; one byte 0x41 gives 0x41.
    const WPARAM code = data.cbData == 2 ? (bytes[0] << 8) | bytes[1] : bytes[0];
    // Sent, not posted, so the focused window has handled the character before the request
    // returns.
    SendMessageA(focus, WM_IME_CHAR, code, 1);
    return true;
}

// The focused window's IME as a line of the log: its open status, the
// composition window's point and the caret.
std::string ImeStateLine() {
    // Produces a line such as "ime open=1 style=2 point=10,20 caret=5,6" ending in a newline, or
    // "ime none" with no focused context.
    HWND focus = GetFocus();
    HIMC context = focus ? ImmGetContext(focus) : nullptr;
    char line[160];
    if (!context) {
        std::snprintf(line, sizeof line, "ime none\n");
        return line;
    }
    COMPOSITIONFORM form{};
    ImmGetCompositionWindow(context, &form);
    POINT caret{};
    GetCaretPos(&caret);
    // The style is printed in hexadecimal without a prefix; snprintf cuts anything past 159
    // characters.
    std::snprintf(line, sizeof line, "ime open=%d style=%lX point=%ld,%ld caret=%ld,%ld\n",
                  ImmGetOpenStatus(context) ? 1 : 0, static_cast<unsigned long>(form.dwStyle), form.ptCurrentPos.x,
                  form.ptCurrentPos.y, caret.x, caret.y);
    ImmReleaseContext(focus, context);
    return line;
}

// Paints the remote screen, carries out IME requests and records input, passing the rest to the
// default procedure.
LRESULT CALLBACK InputProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The input window covers the control: the remote desktop shows on it.
    if (msg == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        if (RdpControl* control = ControlOf(hwnd)) control->PaintRemoteScreen(dc);
        EndPaint(hwnd, &paint);
        return 0;
    }
    // dwData selects the request and the return value tells the sender whether it was done;
    // composing and IME characters work without a control, the state line needs one to log to.
    if (msg == WM_COPYDATA && lp) {
        const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lp);
        RdpControl* control = ControlOf(hwnd);
        if (data.dwData == kInputComposeRequest) return CompleteComposition(data) ? TRUE : FALSE;
        if (data.dwData == kInputImeCharRequest) return SendImeChar(data) ? TRUE : FALSE;
        if (data.dwData == kInputImeStateRequest && control) {
            control->RecordLine(ImeStateLine());
            return TRUE;
        }
        return FALSE;
    }
    // Recorded messages below WM_USER still reach DefWindowProcA so focus and default key handling
    // go on; those from WM_USER up are answered with 0 here.
    if (IsInputMessage(msg) && msg < 0xC000) {
        if (RdpControl* control = ControlOf(hwnd)) control->RecordInput(msg, wp, lp);
        if (msg >= WM_USER) return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Called by every constructor; registering a class that already exists fails and is ignored. The
// static brush is made once and shared by all three classes.
void RegisterClasses() {
    struct Class {
        const char* name;
        WNDPROC proc;
    };
    for (const Class& c : {Class{kNotifyClass, NotifyProc}, Class{kControlClass, ControlProc},
                           Class{kInputClass, InputProc}}) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = c.proc;
        wc.hInstance = ModuleInstance();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // The remote desktop's surface: a colour that a screenshot tells
        // apart from an empty display.
        static const HBRUSH surface = CreateSolidBrush(RGB(0, 112, 128));
        wc.hbrBackground = surface;
        wc.lpszClassName = c.name;
        RegisterClassExA(&wc);  // fails harmlessly once registered
    }
}

}  // namespace

// UnregisterClassA fails for a class while windows of it still exist.
void UnregisterWindowClasses() {
    for (const char* name : {kNotifyClass, kControlClass, kInputClass}) UnregisterClassA(name, ModuleInstance());
}

// ---- RdpControl ----

RdpControl::RdpControl(const CLSID& clsid)
    : clsid_(clsid),
      log_(std::make_shared<ConfigLog>()),
      properties_(kControlProperties, kControlPropertiesCount, log_),
      advanced_(new SettingsObject(kAdvancedSettings, kAdvancedSettingsCount, log_)),
      secured_(new SettingsObject(kSecuredSettings, kSecuredSettingsCount, log_)),
      events_(static_cast<IDispatch&>(*this), rdpcontrol::kEventIid) {
    // A message-only window is never shown but receives posted messages; it lives on the
    // constructing thread, so events fire there. Without it Connect fails with E_UNEXPECTED.
    RegisterClasses();
    notifyWindow_ = CreateWindowExA(0, kNotifyClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ModuleInstance(),
                                    nullptr);
    if (notifyWindow_) SetWindowLongPtrA(notifyWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// The connection goes first, so its thread has stopped before the window it posts to is destroyed
// and before the sinks are released.
RdpControl::~RdpControl() {
    connection_.reset();
    DestroyWindows();
    if (notifyWindow_) DestroyWindow(notifyWindow_);
    events_.ReleaseAll();
    if (site_) site_->Release();
    advanced_->Release();
    secured_->Release();
}

// Both handles are cleared so GetWindow reports E_FAIL and DoVerb creates the windows again.
void RdpControl::DestroyWindows() {
    if (window_) DestroyWindow(window_);  // takes the input window with it
    window_ = nullptr;
    inputWindow_ = nullptr;
}

// IOleWindow is served by the IOleInPlaceObject pointer and IPersist by IPersistStreamInit, each
// derived from the one asked for; every success adds a reference.
STDMETHODIMP RdpControl::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) *out = static_cast<IDispatch*>(this);
    else if (riid == IID_IOleObject) *out = static_cast<IOleObject*>(this);
    else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject) *out = static_cast<IOleInPlaceObject*>(this);
    else if (riid == IID_IOleControl) *out = static_cast<IOleControl*>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistStreamInit) *out = static_cast<IPersistStreamInit*>(this);
    else if (riid == IID_IConnectionPointContainer) *out = static_cast<IConnectionPointContainer*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// No type information, so clients have to bind by GetIDsOfNames.
STDMETHODIMP RdpControl::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}

STDMETHODIMP RdpControl::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

// Only the member name is resolved; any further names (named arguments) get DISPID_UNKNOWN and the
// call fails after ids[0] is filled. A property at table index 0 gets id 1.
STDMETHODIMP RdpControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    int index = properties_.Find(names[0]);
    if (index >= 0) {
        ids[0] = index + 1;
    } else {
        for (const NamedMember& m : kMembers) {
            if (_wcsicmp(m.name, names[0]) == 0) ids[0] = m.id;
        }
        if (ids[0] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    }
    return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

STDMETHODIMP RdpControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* info, UINT*) {
    // Ids 1 to Count are table properties at index id - 1: id 1 reads or writes entry 0.
    if (id >= 1 && static_cast<size_t>(id) <= properties_.Count()) {
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            const VARIANT* value = nullptr;
            HRESULT hr = PutArgument(params, &value);
            if (FAILED(hr)) return hr;
            // The platform's control refuses connection settings while connected.
            if (connection_ && id <= 3) return Fail(info, E_FAIL, L"not while connected");
            return properties_.Put(static_cast<int>(id) - 1, *value);
        }
        if (flags & DISPATCH_PROPERTYGET) return properties_.Get(static_cast<int>(id) - 1, result);
        return DISP_E_MEMBERNOTFOUND;
    }
    // The members may raise events and so release the last outside reference.
    AddRef();
    HRESULT hr = InvokeMember(id, flags, params, result, info);
    Release();
    return hr;
}

HRESULT RdpControl::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info) {
    // The flags may be combined, so a caller passing get and method together reaches both
    // switches; the first serves property-style members whatever the call flag.
    const bool get = flags & DISPATCH_PROPERTYGET;
    const bool call = flags & DISPATCH_METHOD;
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    switch (id) {
    case kMemberAdvancedSettings:
    case kMemberAdvancedSettings2:
    case kMemberAdvancedSettings3:
        // All three names hand out the same settings object; the secured pair below likewise
        // shares one.
        return get ? ReturnObject(advanced_, result) : DISP_E_MEMBERNOTFOUND;
    case kMemberSecuredSettings:
    case kMemberSecuredSettings2:
        return get ? ReturnObject(secured_, result) : DISP_E_MEMBERNOTFOUND;
    case kConnected:
        if (!get) return DISP_E_MEMBERNOTFOUND;
        if (result) {
            VariantInit(result);
            result->vt = VT_I2;
            // Reported as 1 or 0 in a 16-bit integer.
            result->iVal = connected_ ? 1 : 0;
        }
        return S_OK;
    case kExtendedDisconnectReason:
        return get ? ReturnLong(extendedReason_, result) : DISP_E_MEMBERNOTFOUND;
    case kVersion:
        // The version string depends only on which CLSID the control was created with.
        return get ? ReturnString(clsid_ == rdpcontrol::kMsRdpClient3Clsid ? L"5.2.3790" : L"6.0.6001", result)
                   : DISP_E_MEMBERNOTFOUND;
    case kCipherStrength:
        return get ? ReturnLong(128, result) : DISP_E_MEMBERNOTFOUND;
    case kMemberSecuredSettingsEnabled:
        return get ? ReturnLong(1, result) : DISP_E_MEMBERNOTFOUND;
    case kHorizontalScrollBarVisible:
    case kVerticalScrollBarVisible:
        return get ? ReturnLong(0, result) : DISP_E_MEMBERNOTFOUND;
    case kInputCaptureLog:
        // Any put clears the log, whatever value is given; the file written by RecordLine keeps
        // its lines.
        if (put) {
            inputLog_.clear();
            return S_OK;
        }
        return get ? ReturnString(ToWide(inputLog_), result) : DISP_E_MEMBERNOTFOUND;
    default:
        break;
    }
    if (!call) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
    case kConnect:
        return Connect(info);
    case kDisconnect:
        return Disconnect();
    case kCreateVirtualChannels: {
        std::string list;
        HRESULT hr = StringArgument(params, 0, &list);
        if (FAILED(hr)) return hr;
        hr = CreateVirtualChannels(list);
        return FAILED(hr) ? Fail(info, hr, L"CreateVirtualChannels refused") : S_OK;
    }
    case kSendOnVirtualChannel: {
        // Only the last output of the second argument is sent; the other is discarded.
        std::string channel, unused, bytes;
        HRESULT hr = StringArgument(params, 0, &channel);
        if (SUCCEEDED(hr)) hr = StringArgument(params, 1, &unused, &bytes);
        if (FAILED(hr)) return hr;
        hr = SendOnVirtualChannel(channel, bytes);
        return FAILED(hr) ? Fail(info, hr, L"SendOnVirtualChannel refused") : S_OK;
    }
    case kSetVirtualChannelOptions:
    case kGetVirtualChannelOptions: {
        std::string channel;
        HRESULT hr = StringArgument(params, 0, &channel);
        if (FAILED(hr)) return hr;
        // Options may be read at any time but set only when no connection exists, and only after
        // the value has been checked.
        int index = ChannelIndex(channel);
        if (index < 0) return Fail(info, E_INVALIDARG, L"no such virtual channel");
        Channel& c = channels_[static_cast<size_t>(index)];
        if (id == kGetVirtualChannelOptions) return ReturnLong(c.options, result);
        VARIANT options;
        hr = Argument(params, 1, VT_I4, &options);
        if (FAILED(hr)) return hr;
        if (connection_) return Fail(info, E_FAIL, L"not while connected");
        c.options = options.lVal;
        // Logged under the channel's name as created, not as the caller spelled it.
        log_->Record("ChannelOptions." + c.name, std::to_string(static_cast<unsigned long>(c.options)));
        return S_OK;
    }
    case kRequestClose:
        return ReturnLong(0, result);  // controlCloseCanProceed
    case kGetErrorDescription:
        return ReturnString(L"", result);
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

int RdpControl::ChannelIndex(const std::string& name) const {
    for (size_t i = 0; i < channels_.size(); ++i) {
        if (_stricmp(channels_[i].name.c_str(), name.c_str()) == 0) return static_cast<int>(i);
    }
    return -1;
}

// Allowed once per control and not while a connection exists. The whole list is checked before any
// state changes, so a refused list leaves no channels and a later call may try again.
HRESULT RdpControl::CreateVirtualChannels(const std::string& list) {
    if (channelsCreated_ || connection_) return E_FAIL;
    std::vector<Channel> created;
    size_t start = 0;
    // start <= size lets the text after the last comma be read; the loop ends when start passes
    // the end. "a,b" gives two channels, while "", "a," and "a,,b" each hold an empty name and are
    // refused.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string name = list.substr(start, comma - start);
        // An eight-character name is refused, as is a 31st name, since the count is 30 before it
        // is added.
        if (name.empty() || name.size() > kMaxChannelName || created.size() >= kMaxChannels) return E_INVALIDARG;
        for (const Channel& c : created) {
            // Duplicates are found without regard to case, so "ab,AB" is refused.
            if (_stricmp(c.name.c_str(), name.c_str()) == 0) return E_INVALIDARG;
        }
        created.push_back({name, 0});
        start = comma + 1;
    }
    channels_ = std::move(created);
    channelsCreated_ = true;
    log_->Record("VirtualChannels", list);
    return S_OK;
}

HRESULT RdpControl::SendOnVirtualChannel(const std::string& channel, const std::string& bytes) {
    int index = ChannelIndex(channel);
    if (index < 0) return E_INVALIDARG;
    // An unknown channel is reported as an argument error even when no session stands.
    if (!connection_ || !connected_) return E_FAIL;
    // The frame carries the channel's name as created.
    return connection_->Send(rdpwire::ChannelFrame(channels_[static_cast<size_t>(index)].name, bytes)) ? S_OK
                                                                                                       : E_FAIL;
}

HRESULT RdpControl::Connect(EXCEPINFO* info) {
    if (connection_) return Fail(info, E_FAIL, L"already connecting or connected");
    if (!notifyWindow_) return Fail(info, E_UNEXPECTED, L"no window for events");
    std::string server = properties_.Text("Server");
    if (server.empty()) return Fail(info, E_INVALIDARG, L"Server is empty");
    long port = advanced_->Table().Number("RDPPort");
    if (port <= 0 || port > 65535) return Fail(info, E_INVALIDARG, L"RDPPort out of range");
    // The configuration is whatever the property tables logged so far, in that order.
    rdpwire::Properties config = log_->Items();
    auto has = [&config](const char* name) {
        for (const auto& item : config) {
            if (item.first == name) return true;
        }
        return false;
    };
    // RDPPort is added only when never put, so the server still learns the table's value.
    if (!has("RDPPort")) config.emplace_back("RDPPort", std::to_string(port));
    // Cleared before starting, so ExtendedDisconnectReason reads 0 throughout a new attempt.
    extendedReason_ = 0;
    connected_ = false;
    connection_ = std::make_unique<RdpConnection>(server, static_cast<int>(port), rdpwire::ConfigFrame(config),
                                                  notifyWindow_, kConnectionMessage, sockets_);
    // Fired after connection_ exists, so a handler that calls Disconnect reaches Stop.
    FireSimple(rdpcontrol::kOnConnecting);
    return S_OK;
}

HRESULT RdpControl::Disconnect() {
    // Ending is asynchronous: connection_ stays until the Disconnected event is handled, so
    // Connect called straight after still fails.
    if (connection_) connection_->Stop();
    return S_OK;
}

void RdpControl::FireSimple(DISPID id) {
    std::vector<VARIANT> none;
    events_.Fire(id, none);
}

void RdpControl::FireLong(DISPID id, long value) {
    std::vector<VARIANT> args(1);
    VariantInit(&args[0]);
    args[0].vt = VT_I4;
    args[0].lVal = value;
    events_.Fire(id, args);
}

void RdpControl::OnConnectionEvents() {
    if (!connection_) return;
    // Handlers may release the last outside reference; this one keeps the object alive until the
    // loop ends.
    AddRef();
    for (ConnectionEvent& event : connection_->TakeEvents()) {
        switch (event.kind) {
        case ConnectionEvent::Kind::Connected:
            connected_ = true;
            FireSimple(rdpcontrol::kOnConnected);
            break;
        case ConnectionEvent::Kind::LoggedOn:
            FireSimple(rdpcontrol::kOnLoginComplete);
            break;
        case ConnectionEvent::Kind::Channel: {
            int index = ChannelIndex(event.channel);
            // Unknown channels are dropped before the screen sees their data.
            if (index < 0) break;  // the platform drops data of channels it did not open
            // The input window is repainted only when the screen reports a change.
            if (screen_.OnServerMessage(event.channel, event.data) && inputWindow_)
                InvalidateRect(inputWindow_, nullptr, TRUE);
            std::vector<VARIANT> args(2);
            args[0].vt = VT_BSTR;
            args[0].bstrVal = SysAllocString(ToWide(channels_[static_cast<size_t>(index)].name).c_str());
            // Channel data arrives as the server's bytes, not as characters.
            args[1].vt = VT_BSTR;
            // A byte-length BSTR: three bytes of data give a BSTR of byte length 3 whatever those
            // bytes are.
            args[1].bstrVal = SysAllocStringByteLen(event.data.data(), static_cast<UINT>(event.data.size()));
            events_.Fire(rdpcontrol::kOnChannelReceivedData, args);
            // Frees both strings once the sinks have returned.
            for (VARIANT& v : args) VariantClear(&v);
            break;
        }
        case ConnectionEvent::Kind::Fatal:
            FireLong(rdpcontrol::kOnFatalError, event.code);
            break;
        case ConnectionEvent::Kind::Disconnected:
            connected_ = false;
            extendedReason_ = event.extended;
            // Reset before firing, so a handler may call Connect again from the event.
            connection_.reset();  // the thread has ended after queueing this
            FireLong(rdpcontrol::kOnDisconnected, event.code);
            Release();
            return;
        }
        // Events still left in this batch are dropped.
        if (!connection_) break;  // a handler disconnected and the session is gone
    }
    Release();
}

void RdpControl::RecordInput(UINT msg, WPARAM wp, LPARAM lp) {
    char line[64];
    // WM_KEYDOWN with wParam 0x41 and lParam 0x1E0001 becomes "0100 41 1E0001".
    std::snprintf(line, sizeof line, "%04X %llX %llX\n", msg, static_cast<unsigned long long>(wp),
                  static_cast<unsigned long long>(static_cast<ULONG_PTR>(lp)));
    RecordLine(line);
}

void RdpControl::RecordLine(const std::string& line) {
    // The in-memory log always grows; the file copy needs the environment variable.
    inputLog_ += line;
    // A test in another process reads the log from this file.
    char path[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA(kInputCaptureLogVariable, path, sizeof path);
    // An unset variable, or a path too long for the buffer, writes no file.
    if (n == 0 || n >= sizeof path) return;
    // The file is opened for appending and closed again for each line, and its sharing lets a
    // reader hold it open meanwhile; write errors are ignored.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

// ---- OLE embedding ----

STDMETHODIMP RdpControl::SetClientSite(IOleClientSite* site) {
    // The new site gains its reference before the old one loses its own, so passing the current
    // site again cannot drop it to zero.
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    return S_OK;
}

STDMETHODIMP RdpControl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = site_;
    // The caller receives its own reference; no site is reported as null with S_OK.
    if (site_) site_->AddRef();
    return S_OK;
}

STDMETHODIMP RdpControl::Close(DWORD) {
    // Only the windows go; a running connection and its events carry on.
    InPlaceDeactivate();
    return S_OK;
}

STDMETHODIMP RdpControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT rect) {
    // Only activating verbs; while the window exists a second activation does nothing.
    if (!IsActivatingVerb(verb)) return OLEOBJ_S_INVALIDVERB;
    if (window_) return S_OK;
    HWND parent = nullptr;
    RECT pos{};
    const HRESULT hr = ActivateInPlace(site, site_, rect, &parent, &pos);
    if (hr != S_OK) return hr;
    window_ = CreateWindowExA(0, kControlClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, pos.left, pos.top,
                              pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, ModuleInstance(), nullptr);
    if (!window_) return HRESULT_FROM_WIN32(GetLastError());
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Fills the control from its corner at the same size; ControlProc keeps it so on resize. If
    // this creation fails the activation still succeeds, without painting or input capture.
    inputWindow_ = CreateWindowExA(0, kInputClass, "Input Capture Window", WS_CHILD | WS_VISIBLE, 0, 0,
                                   pos.right - pos.left, pos.bottom - pos.top, window_, nullptr, ModuleInstance(),
                                   nullptr);
    if (inputWindow_) SetWindowLongPtrA(inputWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return S_OK;
}

STDMETHODIMP RdpControl::GetUserClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

STDMETHODIMP RdpControl::SetExtent(DWORD, SIZEL* size) {
    if (!size) return E_POINTER;
    // Stored only; the windows keep their size.
    extent_ = *size;
    return S_OK;
}

STDMETHODIMP RdpControl::GetExtent(DWORD, SIZEL* size) {
    if (!size) return E_POINTER;
    *size = extent_;
    return S_OK;
}

STDMETHODIMP RdpControl::GetMiscStatus(DWORD, DWORD* status) {
    if (!status) return E_POINTER;
    *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
}

STDMETHODIMP RdpControl::GetWindow(HWND* out) {
    if (!out) return E_POINTER;
    *out = window_;
    // Fails until DoVerb has made the window and after deactivation.
    return window_ ? S_OK : E_FAIL;
}

STDMETHODIMP RdpControl::InPlaceDeactivate() {
    if (!window_) return S_OK;
    // The windows are destroyed before the site is told.
    DestroyWindows();
    IOleInPlaceSite* inplace = nullptr;
    if (site_ && SUCCEEDED(site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inplace)))) {
        inplace->OnInPlaceDeactivate();
        inplace->Release();
    }
    return S_OK;
}

STDMETHODIMP RdpControl::SetObjectRects(LPCRECT pos, LPCRECT) {
    if (!pos) return E_POINTER;
    // The clipping rectangle is ignored; moving the control sends WM_SIZE, which resizes the input
    // window.
    if (window_) MoveWindow(window_, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
    return S_OK;
}

STDMETHODIMP RdpControl::GetClassID(CLSID* clsid) { return GetUserClassID(clsid); }

STDMETHODIMP RdpControl::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    // Nothing is saved, so the size is 0.
    size->QuadPart = 0;
    return S_OK;
}

STDMETHODIMP RdpControl::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    // Only the control's event interface has a connection point.
    if (riid != rdpcontrol::kEventIid) {
        *out = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    *out = &events_;
    // events_ is part of the control, so the reference added here is counted by it.
    events_.AddRef();
    return S_OK;
}

}  // namespace rdpstandin
