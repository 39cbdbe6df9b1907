// Hosting of ActiveX controls in our own windows, late-bound access to their
// IDispatch by name, and their events through a connection point. Win32 only.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A failed COM call; what() carries the call, the name and the HRESULT.
class ComError : public std::runtime_error {
public:
    ComError(const std::string& what, HRESULT hr);
    HRESULT Result() const { return hr_; }

private:
    HRESULT hr_;
};

// Owning VARIANT. Strings go in and out through the ANSI code page, as the
// rest of the programs speak ANSI.
class Variant {
public:
    Variant();
    ~Variant();
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(Variant&& other) noexcept;
    // Copies any VARIANT, following VT_BYREF.
    static Variant From(const VARIANT& v);

    static Variant Str(std::string_view ansi);
    static Variant Wide(std::wstring_view text);
    // A BSTR that carries the bytes as they are, as the control hands over
    // channel data.
    static Variant Bytes(std::string_view bytes);
    static Variant I4(std::int32_t value);
    static Variant Bool(bool value);

    VARTYPE Type() const { return v_.vt; }
    // Converted by the usual VARIANT rules; throws ComError when it cannot be.
    std::int32_t ToInt() const;
    bool ToBool() const;
    std::string ToString() const;
    std::wstring ToWide() const;
    // The raw bytes of a BSTR (empty for other types).
    std::string BstrBytes() const;
    // New reference, or null when this is no object.
    IDispatch* DetachDispatch() const;

    const VARIANT& Get() const { return v_; }
    VARIANT* Put();  // cleared, for out-parameters

private:
    VARIANT v_;
};

// Reference to an IDispatch with calls by name.
class DispatchObject {
public:
    DispatchObject() = default;
    explicit DispatchObject(IDispatch* adopted) : disp_(adopted) {}
    // Any object that answers IDispatch; null when it does not.
    static DispatchObject Query(IUnknown* unknown);
    ~DispatchObject();
    DispatchObject(const DispatchObject& other);
    DispatchObject& operator=(const DispatchObject& other);
    DispatchObject(DispatchObject&& other) noexcept;
    DispatchObject& operator=(DispatchObject&& other) noexcept;

    explicit operator bool() const { return disp_ != nullptr; }
    IDispatch* Get() const { return disp_; }

    // Throws ComError for an unknown name or a refused call.
    DISPID IdOf(std::string_view name) const;
    bool Has(std::string_view name) const;
    Variant GetProperty(std::string_view name) const;
    void PutProperty(std::string_view name, const Variant& value) const;
    Variant Call(std::string_view name, const std::vector<Variant>& args = {}) const;
    // A method by dispatch id, for controls that answer no names.
    Variant CallById(DISPID id, const std::vector<Variant>& args = {}) const;
    // A property that holds an object, such as AdvancedSettings3.
    DispatchObject GetObject(std::string_view name) const;

private:
    Variant Invoke(std::string_view name, WORD flags, const std::vector<Variant>& args) const;
    // label names the member in the error.
    Variant InvokeId(DISPID id, const std::string& label, WORD flags, const std::vector<Variant>& args) const;
    IDispatch* disp_ = nullptr;
};

// An ActiveX control in a child window of our own. The window fills the given
// rectangle of the parent; the control lives in-place inside it.
class ActiveXHost {
public:
    // Throws ComError when the class cannot be created or activated.
    static std::unique_ptr<ActiveXHost> Create(HWND parent, const CLSID& clsid, const RECT& rect);
    ~ActiveXHost();
    ActiveXHost(const ActiveXHost&) = delete;
    ActiveXHost& operator=(const ActiveXHost&) = delete;

    HWND Window() const { return window_; }
    IUnknown* Control() const { return control_; }
    DispatchObject Dispatch() const { return DispatchObject::Query(control_); }
    void SetBounds(const RECT& rect);

private:
    ActiveXHost() = default;
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void Activate(const CLSID& clsid, const RECT& rect);

    HWND window_ = nullptr;
    IUnknown* control_ = nullptr;
    class AxHostSite* site_ = nullptr;
};

// An event interface implemented as a plain IDispatch and advised on a
// control's connection point. Every call arrives as (dispatch id, arguments in
// declaration order) on the thread that raised it.
class EventSink {
public:
    using Handler = std::function<void(DISPID id, const std::vector<Variant>& args)>;
    // Throws ComError when the source has no such connection point.
    EventSink(IUnknown* source, const IID& eventIid, Handler handler);
    ~EventSink();
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

private:
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
    class AxEventSinkObject* sink_ = nullptr;
};

// What a control says about itself through its type information, so that the
// programs depend on no interface id of their own making.
//
// The control's default interface: IDispatch's type information names it (a
// dual interface through its vtable side); it must have at least `slots`
// vtable slots, and is then queried by its own id. A new reference. Throws
// ComError when the control describes no such interface or refuses it.
IUnknown* QueryDefaultInterface(IUnknown* control, unsigned slots);

// The control's default event interface, found the standard way: the
// default source that IProvideClassInfo2 names, else the coclass that
// IProvideClassInfo gives, else the coclass `clsid` in the type library of
// its IDispatch. Its events are looked up by name.
class EventInterface {
public:
    // Throws ComError when the control names no event interface.
    EventInterface(IUnknown* control, const CLSID& clsid);
    ~EventInterface();
    EventInterface(const EventInterface&) = delete;
    EventInterface& operator=(const EventInterface&) = delete;

    const IID& Iid() const { return iid_; }
    // The dispatch id of an event; throws ComError when the interface has no
    // such member or no description of its members.
    DISPID IdOf(const wchar_t* name) const;

private:
    IID iid_{};
    ITypeInfo* info_ = nullptr;
};
