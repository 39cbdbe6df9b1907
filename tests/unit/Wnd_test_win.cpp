#include "CapturedExceptions.h"
#include "Wnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr UINT kThrowStd = WM_APP + 10;
constexpr UINT kThrowOther = WM_APP + 11;
constexpr UINT kRecord = WM_APP + 12;
constexpr UINT kRun = WM_APP + 13;

// A window that records what reaches it and can be told to misbehave.
class ProbeWnd : public Wnd {
public:
    explicit ProbeWnd(bool* destroyedFlag = nullptr) : destroyedFlag_(destroyedFlag) {}
    ~ProbeWnd() override {
        if (destroyedFlag_) *destroyedFlag_ = true;
    }

    std::vector<UINT> seen;
    std::vector<WPARAM> sysCommands;
    bool keepOnClose = false;
    int destroyed = 0;
    std::function<void()> onRun;

    HWND CreateHidden() {
        CreateArgs args;
        args.title = "probe";
        args.style = WS_POPUP;
        args.x = args.y = 10;
        args.width = args.height = 100;
        return Create(args);
    }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        seen.push_back(msg);
        switch (msg) {
        case kThrowStd:
            throw std::runtime_error("boom");
        case kThrowOther:
            throw 42;
        case kRun:
            if (onRun) onRun();
            return 0;
        case WM_SYSCOMMAND:
            // Recorded, not run: the move loop would wait for a mouse that never comes.
            sysCommands.push_back(wParam);
            return 0;
        default:
            return Wnd::WndProc(msg, wParam, lParam);
        }
    }
    bool OnClose() override { return keepOnClose; }
    void OnDestroy() override { ++destroyed; }

private:
    bool* destroyedFlag_;
};

bool Saw(const ProbeWnd& wnd, UINT msg) {
    for (UINT m : wnd.seen)
        if (m == msg) return true;
    return false;
}

class WndTest : public testing::Test {
protected:
    CapturedExceptions captured;
};

TEST_F(WndTest, OwnsItsWindowFromCreationToDestruction) {
    ProbeWnd wnd;
    HWND hwnd = wnd.CreateHidden();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(Wnd::FromHandle(hwnd), &wnd);
    EXPECT_TRUE(Saw(wnd, WM_NCCREATE));
    EXPECT_TRUE(Saw(wnd, WM_CREATE));
    wnd.SetText("Caption \xc4\xe3");
    EXPECT_EQ(wnd.GetText(), "Caption \xc4\xe3");

    wnd.keepOnClose = true;
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(hwnd));
    wnd.keepOnClose = false;
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(wnd.IsAlive());
    EXPECT_EQ(wnd.destroyed, 1);
    EXPECT_EQ(Wnd::FromHandle(hwnd), nullptr);
}

TEST_F(WndTest, DestructorDestroysTheWindowWithoutCallingBack) {
    HWND hwnd;
    {
        ProbeWnd wnd;
        hwnd = wnd.CreateHidden();
        ASSERT_NE(hwnd, nullptr);
    }
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WndTest, ThrowingHandlerIsReportedAndTheLoopGoesOn) {
    ProbeWnd wnd;
    HWND hwnd = wnd.CreateHidden();
    ASSERT_NE(hwnd, nullptr);
    PostMessageA(hwnd, kThrowStd, 0, 0);
    PostMessageA(hwnd, kThrowOther, 0, 0);
    PostMessageA(hwnd, kRecord, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Saw(wnd, kRecord); }, 5000));
    ASSERT_EQ(captured.reports.size(), 2u);
    EXPECT_EQ(captured.reports[0].what, "boom");
    EXPECT_EQ(captured.reports[1].what, "unknown exception");
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(WndTest, ThrowingReporterDoesNotEscape) {
    ProbeWnd wnd;
    ASSERT_NE(wnd.CreateHidden(), nullptr);
    SetExceptionReporter([](const char*, const std::string&) { throw std::runtime_error("reporter"); });
    SendMessageA(wnd.Handle(), kThrowStd, 0, 0);
    SendMessageA(wnd.Handle(), kRecord, 0, 0);
    EXPECT_TRUE(Saw(wnd, kRecord));
}

TEST_F(WndTest, DestroyLaterWaitsForTheHandlerEvenWhenItPumps) {
    ProbeWnd wnd;
    HWND hwnd = wnd.CreateHidden();
    ASSERT_NE(hwnd, nullptr);
    bool aliveAfterNestedPump = false;
    wnd.onRun = [&] {
        wnd.DestroyLater();
        // A modal loop inside the handler must not run the deferred call.
        PumpMessages();
        aliveAfterNestedPump = IsWindow(hwnd) != FALSE;
    };
    SendMessageA(hwnd, kRun, 0, 0);
    EXPECT_TRUE(aliveAfterNestedPump);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(PumpUntil([&] { return !wnd.IsAlive(); }, 5000));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WndTest, DeleteLaterFreesTheObjectAfterItsHandler) {
    bool deleted = false;
    auto owned = std::make_unique<ProbeWnd>(&deleted);
    ProbeWnd* wnd = owned.get();
    HWND hwnd = wnd->CreateHidden();
    ASSERT_NE(hwnd, nullptr);
    wnd->onRun = [&] {
        DeleteLater(std::move(owned));
        EXPECT_FALSE(deleted);
    };
    PostMessageA(hwnd, kRun, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return deleted; }, 5000));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WndTest, ThrowingDeferredCallIsReported) {
    bool later = false;
    DeferCall([] { throw std::runtime_error("deferred"); });
    DeferCall([&] { later = true; });
    ASSERT_TRUE(PumpUntil([&] { return later; }, 5000));
    ASSERT_EQ(captured.reports.size(), 1u);
    EXPECT_EQ(captured.reports[0].what, "deferred");
}

TEST_F(WndTest, DragReleasesCaptureAndStartsTheSystemMove) {
    ProbeWnd wnd;
    ASSERT_NE(wnd.CreateHidden(), nullptr);
    wnd.SetVisible(true);
    SetCapture(wnd.Handle());
    wnd.StartDragMove();
    EXPECT_NE(GetCapture(), wnd.Handle());
    ASSERT_EQ(wnd.sysCommands.size(), 1u);
    EXPECT_EQ(wnd.sysCommands[0], 0xF012u);
}

TEST_F(WndTest, RegionIsAppliedAndCleared) {
    ProbeWnd wnd;
    ASSERT_NE(wnd.CreateHidden(), nullptr);
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_TRUE(wnd.SetRegion(CreateRoundRectRgn(0, 0, 100, 100, 27, 27)));
    EXPECT_EQ(GetWindowRgn(wnd.Handle(), probe), COMPLEXREGION);
    EXPECT_TRUE(wnd.SetRegion(nullptr));
    EXPECT_EQ(GetWindowRgn(wnd.Handle(), probe), ERROR);
    DeleteObject(probe);
}

TEST_F(WndTest, QuitEndsPumpingAndTheLoop) {
    PostQuitMessage(7);
    EXPECT_FALSE(PumpMessages());
    // The quit was posted again for the outer loop.
    EXPECT_EQ(RunMessageLoop(), 7);
}

}  // namespace
