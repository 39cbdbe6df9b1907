#include "UnitMsgBridge.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(MsgBridge, PrintFolderAndLibraryPathsFromTheirFolders) {
    EXPECT_EQ(VPrintFolderOf("C:\\Users\\a\\Temp"), "C:\\Users\\a\\Temp\\vpdf");
    EXPECT_EQ(VPrintFolderOf("C:\\Users\\a\\Temp\\"), "C:\\Users\\a\\Temp\\vpdf");
    EXPECT_EQ(VPrintFolderOf("C:\\"), "C:\\vpdf");
    EXPECT_EQ(VPrintFolderOf(""), "");
    EXPECT_EQ(VPrintFolderOf("\\"), "");  // no folder to put it under

    EXPECT_EQ(BridgeLibraryPath("C:\\Kel\\", "Morvelle.dll"), "C:\\Kel\\Morvelle.dll");
    EXPECT_EQ(BridgeLibraryPath("C:\\Kel", "Quintara.dll"), "C:\\Kel\\Quintara.dll");
    // Never a bare name that the search order would resolve somewhere else.
    EXPECT_EQ(BridgeLibraryPath("", "Morvelle.dll"), "");
}

// Sends from several threads come out whole and, per thread, in order; only
// the first of a batch asks for the main thread's wake-up.
TEST(MsgBridge, OutboxKeepsEachSendersOrderAndWakesOncePerBatch) {
    TBridgeOutbox outbox;
    EXPECT_TRUE(outbox.Put("CSMT", "a"));
    EXPECT_FALSE(outbox.Put("CSMT", "b"));
    auto first = outbox.TakeAll();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].second, "a");
    EXPECT_EQ(first[1].second, "b");
    EXPECT_TRUE(outbox.TakeAll().empty());

    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&outbox, t] {
            for (int i = 0; i < kEach; ++i) outbox.Put(std::to_string(t), std::to_string(i));
        });
    std::vector<int> next(kThreads, 0);
    int taken = 0;
    while (taken < kThreads * kEach) {
        for (auto& [channel, data] : outbox.TakeAll()) {
            const int t = std::stoi(channel);
            EXPECT_EQ(std::stoi(data), next[static_cast<std::size_t>(t)]++);
            ++taken;
        }
    }
    for (std::thread& s : senders) s.join();
    EXPECT_TRUE(outbox.Put("CSML", "again"));  // empty once more: a new batch
}
