/*
 * Keeps the advised sinks as a list of IDispatch pointers tagged with cookies, and invokes each of
 * them when the control fires an event. It has no reference count of its own: AddRef and Release
 * go to the owner, so a client holding the connection point keeps the control alive. The owner
 * drops all sink references through ReleaseAll.
 */
#include "ConnectionPoint.h"

#include <olectl.h>

namespace comserver {

STDMETHODIMP ConnectionPoint::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() { return owner_.AddRef(); }
STDMETHODIMP_(ULONG) ConnectionPoint::Release() { return owner_.Release(); }

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    return owner_.QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(out));
}

// The event interface is asked for first and plain IDispatch second; either reference is kept
// until Unadvise or ReleaseAll. Cookies count up from 1 in the order of Advise calls.
STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    IDispatch* dispatch = nullptr;
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&dispatch))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = nextCookie_++;
    sinks_.push_back({*cookie, dispatch});
    return S_OK;
}

// The entry is erased before its Release, so a sink that calls back into this point during release
// finds the list already updated.
STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->cookie == cookie) {
            IDispatch* dispatch = it->dispatch;
            sinks_.erase(it);
            dispatch->Release();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

void ConnectionPoint::Fire(DISPID id, std::vector<VARIANT>& args) {
    // A sink may unadvise, or drop the control, while it handles the event.
    std::vector<IDispatch*> targets;
    // Each sink gets an extra reference that lasts for its Invoke; its own turn in the loop below
    // drops it.
    for (const Sink& s : sinks_) {
        s.dispatch->AddRef();
        targets.push_back(s.dispatch);
    }
    // Reversed into IDispatch order: args {a, b} go out as rgvarg {b, a}. These are shallow
    // copies, so the caller still owns and clears the VARIANTs.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    // Every sink is called even if an earlier one fails; each HRESULT and return value is
    // discarded.
    for (IDispatch* target : targets) {
        VARIANT result;
        VariantInit(&result);
        target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VariantClear(&result);
        target->Release();
    }
}

// The list is moved out before any Release, so anything that reaches this point during a release
// sees an empty list.
void ConnectionPoint::ReleaseAll() {
    std::vector<Sink> sinks = std::move(sinks_);
    for (const Sink& s : sinks) s.dispatch->Release();
}

}  // namespace comserver
