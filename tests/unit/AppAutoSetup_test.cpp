// The automatic-logon definition as the farm sends it, the body posted back
// and the generated form's geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ByteCipher.h"
#include "Encoding.h"
#include "UnitAppAutoSetup.h"

using namespace std::string_literals;

namespace {

// One key serves both ways: it enciphers the choice lists the farm would send and the values
// posted back, and `ParseAutoLoginDefinition` and `ReadContextList` are given it to decipher those
// lists.
constexpr std::uint16_t kKey = 0x5A17;

// A choice list as the farm sends it: Base64 of its cipher bytes.
std::string FarmList(std::string_view list) { return Base64Encode(CryptString(list, kKey, CipherMode::Encipher)); }

// Undoes what `EncodeAutoLoginValue` posts: it decodes the Base64 first, then deciphers with the
// same key, so a round trip must give back the typed value.
std::string Decoded(std::string_view posted) { return CryptString(Base64Decode(posted), kKey, CipherMode::Decipher); }

// One parsed item, listed in the order the parser returns items (after its sort), field for field
// as in `TAutoLoginItem`; -1 marks a number key that the item's section lacked.
struct Expected {
    std::string section;
    std::string rect;
    std::string name;
    int type;
    std::string sendCom;
    int order;
    std::string list;
};

// The size is asserted first, so the loop never indexes past `def.items`; the trace tags each
// failure with the item's position.
void ExpectItems(const AutoLoginDefinition& def, const std::vector<Expected>& expected) {
    ASSERT_EQ(def.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const TAutoLoginItem& item = def.items[i];
        EXPECT_EQ(item.Section, expected[i].section);
        EXPECT_EQ(item.FormRect, expected[i].rect);
        EXPECT_EQ(item.FormName, expected[i].name);
        EXPECT_EQ(item.FormType, expected[i].type);
        EXPECT_EQ(item.SendCom, expected[i].sendCom);
        EXPECT_EQ(item.OrderIndex, expected[i].order);
        EXPECT_EQ(item.ContextList, expected[i].list);
    }
}

}  // namespace

// The ORDERINDEX values are title 0, user 2, pwd 2, dept 1, keep 3, mode 3, day 4, at 5 and empty
// list 6, and fixed has none (-1). A stable sort gives fixed, title, dept, user, pwd, keep, mode
// and so on, with user still ahead of pwd as in the text.
TEST(AutoLoginDefinition, EveryItemKindInOrderIndexOrder) {
    // TABs sit anywhere, even inside key names; ORDERINDEX sorts stably, and
    // a missing one (-1) comes first.
    const std::string list = FarmList("Sales\r\nSupport\r\n");
    // The Base64 list is cut after its seventh character onto a second line, so the parser must
    // join continuation lines. The `;` line and a CONTEXTLIST with nothing after `=` must leave
    // items unchanged and empty.
    const std::string reply =
        "[title]\nFORM_ID=1\nFORM_TYPE=0\nFORM_NAME=ERP logon\nSEND_COM=v2\nORDERINDEX=0\n"
        "[user]\nFORM_ID=2\nFORM_\tRECT=\tuser\nFORM_NAME=User:\n\tFORM_TYPE=1\nORDERINDEX=2\n"
        "[pwd]\nFORM_ID=3\nFORM_RECT=pwd\nFORM_NAME=Password:\nFORM_TYPE=6\nORDERINDEX=2\n"
        "[dept]\nFORM_ID=4\nFORM_RECT=dept\nFORM_NAME=Department:\nFORM_TYPE=2\nORDERINDEX=1\nCONTEXTLIST=" +
        list.substr(0, 7) + "\n" + list.substr(7) + "\n" +
        "[keep]\nFORM_ID=5\nFORM_RECT=keep\nFORM_NAME=Remember me\nFORM_TYPE=3\nORDERINDEX=3\n"
        "[mode]\nFORM_ID=6\nFORM_RECT=mode\nFORM_NAME=Fast\nFORM_TYPE=4\nORDERINDEX=3\n"
        "[fixed]\nFORM_ID=7\nFORM_RECT=db\nFORM_TYPE=5\nSEND_COM=PROD\n"
        "[day]\nFORM_ID=8\nFORM_RECT=day\nFORM_NAME=Day:\nFORM_TYPE=7\nORDERINDEX=4\n"
        "[at]\nFORM_ID=9\nFORM_RECT=at\nFORM_NAME=Time:\nFORM_TYPE=8\nORDERINDEX=5\n"
        "; a comment line\n[empty list]\nFORM_ID=10\nFORM_RECT=e\nFORM_TYPE=2\nORDERINDEX=6\nCONTEXTLIST=\n";
    // The key is needed here only to decipher the dept item's CONTEXTLIST.
    const AutoLoginDefinition def = ParseAutoLoginDefinition(reply, kKey);
    EXPECT_TRUE(def.readable);
    ExpectItems(def, {
                         {"fixed", "db", "", 5, "PROD", -1, ""},
                         {"title", "", "ERP logon", 0, "v2", 0, ""},
                         {"dept", "dept", "Department:", 2, "", 1, "Sales\r\nSupport\r\n"},
                         {"user", "user", "User:", 1, "", 2, ""},
                         {"pwd", "pwd", "Password:", 6, "", 2, ""},
                         {"keep", "keep", "Remember me", 3, "", 3, ""},
                         {"mode", "mode", "Fast", 4, "", 3, ""},
                         {"day", "day", "Day:", 7, "", 4, ""},
                         {"at", "at", "Time:", 8, "", 5, ""},
                         {"empty list", "e", "", 2, "", 6, ""},
                     });
    // "Sales\r\nSupport\r\n" gives two choices: the final line break adds no empty one.
    EXPECT_EQ(ChoiceLines(def.items[2].ContextList), (std::vector<std::string>{"Sales", "Support"}));
    // The title is the FORM_NAME of the type-0 item.
    EXPECT_EQ(AutoLoginTitle(def.items), "ERP logon");
}

