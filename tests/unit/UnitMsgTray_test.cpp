/*
 * Drives TMsgTray through a fake platform, fake icons and a fake host. Each test builds an 86-byte
 * tray record plus icon bytes with TrayRecordBytes, encodes it as channel text and passes it to
 * OnRecvbuffer. It then inspects the icon list, each fake icon's picture, hint and active state,
 * the platform's release and desktop counters, and the debug log. Mouse events travel the other
 * way: TMsgTray calls the host's OnChannelSendData, the host keeps the text, and SentRecords
 * decodes it back into 25-byte records. FakeIcon objects stay listed in a shared vector for as
 * long as they exist, so an empty vector shows that every created icon was destroyed.
 */
#include "UnitMsgTray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DebugLogRedirect.h"
#include "Encoding.h"
#include "IconFileBytes.h"

namespace {

// The defaults describe an add (operation 0) of icon 1 for owner 0x10020 with match key 0, a tip
// and no picture, so each test changes only the fields it is about.
struct TrayFields {
    std::uint32_t owner = 0x10020;
    std::uint8_t operation = 0;
    std::uint32_t iconId = 1;
    std::uint16_t matchKey = 0;
    std::string tip = "Remote tip";
    std::string icon;
};

// The shell's record in bytes.
std::string TrayRecordBytes(const TrayFields& m) {
    // The header is laid out by offset: 0-2 signature, 3 owner, 7 operation, 8 icon id, 12 match
    // key, 14 reserved, 16-79 tip, 80 icon size, 82 reserved. The icon bytes follow the header, so
    // a record is always 86 bytes plus the icon size.
    std::string b(86, '\0');
    b[0] = '\x03';
    b[1] = '\xEF';
    b[2] = '\x01';
    PutU32(b, 3, m.owner);
    b[7] = static_cast<char>(m.operation);
    PutU32(b, 8, m.iconId);
    PutU16(b, 12, m.matchKey);
    PutU16(b, 14, 0xA5A5);  // reserved words are not looked at
    // The tip is cut to the 64-byte field. A shorter tip leaves NUL bytes after it, while a
    // 64-byte tip leaves no terminator at all.
    b.replace(16, std::min<std::size_t>(m.tip.size(), 64), m.tip.substr(0, 64));
    PutU16(b, 80, static_cast<std::uint16_t>(m.icon.size()));
    // This reserved word is filled with ones, like the one at 14, so a parser that read it would
    // see non-zero data.
    PutU32(b, 82, 0xFFFFFFFF);
    return b + m.icon;
}

// Wraps the record in the channel's text encoding, which is the form OnRecvbuffer takes.
std::string TrayText(const TrayFields& m) { return EncodeChannelMessage(TrayRecordBytes(m)); }

// Records what TMsgTray sets on an icon and lists itself in the caller's vector from construction
// until destruction, so tests can count live icons. When refuseIcon is set, SetIcon throws,
// standing for a picture the platform cannot read.
class FakeIcon : public TrayIconComponent {
public:
    explicit FakeIcon(std::uintptr_t window, std::vector<FakeIcon*>& live) : window_(window), live_(live) {
        live_.push_back(this);
    }
    ~FakeIcon() override { std::erase(live_, this); }
    void SetIcon(std::string_view bytes) override {
        if (refuseIcon) throw std::runtime_error("bad picture");
        icon = std::string(bytes);
    }
    void SetHint(std::string_view tip) override { hint = std::string(tip); }
    std::string Hint() const override { return hint; }
    void SetActive(bool on) override { active = on; }
    std::uintptr_t NotifyWindow() const override { return window_; }

    // This flag is static and shared by every FakeIcon. The fixture's destructor resets it, so one
    // test's refusal cannot carry into the next test.
    static inline bool refuseIcon = false;
    std::string icon;
    std::string hint;
    bool active = false;

private:
    std::uintptr_t window_;
    std::vector<FakeIcon*>& live_;
};

// Creates one FakeIcon per CreateTrayIcon, with window values counting up from 0x100, and counts
// ReleaseTrayIcon and ActivateDesktop calls. The released pointer is destroyed when
// ReleaseTrayIcon returns, which also removes the icon from the live list.
class FakePlatform : public TrayPlatform {
public:
    explicit FakePlatform(std::vector<FakeIcon*>& live) : live(live) {}
    std::unique_ptr<TrayIconComponent> CreateTrayIcon(TMsgTray&) override {
        return std::make_unique<FakeIcon>(nextWindow++, live);
    }
    void ReleaseTrayIcon(std::unique_ptr<TrayIconComponent>) override { ++releases; }
    void ActivateDesktop() override { ++desktopActivations; }

