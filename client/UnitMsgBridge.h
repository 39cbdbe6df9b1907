// What the folder and print bridges share: an outside library of the product
// bound by its entry 1, which hands it KelClient's send procedure and a
// variable for its own receive procedure. The library builds and reads its
// records itself; KelClient only carries its messages on the virtual channel.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "UnitMsgBase.h"

// The libraries' messages wait here for the main thread, which alone may use
// the control: a library may call its send procedure from any thread.
class TBridgeOutbox {
public:
    // Channel name and the wide string's bytes; true when the queue was empty
    // before, so that the main thread needs a wake-up.
    bool Put(std::string channel, std::string wideData);
    // Everything queued so far, in the order it came.
    std::deque<std::pair<std::string, std::string>> TakeAll();

private:
    std::mutex lock_;
    std::deque<std::pair<std::string, std::string>> queue_;
};

// The folder that the print library expects under the folder named by TEMP:
// TEMP followed by "\vpdf"; empty when TEMP is empty.
std::string VPrintFolderOf(std::string_view temp);

// The library's file beside KelClient: loaded by its full path only, so that
// no other folder of the search order can supply it. Empty when the program
// folder is unknown.
std::string BridgeLibraryPath(std::string_view programFolder, std::string_view fileName);

#ifdef _WIN32
#include <windows.h>

#include <oleauto.h>

// The library's receive procedure: the control event's sender, channel name
// and data, as the control delivered them.
using BridgeReceiveProc = void(WINAPI*)(void* sender, BSTR channel, BSTR data);
// KelClient's send procedure that the library calls: channel name and text.
using BridgeSendProc = void(WINAPI*)(BSTR channel, BSTR text);
// Entry 1: the application window, the send procedure and the variable that
// receives the library's receive procedure.
using BridgeEntryProc = void(WINAPI*)(HWND application, BridgeSendProc send, BridgeReceiveProc* receive);

// One library's binding. Each library has its own process-wide slot, because
// its send procedure is a plain function that the library calls without any
// context.
struct TBridgeSlot {
    // Set by the library through entry 1; none until then.
    BridgeReceiveProc volatile receive = nullptr;
    // The bridge that takes the library's sends; null once it is gone, after
    // which the library's sends are dropped. Recursive: a send made on the
    // main thread goes out at once, and the control may pass a message back
    // to the library, which may send again, all on that thread.
    std::recursive_mutex lock;
    class TMsgBridge* bridge = nullptr;
};

class TMsgBridge : public TMsgBase {
public:
    struct Binding {
        std::string libraryFile;  // beside KelClient, e.g. "Morvelle.dll"
        std::string logTag;       // the debug log's tag of this bridge
        TBridgeSlot* slot;
        BridgeSendProc sendProc;
    };
    TMsgBridge(TMsgBase::Host& host, std::string channelName, std::string msgTag, const Binding& binding);
    ~TMsgBridge() override;

    // True when the library was bound.
    bool Bound() const { return bound_; }

    // One received message of this kind, handed to the library's receive
    // procedure as the control delivered it; dropped while the library has
    // supplied none.
    void Receive(void* sender, std::string_view channel, std::string_view data);

    // The library's send procedure lands here, on whatever thread it runs.
    void QueueSend(std::string_view channel, std::string_view wideData);

    bool HasOutboxWindow() const { return outboxWindow_ != nullptr; }

protected:
    // Loads the library and calls its entry 1; a missing or malformed library
    // leaves the bridge without a library, with one line in the debug log.
    void Bind(HWND application);

private:
    static LRESULT CALLBACK OutboxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void SendQueued();

    Binding binding_;
    bool bound_ = false;
    // The thread that made the bridge, the one that may use the control.
    DWORD mainThread_;
    // Wakes the main thread for sends from other threads. Without it, the
    // main thread's own sends go out at once, and other threads' wait for
    // the main thread's next send or receive of this bridge.
    HWND outboxWindow_ = nullptr;
    TBridgeOutbox outbox_;
};

// The wide string's bytes of a BSTR; empty for a null one.
std::string BstrBytes(BSTR text);
// The channel name of a BSTR, as the single-byte text the form compares.
std::string BstrNarrow(BSTR text);

// The send procedures' common step: the text goes to the slot's bridge, or
// nowhere once the bridge is gone. Never throws into the library.
void ForwardToBridge(TBridgeSlot& slot, BSTR channel, std::string wideData) noexcept;
#endif