// Items are made by counting FORM_ID, not by counting sections. Sections then fill the items in
// text order, and the items are sorted by ORDERINDEX.
TEST(AutoLoginDefinition, SectionsAndFormIdCounting) {
    struct Case {
        const char* what;
        std::string reply;
        bool readable;
        std::vector<Expected> items;
    };
    // With two FORM_IDs and one section, the unfilled item keeps type 0 and order 0 rather than
    // -1, so it sorts ahead of section a's order 1. In the bracket case, the earlier `FORM_RECT=a`
    // wins over `FORM_RECT=b`, while `ORDERINDEX=4` still joins a. CR LF and the RESULT refusal
    // both read as unreadable.
    const std::vector<Case> cases = {
        {"nothing", "", false, {}},
        {"no FORM_ID", "[a]\nFORM_RECT=a\nFORM_TYPE=1\n", false, {}},
        {"CR LF line ends give no header", "[a]\r\nFORM_ID=1\r\nFORM_RECT=a\r\n", false, {}},
        {"a farm's refusal", "[RESULT]\nresult=1\nMsgDesc=No automatic logon\n", false, {}},
        {"a name with brackets is no header: its lines stay with the section before",
         "[a]\nFORM_ID=1\nFORM_RECT=a\n[x[y]]\nFORM_RECT=b\nORDERINDEX=4\n[b]]\n", true,
         {{"a", "a", "", -1, "", 4, ""}}},
        {"more FORM_IDs than sections: the rest stay empty", "[a]\nFORM_ID=1\nFORM_ID=2\nFORM_TYPE=6\nORDERINDEX=1\n", true,
         {{"", "", "", 0, "", 0, ""}, {"a", "", "", 6, "", 1, ""}}},
        {"more sections than FORM_IDs: the rest are not read", "[a]\nFORM_ID=1\nORDERINDEX=3\n[b]\nORDERINDEX=1\n[c]\n", true,
         {{"a", "", "", -1, "", 3, ""}}},
        {"sections of one name keep their own keys", "[s]\nFORM_ID=1\nFORM_RECT=one\n[s]\nFORM_ID=2\nFORM_RECT=two\n", true,
         {{"s", "one", "", -1, "", -1, ""}, {"s", "two", "", -1, "", -1, ""}}},
        {"a header after TABs are gone; blanks and letter case of keys", "[a]\t\nFORM_ID=1\n  form_rect =  r \nOrderIndex= x\n",
         true, {{"a", "r", "", -1, "", -1, ""}}},
        {"the last header may end the text", "[a]\nFORM_ID=1\nFORM_RECT=r\n[b]", true, {{"a", "r", "", -1, "", -1, ""}}},
    };
    // Each case runs on its own parse; the trace names the case that fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AutoLoginDefinition def = ParseAutoLoginDefinition(c.reply, kKey);
        EXPECT_EQ(def.readable, c.readable);
        ExpectItems(def, c.items);
    }
    std::string many;
    // MaxAutoLoginItems sections, each with one FORM_ID, fill the items to the limit exactly.
    for (std::size_t i = 0; i < MaxAutoLoginItems; ++i) many += "[s" + std::to_string(i) + "]\nFORM_ID=1\n";
    EXPECT_EQ(ParseAutoLoginDefinition(many, kKey).items.size(), MaxAutoLoginItems);
    // A single extra FORM_ID, even without `=`, pushes the count past the limit, and the whole
    // definition turns unreadable instead of being cut.
    EXPECT_FALSE(ParseAutoLoginDefinition(many + "FORM_ID", kKey).readable) << "a form no one could fill";
    // The count takes every occurrence of the upper-case text, even with no separator, so
    // "FORM_IDFORM_ID" counts twice and lower case none: 1 + 2 = 3.
    EXPECT_EQ(CountFormIds("FORM_ID FORM_IDFORM_ID form_id"), 3u);
    // A header must fill its whole line: "[b" lacks its bracket, "x[c]" starts with text and "[d]
    // " ends with a blank. "[]" still counts, giving an empty name.
    EXPECT_EQ(AutoLoginSectionNames("[a]\n[b\n[]\nx[c]\n[d] \n[e]\n"), (std::vector<std::string>{"a", "", "e"}));
}

