// The one connection point of a control's event dispinterface: keeps the
// advised sinks and calls them. Its references are its owner's. Win32 only.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <vector>

namespace comserver {

class ConnectionPoint : public IConnectionPoint {
public:
    // owner is the object that answers IConnectionPointContainer.
    ConnectionPoint(IUnknown& owner, const IID& eventIid) : owner_(owner), iid_(eventIid) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** out) override;

    const IID& EventIid() const { return iid_; }
    // Calls every advised sink; the arguments are in declaration order.
    void Fire(DISPID id, std::vector<VARIANT>& args);
    void ReleaseAll();

private:
    struct Sink {
        DWORD cookie;
        IDispatch* dispatch;
    };
    IUnknown& owner_;
    IID iid_;
    std::vector<Sink> sinks_;
    DWORD nextCookie_ = 1;
};

}  // namespace comserver
