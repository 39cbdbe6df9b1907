#include "IconFileBytes.h"
#include "RemoteIcon.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RemoteIconWin, MakesIconsOfEveryDepthAtTheWantedSize) {
    for (int bitCount : {1, 4, 8, 16, 24, 32}) {
        const std::string bytes = IconFileBytes({{32, bitCount}, {16, bitCount}});
        for (int wanted : {0, 16, 32, 20}) {
            const UniqueIcon icon(CreateRemoteIcon(bytes, wanted));
            ASSERT_TRUE(icon) << bitCount << " bits at " << wanted;
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(icon.get(), &info));
            BITMAP mask{};
            GetObjectA(info.hbmMask, sizeof mask, &mask);
            const int expectedSide = wanted == 0 ? 32 : wanted;
            EXPECT_EQ(mask.bmWidth, expectedSide) << bitCount << " bits at " << wanted;
            if (info.hbmColor) DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
    }
    std::string damaged = IconFileBytes(16, 32);
    damaged.resize(damaged.size() - 1);
    EXPECT_EQ(CreateRemoteIcon(damaged, 16), nullptr);
}

}  // namespace