// ReadContextList reads the block as raw text, not as key and value pairs. It joins the Base64
// across line breaks and deciphers it with the key.
TEST(AutoLoginDefinition, ChoiceListsAreTakenFromTheRawBlock) {
    const std::string list = FarmList("one\ntwo");
    struct Case {
        const char* what;
        std::string block;
        std::string expected;
    };
    // The list is split at characters 3 and 5 onto three lines; the last case puts blanks on both
    // sides of `=`.
    const std::vector<Case> cases = {
        {"no list", "[a]\nFORM_ID=1\n", ""},
        {"a single line break", "[a]\nCONTEXTLIST=\n", ""},
        {"spread over lines", "[a]\nCONTEXTLIST=" + list.substr(0, 3) + "\n" + list.substr(3, 2) + "\n" + list.substr(5) + "\n",
         "one\ntwo"},
        {"without a final line break", "[a]\nCONTEXTLIST=" + list, "one\ntwo"},
        {"blanks around the key", "[a]\nCONTEXTLIST = " + list + "\n", "one\ntwo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadContextList(c.block, kKey), c.expected);
    }
    // A CR LF pair, a lone CR and a lone LF each end a line. "\n\n" gives one empty choice, and
    // the final break gives none.
    EXPECT_EQ(ChoiceLines("a\r\nb\rc\n\nd\n"), (std::vector<std::string>{"a", "b", "c", "", "d"}));
    EXPECT_TRUE(ChoiceLines("").empty());
    // A list longer than any short string comes through whole.
    std::string longList;
    // Sixty lines of about 17 characters each, over a thousand in all.
    for (int i = 0; i < 60; ++i) longList += "choice number " + std::to_string(i) + "\n";
    EXPECT_EQ(ReadContextList("[a]\nCONTEXTLIST=" + FarmList(longList) + "\n", kKey), longList);
}

TEST(AutoLoginPost, ValuesAreEncipheredAndRefusedRatherThanCut) {
    // The values are empty, multi-byte, holding `=`, `;` and a line break, and of the greatest
    // allowed length. Each must encode, fit within MaxPostedValueLength and come back whole.
    for (const std::string& value : {""s, "alice"s, "\xd5\xc5\xc8\xfd p=w;d\n"s, std::string(MaxTypedValueLength, 'x')}) {
        const std::optional<std::string> encoded = EncodeAutoLoginValue(value, kKey);
        ASSERT_TRUE(encoded) << value.size();
        EXPECT_LE(encoded->size(), MaxPostedValueLength);
        EXPECT_EQ(Decoded(*encoded), value);
    }
    EXPECT_EQ(EncodeAutoLoginValue("", kKey), "");
    // One character over the limit gives no value, not a shortened one.
    EXPECT_FALSE(EncodeAutoLoginValue(std::string(MaxTypedValueLength + 1, 'x'), kKey));
}

// Each item posts FormRect, `=`, SendCom and LF, in vector order. A title has no FormRect, so its
// line starts with `=`.
TEST(AutoLoginPost, OneLinePerItemInDisplayOrder) {
    std::vector<TAutoLoginItem> items(4);
    items[0].FormType = AutoItemTitle;
    items[0].SendCom = "v2";
    items[1].FormRect = "user";
    items[1].SendCom = *EncodeAutoLoginValue("alice", kKey);
    items[2].FormRect = "db";
    items[2].FormType = AutoItemFixed;
    items[2].SendCom = "PROD";
    // An entry that no section filled posts a line that is only "=".
    EXPECT_EQ(BuildAutoLoginPostData(items), "=v2\nuser=" + items[1].SendCom + "\ndb=PROD\n=\n");
    // No items give an empty body, not a lone line break.
    EXPECT_EQ(BuildAutoLoginPostData({}), "");
}

TEST(AutoSetupLayout, RowsUnderTheIconOnOneLabelColumn) {
    AutoSetupMetrics metrics;
    // Seven pixels a character, 14 high.
    metrics.textSize = [](std::string_view text) { return AutoSize{static_cast<int>(text.size()) * 7, 14}; };
    std::vector<TAutoLoginItem> items(7);
    const std::pair<int, const char*> kinds[] = {{AutoItemTitle, "Title that is not measured"},
                                                 {1, "User:"},
                                                 {AutoItemChoice, "Department:"},
                                                 {AutoItemCheck, "Remember me"},
                                                 {AutoItemRadio, "A radio caption wider than any label"},
                                                 {AutoItemFixed, "Fixed value, not measured either"},
                                                 {AutoItemTime, "At:"}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].FormType = kinds[i].first;
        items[i].FormName = kinds[i].second;
    }
    // "Department:" is 11 characters, so 77 pixels; this sets the label column.
    EXPECT_EQ(WidestLabelItem(items), 2u);
    const AutoSetupPlaces places = PlaceAutoSetupControls(items, metrics);
    ASSERT_EQ(places.items.size(), items.size());
    // 65 + 77 = 142; each label ends at x and each input starts 10 pixels past it.
    const int x = 65 + 11 * 7;  // the column: 65 and the widest label
    // Inputs stop 110 pixels short of the page's right edge.
    const int inputWidth = metrics.pageWidth - x - 110;
    auto row = [&](std::size_t i) { return places.items[i]; };
    // The title and fixed rows get neither a label nor an input.
    EXPECT_FALSE(row(0).label || row(0).input);
    EXPECT_FALSE(row(5).label || row(5).input);
    // An edit row ends at its label's bottom, a list's at the list's bottom.
    EXPECT_EQ(row(1).label, (FormRect{x - 35, 42 + 15, 35, 14}));
    EXPECT_EQ(row(1).input, (FormRect{x + 10, 57 - 3, inputWidth, 21}));
    EXPECT_EQ(row(2).label, (FormRect{x - 77, 71 + 15, 77, 14}));
    EXPECT_EQ(row(2).input, (FormRect{x + 10, 86 - 3, inputWidth, 21}));
    // The row starts at the list's bottom, 83 + 21 = 104. A check box is its caption plus 20 wide
    // and 17 high, so the next row starts at 119 + 17 = 136.
    EXPECT_EQ(row(3).input, (FormRect{x + 10, 104 + 15, 11 * 7 + 20, 17}));
    // A radio input runs from its column to the dialog's right edge instead of the page's.
    EXPECT_EQ(row(4).input, (FormRect{x + 10, 136 + 15, metrics.dialogWidth - (x + 10), 17}));
    // A time after no date is centred on its own label like the others.
    EXPECT_EQ(row(6).label, (FormRect{x - 21, 168 + 15, 21, 14}));
    EXPECT_EQ(row(6).input, (FormRect{x + 10, 183 - 3, inputWidth, 21}));
    EXPECT_EQ(places.dialogWidth, metrics.dialogWidth);
    EXPECT_EQ(places.pageControlHeight, metrics.pageControlHeight);
}