    std::vector<FakeIcon*>& live;
    std::uintptr_t nextWindow = 0x100;
    int releases = 0;
    int desktopActivations = 0;
};

// Keeps each channel name and wide text that is sent. When failSend is set it throws instead,
// which is how a closed channel reaches TMsgTray.
class FakeHost : public TMsgBase::Host {
public:
    void OnChannelSendData(std::string_view channel, std::string_view wide) override {
        if (failSend) throw std::runtime_error("channel closed");
        sent.push_back({std::string(channel), std::string(wide)});
    }
    void OnSessionStateChanged(std::uint16_t, std::int32_t, std::int32_t) override {}

    bool failSend = false;
    std::vector<std::pair<std::string, std::string>> sent;
};

class MsgTrayTest : public testing::Test {
protected:
    MsgTrayTest() {
        // TMsgTray takes ownership of the platform, so a raw pointer is saved first to read the
        // counters later.
        auto owned = std::make_unique<FakePlatform>(liveIcons);
        platform = owned.get();
        tray = std::make_unique<TMsgTray>(host, std::move(owned));
    }
    ~MsgTrayTest() override { FakeIcon::refuseIcon = false; }

    void Receive(const TrayFields& m) { tray->OnRecvbuffer(TrayText(m)); }
    // The cast holds because every icon in the list is created by FakePlatform.
    FakeIcon& Icon(int index) { return static_cast<FakeIcon&>(*tray->Icons().Get(index)->Icon); }
    // The records sent back, decoded from the wide Base64 text.
    std::vector<std::string> SentRecords() {
        std::vector<std::string> records;
        for (const auto& [channel, wide] : host.sent) {
            EXPECT_EQ(channel, "CSML");
            std::string text;
            // Keeps only the first byte of each two-byte unit, which is enough because Base64 text
            // is ASCII.
            for (std::size_t i = 0; i < wide.size(); i += 2) text += wide[i];
            // Every record starts with the same three signature bytes, so every encoded text
            // starts with the same four characters.
            EXPECT_EQ(text.substr(0, 4), "A+8B");
            records.push_back(DecodeChannelMessage(text));
        }
        return records;
    }

    DebugLogRedirect log;
    std::vector<FakeIcon*> liveIcons;
    FakeHost host;
    FakePlatform* platform = nullptr;
    // Members are destroyed in reverse order, so tray goes first, while the host and the live-icon
    // vector it still refers to are alive.
    std::unique_ptr<TMsgTray> tray;
};

// Puts a distinct value in each field, including full-width owner and id values, to catch any
// offset mix-up. It then checks a 64-character tip with no NUL and an empty icon.
TEST(TrayRecord, ParsesTheShellsFieldsExactly) {
    TrayFields fields;
    fields.owner = 0xFEDCBA98;
    fields.operation = 1;
    fields.iconId = 0x12345678;
    fields.matchKey = 0xBEEF;
    fields.icon = IconFileBytes(16, 32);
    auto message = ParseTrayServerRecord(TrayRecordBytes(fields));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->OwnerWindow, 0xFEDCBA98u);
    EXPECT_EQ(message->Operation, 1);
    EXPECT_EQ(message->IconID, 0x12345678u);
    EXPECT_EQ(message->MatchKey, 0xBEEF);
    EXPECT_EQ(message->Tip, "Remote tip");
    EXPECT_EQ(message->Icon, fields.icon);

    fields.icon.clear();
    fields.tip = std::string(64, 'x');  // no NUL: all 64 characters
    message = ParseTrayServerRecord(TrayRecordBytes(fields));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Tip, std::string(64, 'x'));
    EXPECT_TRUE(message->Icon.empty());
}

