#include "UnitMsgBridge.h"

#include "DebugLog.h"
#include "ProgramFolder.h"

namespace {

constexpr const char* kOutboxClass = "KelBridgeOutbox";
constexpr UINT kOutboxWake = WM_APP + 1;

void RegisterOutboxClass(WNDPROC proc) {
    WNDCLASSA wc{};
    if (GetClassInfoA(GetModuleHandleA(nullptr), kOutboxClass, &wc)) return;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kOutboxClass;
    RegisterClassA(&wc);
}

// The library's failures are exception entries, written whatever the log's
// categories say: a bridge that is off explains a whole missing feature.
void LogBridge(const std::string& tag, const std::string& text) { WriteExceptionLog("[" + tag + "]Exception:", text); }

}  // namespace

std::string BstrBytes(BSTR text) {
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), SysStringByteLen(text));
}

std::string BstrNarrow(BSTR text) {
    std::string narrow;
    if (!text) return narrow;
    for (UINT i = 0, n = SysStringLen(text); i < n; ++i) narrow += static_cast<char>(text[i] < 0x80 ? text[i] : '?');
    return narrow;
}

TMsgBridge::TMsgBridge(TMsgBase::Host& host, std::string channelName, std::string msgTag, const Binding& binding)
    : TMsgBase(host, std::move(channelName), std::move(msgTag)), binding_(binding), mainThread_(GetCurrentThreadId()) {
    RegisterOutboxClass(&TMsgBridge::OutboxProc);
    outboxWindow_ = CreateWindowExA(0, kOutboxClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    if (outboxWindow_)
        SetWindowLongPtrA(outboxWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    else
        LogBridge(binding_.logTag, "no outbox window (error " + std::to_string(GetLastError()) +
                                       "); the library's sends go out only from the main thread");
    {
        std::lock_guard<std::recursive_mutex> guard(binding_.slot->lock);
        binding_.slot->bridge = this;
    }
    binding_.slot->receive = nullptr;
}

void TMsgBridge::Bind(HWND application) {
    const std::string path = BridgeLibraryPath(ProgramFolder(), binding_.libraryFile);
    // By full path only, its own dependencies beside it: no other folder of
    // the search order may supply a library that sees every channel message.
    HMODULE library = path.empty() ? nullptr : LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        const DWORD error = GetLastError();
        LogBridge(binding_.logTag,
                  binding_.libraryFile + " not loaded (error " + std::to_string(error) + "); the bridge is off");
        return;
    }
    auto entry = reinterpret_cast<BridgeEntryProc>(reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(1))));
    if (!entry) {
        LogBridge(binding_.logTag, binding_.libraryFile + " has no entry 1; the bridge is off");
        FreeLibrary(library);
        return;
    }
    // The library stays loaded for the rest of the process: nothing tells it
    // that the session ends, and its threads may still run.
    entry(application, binding_.sendProc, const_cast<BridgeReceiveProc*>(&binding_.slot->receive));
    bound_ = true;
}

TMsgBridge::~TMsgBridge() {
    {
        std::lock_guard<std::recursive_mutex> guard(binding_.slot->lock);
        binding_.slot->bridge = nullptr;
    }
    if (outboxWindow_) {
        SetWindowLongPtrA(outboxWindow_, GWLP_USERDATA, 0);
        DestroyWindow(outboxWindow_);
    }
}

void TMsgBridge::Receive(void* sender, std::string_view channel, std::string_view data) {
    // Without the outbox window, what the library sent from its own threads
    // waits for the main thread: here it is.
    if (!outboxWindow_) SendQueued();
    const BridgeReceiveProc receive = binding_.slot->receive;
    if (!receive) return;
    std::wstring wideChannel(channel.begin(), channel.end());
    BSTR channelText = SysAllocStringLen(wideChannel.data(), static_cast<UINT>(wideChannel.size()));
    BSTR dataText = SysAllocStringByteLen(data.data(), static_cast<UINT>(data.size()));
    struct Freed {
        BSTR a, b;
        ~Freed() {
            SysFreeString(a);
            SysFreeString(b);
        }
    } freed{channelText, dataText};
    receive(sender, channelText, dataText);
}

void TMsgBridge::QueueSend(std::string_view channel, std::string_view wideData) {
    const bool wake = outbox_.Put(std::string(channel), std::string(wideData));
    if (outboxWindow_) {
        if (wake) PostMessageA(outboxWindow_, kOutboxWake, 0, 0);
    } else if (GetCurrentThreadId() == mainThread_) {
        // Nothing can wake the main thread later: it sends now, in order.
        SendQueued();
    }
}

void TMsgBridge::SendQueued() {
    for (auto& [channel, wideData] : outbox_.TakeAll()) host_.OnChannelSendData(channel, wideData);
}

LRESULT CALLBACK TMsgBridge::OutboxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kOutboxWake) {
        try {
            if (auto* bridge = reinterpret_cast<TMsgBridge*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
                bridge->SendQueued();
        } catch (const std::exception& e) {
            WriteExceptionLog("[TMsgBridge.SendQueued]Exception:", e.what());
        } catch (...) {
            WriteExceptionLog("[TMsgBridge.SendQueued]Exception:", "unknown error");
        }
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void ForwardToBridge(TBridgeSlot& slot, BSTR channel, std::string wideData) noexcept {
    try {
        std::lock_guard<std::recursive_mutex> guard(slot.lock);
        if (slot.bridge) slot.bridge->QueueSend(BstrNarrow(channel), wideData);
    } catch (...) {
        // The library's thread is no place for our errors; the message is lost.
    }
}
