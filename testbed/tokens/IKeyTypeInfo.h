// The stand-in iKey control's description of itself, as a real control's
// type library gives it: the coclass with its default dual interface and its
// default source (the insert and remove events), reachable through
// IDispatch::GetTypeInfo, IProvideClassInfo and the containing type library.
// The interface ids are the stand-in's own; the programs learn them only
// from here.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "IKeyControlIds.h"

namespace ikeystandin {

inline constexpr IID kInterfaceIid = {
    0x9E4D2B61, 0x5A7C, 0x4F13, {0x8B, 0x2E, 0x61, 0xD0, 0x3C, 0x95, 0xA4, 0x17}};
inline constexpr IID kEventIid = {
    0xC3F18A27, 0x0D6B, 0x4E59, {0x9A, 0x44, 0x2B, 0x7E, 0x81, 0x5F, 0xC6, 0x0D}};

// The members' dispatch ids, in the order of the vtable slots from 7.
enum MemberId : long {
    kVerifyPIN = 101,
    kReadItem,
    kResponse,
    kOpen,
    kClose,
    kSelectApplication,
    kKeyPresent,
};
enum EventId : long {
    kOnInsert = 201,
    kOnRemove = 202,
};

// The stand-in's default interface: the logon's slots and the presence property.
struct IiKeyAuthStandIn : public ikeycontrol::IiKeyAuth {
    virtual HRESULT STDMETHODCALLTYPE get_KeyPresent(VARIANT_BOOL* present) = 0;
};
inline constexpr unsigned kStandInSlots = ikeycontrol::kIiKeyAuthSlots + 1;

// The default interface's member of that dispatch id; null for none.
const wchar_t* MemberName(DISPID id);

// New references to the descriptions; they keep the DLL loaded.
ITypeInfo* DefaultInterfaceInfo();  // the dispatch side of the dual interface
ITypeInfo* CoclassInfo();

}  // namespace ikeystandin