TEST_F(MsgTrayTest, DropsShortAndInconsistentMessagesWithoutATrace) {
    TrayFields withIcon;
    withIcon.icon = IconFileBytes(16, 32);
    const std::string good = TrayRecordBytes(withIcon);
    std::string wrongSignature = good;
    wrongSignature[1] = '\xEE';
    std::string sizeTooLarge = good;
    PutU16(sizeTooLarge, 80, 0xFFFF);
    // A good record here is 86 header bytes plus the icon. Cutting it to 86 bytes keeps a size
    // field that promises an icon, and 0xFFFF promises more bytes than follow, so the length check
    // must be exact in both directions.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"85 bytes", good.substr(0, 85)},
        {"header announcing an icon, without it", good.substr(0, 86)},
        {"icon one byte short", good.substr(0, good.size() - 1)},
        {"one byte too many", good + '\0'},
        {"icon size 65535", sizeTooLarge},
        {"other signature", wrongSignature},
    };
    // Every malformed record must leave the list empty and create no icon. The empty log checked
    // at the end shows they are dropped without a message.
    for (const Case& c : cases) {
        tray->OnRecvbuffer(EncodeChannelMessage(c.bytes));
        EXPECT_EQ(tray->Icons().Count(), 0) << c.name;
    }
    // Text that is not valid Base64 after the prefix is dropped in the same way.
    tray->OnRecvbuffer("A+8B!!not base64 at all");
    EXPECT_EQ(tray->Icons().Count(), 0);
    EXPECT_TRUE(liveIcons.empty());
    EXPECT_EQ(DebugLogRedirect::Contents(), "");
}

TEST_F(MsgTrayTest, AddShowsTheIconWithItsTipAndDeleteTakesItAway) {
    TrayFields add;
    add.icon = IconFileBytes(16, 32);
    Receive(add);
    ASSERT_EQ(tray->Icons().Count(), 1);
    EXPECT_EQ(Icon(0).icon, add.icon);
    EXPECT_EQ(Icon(0).hint, "Remote tip");
    EXPECT_TRUE(Icon(0).active);

    TrayFields del = add;
    del.operation = 2;
    del.icon.clear();
    // A delete carries no picture. The releases counter counts the icon handed back to the
    // platform.
    Receive(del);
    EXPECT_EQ(tray->Icons().Count(), 0);
    EXPECT_EQ(platform->releases, 1);
}

// Every add comes from a different owner, so the cap is not per owner: kTrayMaxIcons + 3 adds
// leave exactly kTrayMaxIcons entries.
TEST_F(MsgTrayTest, AServerGetsNoMoreIconsThanTheBound) {
    for (std::uint32_t owner = 1; owner <= kTrayMaxIcons + 3; ++owner) {
        TrayFields add;
        add.owner = owner;
        Receive(add);
    }
    EXPECT_EQ(static_cast<std::size_t>(tray->Icons().Count()), kTrayMaxIcons);
}

// With match key 0, a second add from the same owner updates the first entry's tip and picture
// instead of adding an entry, and IconID stays 1. Another owner sending the same fields gets an
// entry of its own.
TEST_F(MsgTrayTest, SmallIdentifiersOfOneOwnerShareOneIcon) {
    TrayFields first;
    first.iconId = 1;
    first.icon = IconFileBytes(16, 32);
    Receive(first);
    TrayFields second;
    second.iconId = 2;
    second.tip = "second";
    second.icon = IconFileBytes(16, 8);
    Receive(second);
    ASSERT_EQ(tray->Icons().Count(), 1);
    EXPECT_EQ(Icon(0).hint, "second");
    EXPECT_EQ(Icon(0).icon, second.icon);
    EXPECT_EQ(tray->Icons().Get(0)->IconID, 1u);  // the entry keeps its identity

    TrayFields otherOwner = second;
    otherOwner.owner = 0x777;
    Receive(otherOwner);
    EXPECT_EQ(tray->Icons().Count(), 2);
}

