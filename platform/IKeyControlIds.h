// The iKey USB token control as the programs know it: its class id, the
// slots of its default interface that the logon calls, and the names of the
// members and events used by name. The interface ids themselves come from
// the control's own type information (ActiveXHost.h), as a real control
// publishes them.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <oaidl.h>
#endif

namespace ikeycontrol {

inline constexpr const char* kClassId = "{2669C745-AF54-4B50-B97C-7683123FEBA2}";

// The presence query, a property of the default interface.
inline constexpr const char* kKeyPresent = "KeyPresent";
// The events of its default source interface.
inline constexpr const wchar_t* kOnInsert = L"OnInsert";
inline constexpr const wchar_t* kOnRemove = L"OnRemove";

#ifdef _WIN32
inline constexpr CLSID kClsid = {
    0x2669C745, 0xAF54, 0x4B50, {0xB9, 0x7C, 0x76, 0x83, 0x12, 0x3F, 0xEB, 0xA2}};

// The default interface's slots that the logon calls early-bound: after
// IUnknown's three and IDispatch's four come 7 VerifyPIN, 8 ReadItem,
// 9 Response, 10 Open, 11 Close, 12 SelectApplication. Every member fails
// with an error HRESULT when the token is missing or the step before it was
// not done.
struct IiKeyAuth : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE VerifyPIN(BSTR pin) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadItem(long item, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE Response(long a, long b, BSTR challenge, BSTR* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE Open() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE SelectApplication(BSTR name) = 0;
};
// IUnknown's, IDispatch's and the six above.
inline constexpr unsigned kIiKeyAuthSlots = 13;
#endif

}  // namespace ikeycontrol
