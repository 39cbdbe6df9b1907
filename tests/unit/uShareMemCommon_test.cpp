#include "uShareMemCommon.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(ShareMemBlock, ReferenceCountSurvivesConcurrentAttachAndDetach) {
    // Stands in for many processes attaching and leaving at once: a lost
    // update would leave the count off and the block never seen as free.
    TShareMemBlock block;
    ShareMemAttach(block);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&block] {
            for (int i = 0; i < 20000; ++i) {
                ShareMemAttach(block);
                ShareMemDetach(block);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(block.RefCount, 1);
    EXPECT_EQ(ShareMemDetach(block), 0);
}

TEST(ShareMemBlock, ALeavingBarClearsOnlyItsOwnHandle) {
    TShareMemBlock block;
    EXPECT_EQ(ShareMemReadHandle(block), 0u);
    ShareMemWriteHandle(block, 0x1234);
    EXPECT_FALSE(ShareMemClearHandle(block, 0x9999)) << "a newer bar's handle stays";
    EXPECT_EQ(ShareMemReadHandle(block), 0x1234u);
    EXPECT_FALSE(ShareMemClearHandle(block, 0));
    EXPECT_TRUE(ShareMemClearHandle(block, 0x1234));
    EXPECT_EQ(ShareMemReadHandle(block), 0u);
}