TEST_F(MsgTrayTest, LargeIdentifiersWithOwnMatchKeysAreSeparateIcons) {
    TrayFields a;
    a.iconId = 2000;
    a.matchKey = 5;
    a.icon = IconFileBytes(16, 32);
    // With distinct match keys, ids 2000 and 2001 of the same owner stay as two entries.
    Receive(a);
    TrayFields b = a;
    b.iconId = 2001;
    b.matchKey = 6;
    Receive(b);
    ASSERT_EQ(tray->Icons().Count(), 2);

    // Match key 0 matches any icon of the owner: the first goes.
    TrayFields del;
    del.operation = 2;
    del.iconId = 2001;
    del.matchKey = 0;
    Receive(del);
    ASSERT_EQ(tray->Icons().Count(), 1);
    // The entry that remains is 2001 even though the delete named 2001. Match key 0 took the
    // owner's first entry, which is 2000.
    EXPECT_EQ(tray->Icons().Get(0)->IconID, 2001u);

    // A delete that matches nothing, and an unknown operation, change nothing.
    del.iconId = 3000;
    del.matchKey = 9;
    Receive(del);
    TrayFields unknown = b;
    unknown.operation = 3;
    Receive(unknown);
    EXPECT_EQ(tray->Icons().Count(), 1);
    EXPECT_EQ(Icon(0).hint, "Remote tip");
}

// An add without a picture creates the entry and sets its tip but leaves it inactive. A later
// modify that brings a picture activates it, and its empty tip is applied as empty.
TEST_F(MsgTrayTest, AnIconWithoutPictureWaitsHidden) {
    TrayFields add;
    Receive(add);
    ASSERT_EQ(tray->Icons().Count(), 1);
    EXPECT_FALSE(Icon(0).active);
    EXPECT_EQ(Icon(0).hint, "Remote tip");

    TrayFields modify = add;
    modify.operation = 1;
    modify.tip = "";
    modify.icon = IconFileBytes(32, 4);
    Receive(modify);
    ASSERT_EQ(tray->Icons().Count(), 1);
    EXPECT_TRUE(Icon(0).active);
    EXPECT_EQ(Icon(0).hint, "");
}

// When the platform throws from SetIcon, the new entry is dropped. Its icon is still handed back
// once, and the exception text is logged with the class prefix.
TEST_F(MsgTrayTest, APictureThePlatformCannotReadIsLoggedAndAddsNothing) {
    FakeIcon::refuseIcon = true;
    TrayFields add;
    add.icon = IconFileBytes(16, 32);
    Receive(add);
    EXPECT_EQ(tray->Icons().Count(), 0);
    EXPECT_EQ(platform->releases, 1);
    EXPECT_NE(DebugLogRedirect::Contents().find("[TMsgTray]Exception:bad picture"), std::string::npos);
}

// Icon bytes that the checker refuses cost only the picture: the entry and
// its tip come, the log says why, and a later good picture shows the icon.
TEST_F(MsgTrayTest, ARefusedIconCostsOnlyThePicture) {
    TrayFields add;
    add.icon = IconFileBytes(16, 32);
    PutU32(add.icon, 6 + 12, 2);  // the image's offset inside the directory
    Receive(add);
    ASSERT_EQ(tray->Icons().Count(), 1);
    EXPECT_EQ(Icon(0).hint, "Remote tip");
    // Unlike a platform exception, a refused picture keeps the entry and its tip; the icon only
    // stays inactive.
    EXPECT_FALSE(Icon(0).active);
    EXPECT_NE(DebugLogRedirect::Contents().find("[TMsgTray]Exception:the icon cannot be loaded\r\n"),
              std::string::npos);

    TrayFields modify = add;
    modify.operation = 1;
    modify.icon = IconFileBytes(16, 32);
    Receive(modify);
    ASSERT_EQ(tray->Icons().Count(), 1);
    EXPECT_TRUE(Icon(0).active);
    EXPECT_EQ(Icon(0).icon, modify.icon);
}

// Destroying TMsgTray must destroy every icon it made, so the live list, filled by three owners,
// must end up empty.
TEST_F(MsgTrayTest, DestructionReleasesEveryIcon) {
    for (std::uint32_t owner : {1u, 2u, 3u}) {
        TrayFields add;
        add.owner = owner;
        Receive(add);
    }
    ASSERT_EQ(liveIcons.size(), 3u);
    tray.reset();
    EXPECT_TRUE(liveIcons.empty());
}

