// File-type bindings written to and removed from the real HKEY_CLASSES_ROOT
// of the Wine prefix; every key a test touches is its own and goes with it.
#include "CapturedExceptions.h"
#include "Registry.h"
#include "UnitLocalFileExt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Default(const std::string& path) {
    return RegistryKey::Open(HKEY_CLASSES_ROOT, path).ReadString("").value_or("<none>");
}
std::string Value(const std::string& path, const std::string& name) {
    return RegistryKey::Open(HKEY_CLASSES_ROOT, path).ReadString(name).value_or("<none>");
}
bool KeyExists(const std::string& path) { return RegistryKey::Open(HKEY_CLASSES_ROOT, path).IsOpen(); }

class LocalFileExtTest : public testing::Test {
protected:
    void TearDown() override {
        for (const std::string& key : keys) RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, key);
    }
    // A key of the test, removed afterwards.
    std::string Own(const std::string& key) {
        keys.push_back(key);
        return key;
    }
    FileTypeBinding Binding(const std::string& ext, const std::string& appId) {
        FileTypeBinding b;
        b.ext = ext;
        b.appKey = Own(MakeAppKey("farm.test", 8080, appId));
        b.iconPath = "C:\\data\\farm.test]8080\\" + appId + ".ico";
        b.command = OpenCommand("C:\\Kel\\", "KEL://" + appId);
        b.caption = "Open with " + appId;
        return b;
    }
    std::vector<std::string> keys;
};

}  // namespace

TEST_F(LocalFileExtTest, OpenRemembersTheTypeBeforeAndGivesItBack) {
    const std::string ext = Own(".kelta");
    Own("keltafile");
    RegistryKey::Create(HKEY_CLASSES_ROOT, ext).WriteString("", "keltafile");
    RegistryKey::Create(HKEY_CLASSES_ROOT, "keltafile\\shell\\open\\command").WriteString("", "viewer.exe %1");

    const FileTypeBinding a = Binding(ext, "APPA");
    SetOpenAssociation(a, false);
    EXPECT_EQ(Default(ext), "farm.test.8080.APPA");
    EXPECT_EQ(Value(a.appKey, "VULOldType"), "keltafile");
    EXPECT_EQ(Default(a.appKey + "\\DefaultIcon"), a.iconPath);
    EXPECT_EQ(Default(a.appKey + "\\shell\\open\\command"), "\"C:\\Kel\\KelClient.exe\" \"KEL://APPA\" /open \"%1\"");
    EXPECT_TRUE(IsOpenRegistered(ext, a.appKey));
    EXPECT_FALSE(IsOpenRegistered(ext, "FARM.TEST.8080.APPA"));  // letter case counts

    // B takes over from A: B remembers the type from before A, not A.
    const FileTypeBinding b = Binding(ext, "APPB");
    SetOpenAssociation(b, false);
    EXPECT_EQ(Value(b.appKey, "VULOldType"), "keltafile");
    EXPECT_FALSE(IsOpenRegistered(ext, a.appKey));

    // A no longer holds the extension: removing it changes nothing.
    SetOpenAssociation(a, true);
    EXPECT_EQ(Default(ext), b.appKey);

    SetOpenAssociation(b, true);
    EXPECT_EQ(Default(ext), "keltafile");
    EXPECT_FALSE(KeyExists(b.appKey));
    EXPECT_EQ(Default("keltafile\\shell\\open\\command"), "viewer.exe %1");
}

TEST_F(LocalFileExtTest, EachExtensionOfOneApplicationGetsItsOwnTypeBack) {
    const std::string x = Own(".keltx"), y = Own(".kelty");
    RegistryKey::Create(HKEY_CLASSES_ROOT, x).WriteString("", "keltxfile");
    RegistryKey::Create(HKEY_CLASSES_ROOT, y).WriteString("", "keltyfile");
    Own("keltxfile");
    Own("keltyfile");
    RegistryKey::Create(HKEY_CLASSES_ROOT, "keltxfile");
    RegistryKey::Create(HKEY_CLASSES_ROOT, "keltyfile");
    FileTypeBinding bx = Binding(x, "APPM"), by = Binding(y, "APPM");
    bx.siblings = {y};
    by.siblings = {x};
    SetOpenAssociation(bx, false);
    SetOpenAssociation(by, false);
    ASSERT_TRUE(IsOpenRegistered(y, by.appKey));

    SetOpenAssociation(by, true);
    EXPECT_EQ(Default(y), "keltyfile");
    EXPECT_TRUE(IsOpenRegistered(x, bx.appKey)) << "unbinding one extension broke the other";
    SetOpenAssociation(bx, true);
    EXPECT_EQ(Default(x), "keltxfile");
    EXPECT_FALSE(KeyExists(bx.appKey));
    EXPECT_EQ(Value(x, "VULOldType"), "<none>");
}

