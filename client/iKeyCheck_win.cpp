/*
 * Watches the iKey token through its COM control and tells one window, once, when the token is
 * inserted or removed. StartKeyWatch releases any earlier watch, creates the control, looks up the
 * dispatch ids of its two events, attaches an event sink that routes every event to OnKeyEvent,
 * and then reads whether the token is present. OnKeyEvent asks the state in g_watch whether to
 * send, and FreeKeyWatch disarms that state before it drops the sink and the control.
 */
#include <memory>

#include "ActiveXHost.h"
#include "IKeyControlIds.h"
#include "iKeyCheck.h"

namespace {

struct KeyWatch {
    HWND notify = nullptr;
    IUnknown* control = nullptr;
    std::unique_ptr<EventSink> events;
    // The control's own dispatch ids of its two events.
    DISPID onInsert = DISPID_UNKNOWN;
    DISPID onRemove = DISPID_UNKNOWN;
    TKeyWatchState state;
};

KeyWatch g_watch;

void OnKeyEvent(DISPID id) {
    // Raised from inside the control's message handling: nothing may escape.
    try {
        if (id != g_watch.onInsert && id != g_watch.onRemove) return;
        const int change = g_watch.state.OnChange(id == g_watch.onInsert ? TKeyWatchState::Inserted
                                                                         : TKeyWatchState::Removed);
        if (change != 0 && g_watch.notify)
            SendMessageA(g_watch.notify, WM_CLIENT_DISCONNECT, static_cast<WPARAM>(change), 0);
    } catch (...) {
    }
}

}  // namespace

int StartKeyWatch(HWND notify) {
    // A second start first releases the earlier control and sink.
    FreeKeyWatch();
    g_watch.notify = notify;
    g_watch.state.Arm();
    try {
        HRESULT hr = CoCreateInstance(ikeycontrol::kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&g_watch.control));
        if (FAILED(hr)) throw ComError("CoCreateInstance iKey control", hr);
        // The event interface and its members as the control describes them.
        const EventInterface source(g_watch.control, ikeycontrol::kClsid);
        g_watch.onInsert = source.IdOf(ikeycontrol::kOnInsert);
        g_watch.onRemove = source.IdOf(ikeycontrol::kOnRemove);
        g_watch.events = std::make_unique<EventSink>(g_watch.control, source.Iid(),
                                                     [](DISPID id, const std::vector<Variant>&) { OnKeyEvent(id); });
        const DispatchObject token = DispatchObject::Query(g_watch.control);
        if (!token) throw ComError("iKey control answers no IDispatch", E_NOINTERFACE);
        const bool present = token.GetProperty(ikeycontrol::kKeyPresent).ToBool();
        // With the token absent there is nothing to watch, so a later insertion is ignored.
        if (!present) g_watch.state.Disarm();
        return present ? 1 : 0;
    } catch (...) {
        // A broken control counts as a missing token: nothing to watch.
        FreeKeyWatch();
        return -1;
    }
}

void FreeKeyWatch() {
    // Disarmed first, so an event raised while the sink or the control goes away sends nothing.
    g_watch.state.Disarm();
    try {
        // The sink is dropped while the control it was attached to is still held.
        g_watch.events.reset();
    } catch (...) {
    }
    if (g_watch.control) {
        IUnknown* control = g_watch.control;
        // The global is cleared before Release, so it never names a released control.
        g_watch.control = nullptr;
        control->Release();
    }
    g_watch.notify = nullptr;
    g_watch.onInsert = g_watch.onRemove = DISPID_UNKNOWN;
}
