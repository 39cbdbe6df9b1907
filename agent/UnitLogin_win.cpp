// The logon's platform: the two token controls through COM, the system's
// cryptographic random source and the start of the download program.
#include <windows.h>
#include <ntsecapi.h>
#include <oleauto.h>
#include <shellapi.h>

#include "ActiveXHost.h"
#include "CodePage.h"
#include "Dialog.h"
#include "IKeyControlIds.h"
#include "LanguageStyle.h"
#include "MwTokenControlIds.h"
#include "UnitLogin.h"
#include "UnitProxyClient.h"

namespace {

namespace mw = mwtokencontrol;

// Converts a BSTR to the system's ANSI code page in two passes: the first asks for the byte count,
// the second fills a string of that size. A null or empty BSTR has length 0 and gives an empty
// string, and so does a size query that fails.
std::string AnsiOf(BSTR text) {
    const UINT length = SysStringLen(text);
    if (length == 0) return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

// Late-bound by dispatch id: the control publishes no names.
class ComMwToken : public MwTokenDevice {
public:
    // Takes over the dispatch object and forwards each MwTokenDevice call by its dispatch id.
    // Integers are packed as I4 variants and strings as string variants, and each result comes
    // back as an int or a string, so the control's status codes and handles reach the logon for it
    // to judge.
    explicit ComMwToken(DispatchObject control) : control_(std::move(control)) {}

    std::string EnumDevice(std::int32_t flags, std::int32_t index) override {
        return control_.CallById(mw::kEnumDevice, {Variant::I4(flags), Variant::I4(index)}).ToString();
    }
    std::int32_t OpenDevice(const std::string& name, std::int32_t flags) override {
        return control_.CallById(mw::kOpenDevice, {Variant::Str(name), Variant::I4(flags)}).ToInt();
    }
    std::int32_t OpenApplication(std::int32_t handle, const std::string& name) override {
        return control_.CallById(mw::kOpenApplication, {Variant::I4(handle), Variant::Str(name)}).ToInt();
    }
    std::int32_t VerifyPin(std::int32_t handle, const std::string& pin, std::int32_t length,
                           std::int32_t userType) override {
        return control_
            .CallById(mw::kVerifyPin, {Variant::I4(handle), Variant::Str(pin), Variant::I4(length), Variant::I4(userType)})
            .ToInt();
    }
    std::int32_t CheckAccess(std::int32_t handle, std::int32_t reserved, std::int32_t access) override {
        return control_.CallById(mw::kCheckAccess, {Variant::I4(handle), Variant::I4(reserved), Variant::I4(access)})
            .ToInt();
    }
    std::string ReadItem(std::int32_t handle, std::int32_t item, std::int32_t maxLength) override {
        return control_.CallById(mw::kReadItem, {Variant::I4(handle), Variant::I4(item), Variant::I4(maxLength)})
            .ToString();
    }
    // The result of the close call is discarded.
    void CloseDevice(std::int32_t handle) override { control_.CallById(mw::kCloseDevice, {Variant::I4(handle)}); }

private:
    DispatchObject control_;
};

// Early-bound through the default interface's slots.
class ComIKeyToken : public IKeyTokenDevice {
public:
    // Adopts one reference to the interface and releases it in the destructor; copying is deleted
    // so that this reference is released exactly once.
    explicit ComIKeyToken(ikeycontrol::IiKeyAuth* adopted) : token_(adopted) {}
    ~ComIKeyToken() override { token_->Release(); }
    ComIKeyToken(const ComIKeyToken&) = delete;
    ComIKeyToken& operator=(const ComIKeyToken&) = delete;

    // Every call reports only whether its HRESULT succeeded; the error code itself is not kept.
    bool Open() override { return SUCCEEDED(token_->Open()); }
    bool VerifyPin(const std::string& pin) override {
        // The variant owns the BSTR and keeps it alive until the call returns.
        const Variant text = Variant::Str(pin);
        return SUCCEEDED(token_->VerifyPIN(text.Get().bstrVal));
    }
    bool SelectApplication(const std::string& name) override {
        const Variant text = Variant::Str(name);
        return SUCCEEDED(token_->SelectApplication(text.Get().bstrVal));
    }
    bool Response(std::int32_t a, std::int32_t b, const std::string& challenge, std::string& response) override {
        const Variant text = Variant::Str(challenge);
        BSTR answer = nullptr;
        // The answer is written out only on success, so on failure the caller's string keeps its
        // old text. SysFreeString accepts a null pointer, so the answer is freed whether or not
        // the control filled it.
        const HRESULT hr = token_->Response(a, b, text.Get().bstrVal, &answer);
        if (SUCCEEDED(hr)) response = AnsiOf(answer);
        SysFreeString(answer);
        return SUCCEEDED(hr);
    }
    bool ReadItem(std::int32_t item, std::string& text) override {
        BSTR answer = nullptr;
        const HRESULT hr = token_->ReadItem(item, &answer);
        if (SUCCEEDED(hr)) text = AnsiOf(answer);
        SysFreeString(answer);
        return SUCCEEDED(hr);
    }
    void Close() override { token_->Close(); }

private:
    ikeycontrol::IiKeyAuth* token_;
};

// Creates the control in-process and asks for IDispatch, because ComMwToken calls it by dispatch
// id. A failed creation or a null pointer gives null.
std::unique_ptr<MwTokenDevice> CreateMwToken() {
    IDispatch* control = nullptr;
    if (FAILED(CoCreateInstance(mw::kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&control))) ||
        !control)
        return nullptr;
    return std::make_unique<ComMwToken>(DispatchObject(control));
}

// Creates the control through IUnknown and then asks for its default interface. The first
// reference is released whether or not that interface was found, so the only reference left is the
// one ComIKeyToken adopts.
std::unique_ptr<IKeyTokenDevice> CreateIKeyToken() {
    IUnknown* control = nullptr;
    if (FAILED(CoCreateInstance(ikeycontrol::kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&control))) ||
        !control)
        return nullptr;
    // The default interface is the one whose slots the logon calls; its id is
    // the control's own, read from its type information.
    IUnknown* token = nullptr;
    // A ComError while reading the type information counts as no token, so a broken control gives
    // null rather than an exception.
    try {
        token = QueryDefaultInterface(control, ikeycontrol::kIiKeyAuthSlots);
    } catch (const ComError&) {
        token = nullptr;
    }
    control->Release();
    if (!token) return nullptr;
    return std::make_unique<ComIKeyToken>(static_cast<ikeycontrol::IiKeyAuth*>(token));
}