TEST_F(LocalFileExtTest, OpenAsAddsAnEntryAndRemovesOnlyItsOwn) {
    // An extension without a type gets one of its own, apart from the
    // application key of the Open bindings.
    const std::string bare = Own(".keltb");
    const FileTypeBinding a = Binding(bare, "APPA");
    const std::string own = Own("OpenAs." + a.appKey + bare);
    SetOpenAsAssociation(a, false);
    EXPECT_EQ(Default(bare), own);
    EXPECT_EQ(Default(own + "\\DefaultIcon"), a.iconPath);
    EXPECT_EQ(Default(own + "\\shell\\vul"), "Open with APPA");
    EXPECT_EQ(Default(own + "\\shell\\vul\\command"), a.command);
    EXPECT_EQ(Value(own + "\\shell\\vul\\command", "OpenAs"), a.appKey);
    EXPECT_TRUE(IsOpenAsRegistered(bare, a.appKey));
    EXPECT_FALSE(KeyExists(a.appKey));
    SetOpenAsAssociation(a, true);
    EXPECT_FALSE(IsOpenAsRegistered(bare, a.appKey));
    // Both the type and the extension key were made for the entry, and go with it.
    EXPECT_FALSE(KeyExists(own));
    EXPECT_FALSE(KeyExists(bare));

    // An existing type keeps its own icon; another program's entry stays.
    const std::string typed = Own(".keltc");
    Own("keltcfile");
    RegistryKey::Create(HKEY_CLASSES_ROOT, typed).WriteString("", "keltcfile");
    RegistryKey::Create(HKEY_CLASSES_ROOT, "keltcfile\\DefaultIcon").WriteString("", "other.ico");
    const FileTypeBinding b = Binding(typed, "APPB");
    SetOpenAsAssociation(b, false);
    EXPECT_EQ(Default("keltcfile\\DefaultIcon"), "other.ico");
    EXPECT_TRUE(IsOpenAsRegistered(typed, b.appKey));
    const FileTypeBinding c = Binding(typed, "APPC");
    EXPECT_FALSE(IsOpenAsRegistered(typed, c.appKey));
    SetOpenAsAssociation(c, true);
    EXPECT_TRUE(IsOpenAsRegistered(typed, b.appKey)) << "removed an entry that another application wrote";
}

TEST_F(LocalFileExtTest, BadExtensionsAndKeysAreNeverWritten) {
    FileTypeBinding b = Binding(".keltd", "APPD");
    for (const std::string& ext : {std::string("..\\keltd"), std::string(".kel td"), std::string("keltd")}) {
        b.ext = ext;
        SetOpenAssociation(b, false);
        SetOpenAsAssociation(b, false);
        EXPECT_FALSE(KeyExists(ext)) << ext;
    }
    EXPECT_FALSE(KeyExists(b.appKey));
    b.ext = Own(".keltd");
    b.appKey = MakeAppKey("farm.test", 8080, "..\\..\\exefile");
    SetOpenAssociation(b, false);
    EXPECT_FALSE(KeyExists(b.ext));
}