// Click maps to 0x201 whatever the button is. ButtonDown and ButtonUp each give a different number
// per button.
TEST(TrayMouse, EventsMapToTheRemoteMouseMessages) {
    using E = TrayMouseEvent;
    using B = TrayMouseButton;
    struct Case {
        E event;
        B button;
        std::uint32_t message;
    } cases[] = {
        {E::Click, B::Left, 0x201},      {E::Click, B::Right, 0x201},      {E::Click, B::Middle, 0x201},
        {E::DoubleClick, B::Right, 0x203}, {E::ButtonDown, B::Left, 0x201}, {E::ButtonDown, B::Right, 0x204},
        {E::ButtonDown, B::Middle, 0x207}, {E::ButtonUp, B::Left, 0x202},   {E::ButtonUp, B::Right, 0x205},
        {E::ButtonUp, B::Middle, 0x208},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrayMouseMessage(c.event, c.button), c.message)
            << static_cast<int>(c.event) << "/" << static_cast<int>(c.button);
}

TEST_F(MsgTrayTest, MouseEventsSendByteExactRecords) {
    TrayFields add;
    add.owner = 0x00A1B2C3;
    add.iconId = 0x4455;
    add.icon = IconFileBytes(16, 32);
    Receive(add);
    const TrayIconComponent& icon = *tray->Icons().Get(0)->Icon;
    tray->TrayIconMouseDown(icon, TrayMouseButton::Right, {300, 700});
    tray->TrayIconMouseUp(icon, TrayMouseButton::Right, {300, 700});
    tray->TrayIconClick(icon, TrayMouseButton::Right, {-5, 20});
    tray->TrayIconDblClick(icon, TrayMouseButton::Left, {0, 0});

    const auto records = SentRecords();
    ASSERT_EQ(records.size(), 4u);
    // Record 0 in hex is the signature, then owner 0x00A1B2C3 as C3B2A100 and id 0x4455 as
    // 55440000. Six zero bytes follow, then message 0x204, then x=300 (2C01) and y=700 (BC02) as
    // 16-bit halves. Hex from character 34 onward is byte 17 onward, which holds the message and
    // the position; x = -5 becomes FBFF.
    EXPECT_EQ(StrToHex(records[0]), std::string("03EF01") + "C3B2A100" + "55440000" + "000000000000" + "04020000" +
                                        "2C01BC02");
    EXPECT_EQ(StrToHex(records[1]).substr(34), "050200002C01BC02");
    EXPECT_EQ(StrToHex(records[2]).substr(34), "01020000FBFF1400");
    EXPECT_EQ(StrToHex(records[3]).substr(34), "0302000000000000");
    for (const std::string& record : records) EXPECT_EQ(record.size(), 25u);
    // Each of the four sent events also activates the desktop once.
    EXPECT_EQ(platform->desktopActivations, 4);
}

// None of these icons is in the list. The first is clicked while the list is empty, even though it
// has the 0x100 window the real icon gets later. The second has an unknown window, and the third
// has window 0.
TEST_F(MsgTrayTest, EventsOfIconsOutsideTheListSendNothing) {
    std::vector<FakeIcon*> live;
    FakeIcon stranger(0x100, live);  // before anything is in the list
    tray->TrayIconClick(stranger, TrayMouseButton::Left, {1, 1});
    TrayFields add;
    Receive(add);
    FakeIcon other(0x999, live);
    tray->TrayIconClick(other, TrayMouseButton::Left, {1, 1});
    FakeIcon windowless(0, live);
    tray->TrayIconClick(windowless, TrayMouseButton::Left, {1, 1});
    EXPECT_TRUE(host.sent.empty());
}

// Both icons belong to the default owner 0x10020. When the send throws, SendTrayBuffer returns -2
// and removes the owner's first entry, 2000, even though the record names 2001, so the second icon
// object survives. Once sending works again, the same record returns 0.
TEST_F(MsgTrayTest, AFailedSendRemovesTheOwnersFirstIcon) {
    for (std::uint32_t id : {2000u, 2001u}) {
        TrayFields add;
        add.iconId = id;
        add.matchKey = static_cast<std::uint16_t>(id);
        Receive(add);
    }
    ASSERT_EQ(tray->Icons().Count(), 2);
    host.failSend = true;
    const TrayIconComponent& second = *tray->Icons().Get(1)->Icon;
    const TTrayClientRecord record = MakeTrayClientRecord(0x10020, 2001, 0x201, {1, 2});
    EXPECT_EQ(tray->SendTrayBuffer(record), -2);
    ASSERT_EQ(tray->Icons().Count(), 1);
    EXPECT_EQ(&*tray->Icons().Get(0)->Icon, &second);
    host.failSend = false;
    EXPECT_EQ(tray->SendTrayBuffer(record), 0);
}

}  // namespace