// The system's cryptographic generator (advapi32's, which the programs link
// already): a challenge must not be guessable from the clock.
bool SystemRandom(void* bytes, std::size_t count) {
    // Any result other than FALSE counts as success; a failure lets MakeChallenge return an empty
    // challenge instead of a guessable one.
    return RtlGenRandom(bytes, static_cast<ULONG>(count)) != FALSE;
}

}  // namespace

// Maps the message's icon onto the box's icon flag, with Error as the fallback, and combines it
// with the buttons the caller asked for.
int ShowLogonMessage(HWND owner, const LogonMessage& message, UINT buttons) {
    UINT icon = MB_ICONERROR;
    switch (message.icon) {
    case MessageIcon::Information: icon = MB_ICONINFORMATION; break;
    case MessageIcon::Question: icon = MB_ICONQUESTION; break;
    case MessageIcon::Warning: icon = MB_ICONWARNING; break;
    case MessageIcon::Error: icon = MB_ICONERROR; break;
    }
    // The preset for a farm that did not answer is code page 936 text, which
    // the ANSI box would show as garbage on every other code page.
    if (message.farmText && message.text == FarmUnreachableText)
        return ShowMessageBox(owner, CodePageToUtf16(CodePageGBK, message.text), CurrentText(message.caption),
                              buttons | icon);
    // A farm's own text is shown as it came; any other text, and every caption, is a language key
    // looked up through CurrentText.
    const std::string text = message.farmText ? message.text : CurrentText(message.text);
    return ShowMessageBox(owner, text, CurrentText(message.caption), buttons | icon);
}

// Starts the program by its full path with the shell's "open" verb. ShellExecute returns a value
// above 32 on success and an error code of 32 or less otherwise.
bool StartDownloadProgram(const DownloadLaunch& launch) {
    const HINSTANCE started = ShellExecuteA(nullptr, "open", launch.program.c_str(), launch.parameters.c_str(),
                                            nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(started) > 32;
}

// Bundles the two control factories and the system random source into the platform the logon runs
// on.
LogonPlatform SystemLogonPlatform() { return LogonPlatform{CreateMwToken, CreateIKeyToken, SystemRandom}; }