TEST_F(LocalFileExtTest, TheDialogShowsTheBindingsAndAppliesEveryRow) {
    CapturedExceptions exceptions;
    const std::string ext1 = Own(".kelte"), ext2 = Own(".keltf"), ext3 = Own(".keltg");
    Own("farm.test.8080.WORD");
    Own("farm.test.8080.UNSAFE");
    std::vector<std::unique_ptr<TAppRecord>> owned;
    auto add = [&](const char* id, const std::string& types, const char* url) {
        auto r = std::make_unique<TAppRecord>();
        r->ID = id;
        r->Name = std::string("Name ") + id;
        r->AppOpenFileTypes = types;
        r->SetUrl(url);
        owned.push_back(std::move(r));
    };
    add("WORD", ext1 + "|" + ext2 + ",0|" + ext3, "KEL://574F5244");
    add("UNSAFE", ext2, "KEL://x\" /evil \"");
    std::vector<const TAppRecord*> items;
    for (const auto& r : owned) items.push_back(r.get());

    // ext3 is bound already: its box is ticked when the dialog opens.
    const FileExtFarm farm{"farm.test", 8080, "C:\\data\\farm.test]8080\\", "C:\\Kel\\"};
    {
        TfrmLocalFileExt first(farm);
        ASSERT_TRUE(first.Build());
        first.LoadApplications(items);
        ASSERT_EQ(first.RowCount(), 3);
        first.SetChecks(1, true, false);
        ASSERT_TRUE(first.Apply());
    }
    TfrmLocalFileExt form(farm);
    ASSERT_TRUE(form.Build());
    form.LoadApplications(items);
    ASSERT_EQ(form.RowCount(), 3);
    EXPECT_EQ(form.Row(0).ext, ext1);
    EXPECT_EQ(form.Row(1).ext, ext3);
    EXPECT_EQ(form.Row(2).ext, ext2);
    EXPECT_EQ(form.Row(2).appName, "Name UNSAFE");
    EXPECT_FALSE(form.Row(0).open);
    EXPECT_TRUE(form.Row(1).open);

    form.SetChecks(0, true, true);
    form.SetChecks(1, false, false);
    form.SetChecks(2, true, true);
    ASSERT_TRUE(form.Apply());
    EXPECT_TRUE(IsOpenRegistered(ext1, "farm.test.8080.WORD"));
    EXPECT_TRUE(IsOpenAsRegistered(ext1, "farm.test.8080.WORD"));
    EXPECT_EQ(Default("farm.test.8080.WORD\\DefaultIcon"), "C:\\data\\farm.test]8080\\WORD.ico");
    EXPECT_FALSE(IsOpenRegistered(ext3, "farm.test.8080.WORD"));
    // An address that would break out of its quotes is not bound.
    EXPECT_FALSE(KeyExists(ext2));
    EXPECT_FALSE(KeyExists("farm.test.8080.UNSAFE"));
    EXPECT_TRUE(exceptions.reports.empty());
}

// Another program takes an extension between our bindings: what we
// remembered of it is outdated and must never be written back over it.
TEST_F(LocalFileExtTest, AnExtensionTakenByAnotherProgramForgetsTheTypeRememberedBefore) {
    const std::string ext = Own(".keltm");
    Own("keltmfile");
    Own("keltmother");
    RegistryKey::Create(HKEY_CLASSES_ROOT, ext).WriteString("", "keltmfile");
    RegistryKey::Create(HKEY_CLASSES_ROOT, "keltmfile");
    RegistryKey::Create(HKEY_CLASSES_ROOT, "keltmother");
    const FileTypeBinding a = Binding(ext, "APPA");
    SetOpenAssociation(a, false);
    ASSERT_EQ(Value(ext, "VULOldType"), "keltmfile");

    RegistryKey::Create(HKEY_CLASSES_ROOT, ext).WriteString("", "keltmother");
    SetOpenAssociation(a, true);
    EXPECT_EQ(Default(ext), "keltmother");
    EXPECT_EQ(Value(ext, "VULOldType"), "<none>");

    // Also a stale mark left by an older program is replaced on binding.
    RegistryKey::Create(HKEY_CLASSES_ROOT, ext).WriteString("VULOldType", "keltmfile");
    SetOpenAssociation(a, false);
    SetOpenAssociation(a, true);
    EXPECT_EQ(Default(ext), "keltmother");
}

