// The stand-in Remote Desktop control in the tests that host it: registered
// from the build's own folder as regsvr32 would, and waited on by pumping
// this thread's messages (its events arrive as window messages). Win32 only.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ActiveXHost.h"
#include "ProgramFolder.h"
#include "RdpControlIds.h"
#include "Wnd.h"

// Registers one build of the stand-in DLL that lies beside the test program.
inline bool RegisterStandIn(const char* dll) {
    HMODULE module = LoadLibraryA((ProgramFolder() + dll).c_str());
    if (!module) return false;
    using Entry = HRESULT(STDAPICALLTYPE*)();
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    const bool ok = entry && SUCCEEDED(entry());
    FreeLibrary(module);
    return ok;
}

// Pumps messages until the condition holds; false when the time ran out.
inline bool PumpUntilEvent(const std::function<bool()>& done, DWORD timeoutMs = 15000) {
    return PumpUntil(done, timeoutMs);
}

// A test whose every case hosts a fresh stand-in control (the version-6 class)
// in a window of its own.
class HostedStandInTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_TRUE(RegisterStandIn("kelrdpcontrol.dll"));
    }
    static void TearDownTestSuite() { OleUninitialize(); }

    void SetUp() override {
        parent_ = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(parent_, nullptr);
        host_ = ActiveXHost::Create(parent_, rdpcontrol::kMsRdpClient4Clsid, RECT{0, 0, 640, 480});
        control_ = host_->Dispatch();
        ASSERT_TRUE(control_);
    }
    // Derived fixtures release what holds the control before calling this.
    void TearDown() override {
        control_ = DispatchObject();
        host_.reset();
        DestroyWindow(parent_);
    }

    HWND parent_ = nullptr;
    std::unique_ptr<ActiveXHost> host_;
    DispatchObject control_;
};