namespace {

// Seven pixels a character, 14 high.
AutoSetupMetrics SevenPixelMetrics() {
    AutoSetupMetrics metrics;
    metrics.textSize = [](std::string_view text) { return AutoSize{static_cast<int>(text.size()) * 7, 14}; };
    return metrics;
}

// Drop-down lists, each row 15 + 21 - 3 pixels high.
std::vector<TAutoLoginItem> ChoiceRows(std::size_t count) {
    std::vector<TAutoLoginItem> items(count);
    for (TAutoLoginItem& item : items) {
        item.FormType = AutoItemChoice;
        item.FormName = "Name";
    }
    return items;
}

}  // namespace

// The 200-character label is clamped to MaxLabelWidth. The column moves right, inputs shrink to
// MinInputWidth, and the page and dialog widen by the same amount.
TEST(AutoSetupLayout, TheFormGrowsForLongLabelsAndManyRows) {
    const AutoSetupMetrics metrics = SevenPixelMetrics();
    std::vector<TAutoLoginItem> items = ChoiceRows(12);
    items[3].FormName = std::string(200, 'W');  // far wider than the form
    const AutoSetupPlaces places = PlaceAutoSetupControls(items, metrics);
    const int x = 65 + MaxLabelWidth;
    for (const AutoItemPlace& place : places.items) {
        EXPECT_EQ(place.input->left, x + 10);
        EXPECT_EQ(place.input->width, MinInputWidth);
        EXPECT_LE(place.input->Right(), places.pageWidth);
    }
    EXPECT_EQ(places.items[3].label->width, MaxLabelWidth);
    EXPECT_EQ(places.pageWidth, x + 110 + MinInputWidth);
    EXPECT_EQ(places.dialogWidth, metrics.dialogWidth + places.pageWidth - metrics.pageWidth);
    // Each list row takes 15 + 21 - 3 pixels from 42 on.
    const int y = places.items.back().input->Bottom();
    // Twelve rows of 15 + 21 - 3 = 33 pixels from 42: 42 + 396 = 438.
    EXPECT_EQ(y, 42 + 12 * 33);
    EXPECT_EQ(places.pageControlHeight, y + 10);
    // The dialog keeps its height outside the page control and adds 15 below the rows.
    EXPECT_EQ(places.dialogHeight, y + (metrics.dialogHeight - metrics.pageControlHeight) + 15);
}

