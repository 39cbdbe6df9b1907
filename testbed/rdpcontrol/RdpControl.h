// The testbed's stand-in for the Remote Desktop ActiveX control: the same
// class ids, the members KelClient calls late-bound, the event connection
// point, and a session over the testbed's wire protocol instead of the
// platform's remote-desktop protocol.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <memory>
#include <string>
#include <vector>

#include "ComModule.h"
#include "InputCapture.h"
#include "Properties.h"
#include "RdpConnection.h"
#include "RemoteScreen.h"

namespace rdpstandin {

// One COM object answers for every interface listed here; AddRef and Release forward to the
// ComObject base, which keeps the reference count.
class RdpControl : public IDispatch,
                   public IOleObject,
                   public IOleInPlaceObject,
                   public IOleControl,
                   public IPersistStreamInit,
                   public IConnectionPointContainer,
                   public ComObject<RdpControl> {
public:
    // Takes the class id that the factory was asked for, because Server.cpp builds both of its
    // control classes from this one type.
    explicit RdpControl(const CLSID& clsid);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* info, UINT* argErr) override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD) override;
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    // OLE_S_USEREG tells the container to look up the user type name in the registry instead of
    // getting it from the control.
    STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return OLE_S_USEREG; }
    STDMETHODIMP SetExtent(DWORD, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD, SIZEL* size) override;
    // View advise sinks are refused with OLE_E_ADVISENOTSUPPORTED, so a container gets an explicit
    // error rather than a connection that never fires.
    STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP Unadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow / IOleInPlaceObject
    STDMETHODIMP GetWindow(HWND* out) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override { return S_OK; }
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP OnMnemonic(MSG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }
    STDMETHODIMP FreezeEvents(BOOL) override { return S_OK; }

    // IPersist / IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    // The control keeps no persistent state. It never reports itself dirty, and Load and Save read
    // and write nothing, so saving and reloading it changes nothing.
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(LPSTREAM) override { return S_OK; }
    STDMETHODIMP Save(LPSTREAM, BOOL) override { return S_OK; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override { return S_OK; }

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // EnumConnectionPoints is not implemented, so a sink can reach the events only through this
    // lookup. The only connection point member is events_.
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

    // Window procedures look the control up by its window.
    void OnConnectionEvents();
    void RecordInput(UINT msg, WPARAM wp, LPARAM lp);
    // Also appended to the file that kInputCaptureLogVariable names, when set.
    void RecordLine(const std::string& line);
    // Draws the remote windows that screen_ has gathered from server messages, in the order
    // RemoteScreen keeps them.
    void PaintRemoteScreen(HDC dc) const { screen_.Paint(dc); }

private:
    friend class ComObject<RdpControl>;
    // The destructor is private and ComObject<RdpControl> is a friend. Only that base class can
    // destroy the object, so no outside delete compiles.
    ~RdpControl() override;


private:
    // Takes Invoke's arguments minus the IID, the locale and the argument-error slot.
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info);
    HRESULT Connect(EXCEPINFO* info);
    HRESULT Disconnect();
    HRESULT CreateVirtualChannels(const std::string& list);
    HRESULT SendOnVirtualChannel(const std::string& channel, const std::string& bytes);
    int ChannelIndex(const std::string& name) const;
    void FireSimple(DISPID id);
    void FireLong(DISPID id, long value);
    void DestroyWindows();

    CLSID clsid_;
    std::shared_ptr<ConfigLog> log_;
    PropertyTable properties_;
    SettingsObject* advanced_;
    SettingsObject* secured_;
    ConnectionPoint events_;
    IOleClientSite* site_ = nullptr;
    HWND notifyWindow_ = nullptr;
    HWND window_ = nullptr;
    HWND inputWindow_ = nullptr;
    SIZEL extent_{};
    // One entry per virtual channel: its name and its option bits. channelsCreated_ beside it
    // records whether the list has been set up.
    struct Channel {
        std::string name;
        long options = 0;
    };
    std::vector<Channel> channels_;
    bool channelsCreated_ = false;
    std::unique_ptr<RdpConnection> connection_;
    // The default member initializer runs SocketCalls::LookUp once for each control, when it is
    // constructed.
    SocketCalls sockets_ = SocketCalls::LookUp();
    bool connected_ = false;
    long extendedReason_ = 0;
    // Fed from server channel messages and read by PaintRemoteScreen; the window list inside it is
    // all that gets drawn.
    RemoteScreen screen_;
    std::string inputLog_;
};

}  // namespace rdpstandin