// One application with Open on one extension and OpenAs on another that had
// no type: neither row shows the other's binding, and removing one leaves
// the other.
TEST_F(LocalFileExtTest, OpenAndOpenAsOfOneApplicationStayApart) {
    const std::string x = Own(".keltx2"), y = Own(".kelty2");
    FileTypeBinding bx = Binding(x, "APPN"), by = Binding(y, "APPN");
    Own("OpenAs." + by.appKey + y);
    bx.siblings = {y};
    by.siblings = {x};
    SetOpenAssociation(bx, false);
    SetOpenAsAssociation(bx, true);
    SetOpenAssociation(by, true);
    SetOpenAsAssociation(by, false);
    EXPECT_TRUE(IsOpenRegistered(x, bx.appKey));
    EXPECT_FALSE(IsOpenRegistered(y, by.appKey));
    EXPECT_TRUE(IsOpenAsRegistered(y, by.appKey));
    EXPECT_FALSE(IsOpenAsRegistered(x, bx.appKey));

    SetOpenAssociation(bx, true);
    SetOpenAsAssociation(bx, true);
    EXPECT_FALSE(KeyExists(bx.appKey));
    EXPECT_TRUE(IsOpenAsRegistered(y, by.appKey)) << "removing Open took the OpenAs entry with it";
    // The extension key that the binding made goes with it.
    EXPECT_FALSE(KeyExists(x));
}


namespace {

// Ticks of one row: Open, OpenAs.
struct Ticks {
    bool open;
    bool openAs;
};

}  // namespace

// The rows of one application applied through the dialog, in every order of
// the rows: two extensions without a type, which Open gives the application's
// one key, and two of one other program's type. OpenAs goes on and off on
// one of each pair at a time, and Open comes and goes under it. After each
// apply every row shows what it was given, and the registry holds exactly
// what the rows' own ticks ask for: an entry stays on a shared type only
// while a row of that type wants it.
TEST_F(LocalFileExtTest, RowsOfOneApplicationNeverChangeEachOther) {
    const std::string exts[] = {Own(".keltp"), Own(".keltq"), Own(".keltr"), Own(".kelts")};
    const std::string other = Own("keltrsfile");
    const std::string app = Own(MakeAppKey("farm.test", 8080, "APPR"));
    const std::string ownType[] = {Own("OpenAs." + app + exts[0]), Own("OpenAs." + app + exts[1])};
    const std::string before[] = {"<none>", "<none>", other, other};
    const FileExtFarm farm{"farm.test", 8080, "C:\\data\\farm.test]8080\\", "C:\\Kel\\"};
    const std::string command = OpenCommand(farm.programFolder, "KEL://APPR");
    const std::vector<std::array<Ticks, 4>> steps = {
        {{{true, true}, {true, false}, {false, true}, {false, false}}},
        {{{true, false}, {true, true}, {false, false}, {false, true}}},
        {{{false, true}, {true, true}, {true, true}, {false, true}}},
        {{{true, true}, {false, true}, {false, false}, {true, true}}},
        {{{false, false}, {false, false}, {false, false}, {false, false}}},
    };

    std::array<int, 4> order = {0, 1, 2, 3};
    do {
        for (const std::string& key : keys) RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, key);
        RegistryKey::Create(HKEY_CLASSES_ROOT, other + "\\shell\\open\\command").WriteString("", "viewer.exe %1");
        for (int i : {2, 3}) RegistryKey::Create(HKEY_CLASSES_ROOT, exts[i]).WriteString("", other);
        TAppRecord record;
        record.ID = "APPR";
        record.Name = "Name APPR";
        record.SetUrl("KEL://APPR");
        std::string listed;
        for (int i : order) listed += (listed.empty() ? "" : "|") + exts[i];
        record.AppOpenFileTypes = listed;
        auto rowOf = [&](const TfrmLocalFileExt& form, int row) {
            return static_cast<int>(std::find(std::begin(exts), std::end(exts), form.Row(row).ext) - std::begin(exts));
        };

        for (std::size_t step = 0; step < steps.size(); ++step) {
            SCOPED_TRACE("rows " + listed + ", step " + std::to_string(step + 1));
            const std::array<Ticks, 4>& ticks = steps[step];
            {
                TfrmLocalFileExt form(farm);
                ASSERT_TRUE(form.Build());
                form.LoadApplications({&record});
                ASSERT_EQ(form.RowCount(), 4);
                for (int row = 0; row < 4; ++row) {
                    const Ticks t = ticks[static_cast<std::size_t>(rowOf(form, row))];
                    form.SetChecks(row, t.open, t.openAs);
                }
                ASSERT_TRUE(form.Apply());
            }
            TfrmLocalFileExt shown(farm);
            ASSERT_TRUE(shown.Build());
            shown.LoadApplications({&record});
            ASSERT_EQ(shown.RowCount(), 4);
            for (int row = 0; row < 4; ++row) {
                const int i = rowOf(shown, row);
                EXPECT_EQ(shown.Row(row).open, ticks[static_cast<std::size_t>(i)].open) << exts[i];
                EXPECT_EQ(shown.Row(row).openAs, ticks[static_cast<std::size_t>(i)].openAs) << exts[i];
            }

            // The type each extension has now, and which types carry an entry.
            std::map<std::string, bool> entryWanted = {{app, false}, {other, false}, {ownType[0], false},
                                                       {ownType[1], false}};
            for (int i = 0; i < 4; ++i) {
                const Ticks t = ticks[static_cast<std::size_t>(i)];
                std::string type = t.open ? app : before[i];
                if (!t.open && t.openAs && i < 2) type = ownType[i];
                EXPECT_EQ(Default(exts[i]), type) << exts[i];
                if (t.openAs) entryWanted[type] = true;
            }
            for (const auto& [type, wanted] : entryWanted) {
                EXPECT_EQ(KeyExists(type + "\\shell\\vul"), wanted) << type;
                if (!wanted) continue;
                EXPECT_EQ(Default(type + "\\shell\\vul\\command"), command) << type;
                EXPECT_EQ(Value(type + "\\shell\\vul\\command", "OpenAs"), app) << type;
            }
            const bool anyOpen = std::any_of(ticks.begin(), ticks.end(), [](Ticks t) { return t.open; });
            EXPECT_EQ(KeyExists(app), anyOpen);
            for (int i : {0, 1})
                EXPECT_EQ(KeyExists(ownType[i]), !ticks[static_cast<std::size_t>(i)].open && ticks[static_cast<std::size_t>(i)].openAs);
            EXPECT_EQ(Default(other + "\\shell\\open\\command"), "viewer.exe %1");
        }
        // Nothing of the bindings is left.
        EXPECT_FALSE(KeyExists(exts[0]));
        EXPECT_FALSE(KeyExists(exts[1]));
        EXPECT_EQ(Value(exts[2], "VULOldType"), "<none>");
        EXPECT_EQ(Value(exts[3], "VULOldType"), "<none>");
    } while (std::next_permutation(order.begin(), order.end()));
}

