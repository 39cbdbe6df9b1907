// Identities of the iKey USB token control: its class id, its default (dual)
// interface, its event dispinterface and the dispatch ids of both. Shared by
// KelAgent's logon, KelClient's token watch and the testbed's stand-in
// control, so all sides agree on one set of numbers.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <oaidl.h>
#endif

namespace ikeycontrol {

inline constexpr const char* kClassId = "{2669C745-AF54-4B50-B97C-7683123FEBA2}";

// Dispatch ids of the default interface's members, in the order of its
// vtable slots.
enum MemberId : long {
    kVerifyPIN = 1,
    kReadItem = 2,
    kResponse = 3,
    kOpen = 4,
    kClose = 5,
    kSelectApplication = 6,
    kKeyPresent = 7,
};

// Dispatch ids of the event dispinterface.
enum EventId : long {
    kOnInsert = 1,
    kOnRemove = 2,
};

#ifdef _WIN32
inline constexpr CLSID kClsid = {
    0x2669C745, 0xAF54, 0x4B50, {0xB9, 0x7C, 0x76, 0x83, 0x12, 0x3F, 0xEB, 0xA2}};
inline constexpr IID kInterfaceIid = {
    0x5BAC44BF, 0xE330, 0x4BA3, {0xA2, 0xDA, 0xA5, 0x53, 0xD8, 0xFB, 0xFB, 0xAD}};
inline constexpr IID kEventIid = {
    0x3D49CF5C, 0x19D4, 0x4FDF, {0x95, 0x7B, 0x33, 0x94, 0x02, 0xE3, 0x9F, 0xB7}};

// The default interface as early-bound callers see it: after IUnknown's three
// and IDispatch's four slots come 7 VerifyPIN, 8 ReadItem, 9 Response,
// 10 Open, 11 Close, 12 SelectApplication. Every member fails with an error
// HRESULT when the token is missing or the step before it was not done.
struct IiKeyAuth : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE VerifyPIN(BSTR pin) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadItem(long item, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE Response(long a, long b, BSTR challenge, BSTR* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE Open() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE SelectApplication(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_KeyPresent(VARIANT_BOOL* present) = 0;
};
#endif

}  // namespace ikeycontrol
