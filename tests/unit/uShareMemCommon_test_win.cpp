/*
 * Windows tests for TShareMem, where every object attaches to one shared block while a named mutex
 * exists. A window handle set through one object is read through another. ClearHandle removes the
 * handle, and the block outlives the object that created it while any client still holds it.
 */
#include "uShareMemCommon.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

TEST(ShareMem, ObjectsShareOneBlockAndItOutlivesTheFirst) {
    auto bar = std::make_unique<TShareMem>();
    ASSERT_TRUE(bar->Attached());
    EXPECT_EQ(bar->GetHandle(), nullptr) << "a new block has no bar";
    TShareMem client;
    ASSERT_TRUE(client.Attached());

    const HWND window = CreateWindowExA(0, "STATIC", "bar", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    bar->SetHandle(window);
    EXPECT_EQ(client.GetHandle(), window);

    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, ShareMemMutexName);
    EXPECT_NE(mutex, nullptr) << "the mutex tells others the block is in use";
    if (mutex) CloseHandle(mutex);

    EXPECT_TRUE(bar->ClearHandle(window));
    bar->SetHandle(window);
    bar.reset();
    EXPECT_EQ(client.GetHandle(), window) << "the block lives while a client holds it";
    DestroyWindow(window);
}

TEST(ShareMem, HandlesRoundTripThroughTheBlocksThirtyTwoBits) {
    // Handles are stored in the block as 32-bit values, and FromBlock(0) gives null.
    for (const std::uint32_t raw : {0u, 0x0001'00A2u, 0xFFFF'FFFEu}) {
        EXPECT_EQ(TShareMem::ToBlock(TShareMem::FromBlock(raw)), raw) << raw;
    }
    EXPECT_EQ(TShareMem::FromBlock(0), nullptr);
}