// An entry written before entries named their extensions serves every
// extension of its type, as the shell shows it; applying the rows leaves it
// with those whose OpenAs is ticked.
TEST_F(LocalFileExtTest, AnEntryThatNamesNoExtensionServesTheWholeTypeUntilApplied) {
    const std::string x = Own(".keltu"), y = Own(".keltv");
    const std::string app = Own(MakeAppKey("farm.test", 8080, "APPU"));
    const FileExtFarm farm{"farm.test", 8080, "C:\\data\\farm.test]8080\\", "C:\\Kel\\"};
    TAppRecord record;
    record.ID = "APPU";
    record.Name = "Name APPU";
    record.SetUrl("KEL://APPU");
    record.AppOpenFileTypes = x + "|" + y;
    for (const std::string& ext : {x, y}) RegistryKey::Create(HKEY_CLASSES_ROOT, ext).WriteString("", app);
    RegistryKey::Create(HKEY_CLASSES_ROOT, app + "\\shell\\open\\command").WriteString("", "old");
    RegistryKey old = RegistryKey::Create(HKEY_CLASSES_ROOT, app + "\\shell\\vul\\command");
    old.WriteString("", "old");
    old.WriteString("OpenAs", app);
    EXPECT_TRUE(IsOpenAsRegistered(x, app));
    EXPECT_TRUE(IsOpenAsRegistered(y, app));

    TfrmLocalFileExt form(farm);
    ASSERT_TRUE(form.Build());
    form.LoadApplications({&record});
    ASSERT_EQ(form.RowCount(), 2);
    form.SetChecks(0, true, false);
    form.SetChecks(1, true, true);
    ASSERT_TRUE(form.Apply());
    EXPECT_FALSE(IsOpenAsRegistered(x, app));
    EXPECT_TRUE(IsOpenAsRegistered(y, app));
    EXPECT_TRUE(IsOpenRegistered(x, app));
}