// Grown past the work area, OK and Cancel would be out of reach: the form
// stops at it, and the page shows part of the rows with a scroll bar.
TEST(AutoSetupLayout, ATallFormStopsAtTheWorkAreaAndItsRowsScroll) {
    AutoSetupMetrics metrics = SevenPixelMetrics();
    const std::vector<TAutoLoginItem> items = ChoiceRows(12);
    const AutoSetupPlaces free = PlaceAutoSetupControls(items, metrics);  // no limit: 42 + 12 * 33 rows
    // 438 rows plus 70 of dialog outside the page control plus 15 gives 523, the limit at which
    // the second case still fits.
    ASSERT_EQ(free.dialogHeight, 438 + 70 + 15);
    EXPECT_FALSE(free.scrolls);
    EXPECT_EQ(free.pageContentHeight, free.pageControlHeight);

    struct Case {
        int maxDialogHeight;
        bool scrolls;
        int dialogHeight;
    } cases[] = {
        {600, false, 523},
        {523, false, 523},
        {400, true, 400},
        {200, true, 294},  // never smaller than the form it started as
    };
    // Only maxDialogHeight changes between cases; every other metric stays as in the free layout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxDialogHeight);
        metrics.maxDialogHeight = c.maxDialogHeight;
        const AutoSetupPlaces places = PlaceAutoSetupControls(items, metrics);
        EXPECT_EQ(places.scrolls, c.scrolls);
        EXPECT_EQ(places.dialogHeight, c.dialogHeight);
        // The page control shrinks by exactly what the dialog lost, while its content keeps the
        // full height and scrolls.
        EXPECT_EQ(places.pageControlHeight, free.pageControlHeight - (free.dialogHeight - c.dialogHeight));
        EXPECT_EQ(places.pageContentHeight, free.pageContentHeight);
        // A scrolling page widens the dialog by one scroll bar; the page and the rows keep their
        // places.
        EXPECT_EQ(places.dialogWidth, free.dialogWidth + (c.scrolls ? metrics.scrollBarWidth : 0));
        EXPECT_EQ(places.pageWidth, free.pageWidth);
        for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(places.items[i].input, free.items[i].input) << i;
    }
}
