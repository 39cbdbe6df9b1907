/*
 * Tests the text format that FormLayout::Parse reads: one control per line, named through a name
 * table or given as a number, with x, y, w, h and an optional parent. Malformed lines must throw
 * runtime_error naming the line number, the line's text and the fault. The main window's built-in
 * layout text is checked to name every control and to keep each one inside its parent, and the
 * geometry functions are checked against given places.
 */
#include "FormLayout.h"
#include "MainLayout.h"
#include "UnitClientMain.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// IDC_LABEL is never given a line in the first test, so Missing has exactly one name to report.
constexpr LayoutName kNames[] = {{"IDC_PANEL", 10}, {"IDC_EDIT", 11}, {"IDC_LABEL", 12}};

// A successful parse returns "(parsed)", which holds none of the expected messages, so an input
// that wrongly parses fails its check.
std::string ParseError(const std::string& text) {
    try {
        FormLayout::Parse(text, kNames);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(parsed)";
}

}  // namespace

TEST(FormLayout, ReadsNamesNumbersParentsCommentsAndBlankLines) {
    // IDC_EDIT names its parent before the panel's line, keys come in any order, tabs, double
    // spaces and a trailing comment are allowed, and 42 with parent=10 uses plain numbers for
    // both.
    const FormLayout layout = FormLayout::Parse("# the form\r\n"
                                                "\r\n"
                                                "IDC_EDIT parent=IDC_PANEL x=86 y=73 w=193 h=22  # after the panel\r\n"
                                                "\tIDC_PANEL   h=207 w=296 y=56 x=72\r\n"
                                                "42 parent=10 x=-3 y=0 w=0 h=1",
                                                kNames);
    ASSERT_EQ(layout.Entries().size(), 3u);
    const LayoutEntry& edit = layout.At(11);
    EXPECT_EQ(edit.parent, 10);
    EXPECT_EQ(edit.x, 86);
    EXPECT_EQ(edit.y, 73);
    EXPECT_EQ(edit.Right(), 86 + 193);
    EXPECT_EQ(edit.Bottom(), 73 + 22);
    // A line without parent= gets parent 0.
    EXPECT_EQ(layout.At(10).parent, 0);
    EXPECT_EQ(layout.At(10).width, 296);
    EXPECT_EQ(layout.At(42).x, -3);
    // Find gives nullptr for an absent id, while At throws for the same id.
    EXPECT_EQ(layout.Find(12), nullptr);
    EXPECT_THROW(layout.At(12), std::runtime_error);
    EXPECT_EQ(layout.Missing(kNames), std::vector<std::string>{"IDC_LABEL"});
    EXPECT_TRUE(FormLayout::Parse("", kNames).Entries().empty());
}

TEST(FormLayout, MalformedLinesFailNamingTheLineAndTheFault) {
    struct Case {
        const char* text;
        const char* expected;  // part of the message
    };
    const Case cases[] = {
        {"IDC_NONE x=1 y=1 w=1 h=1", "line 1 \"IDC_NONE x=1 y=1 w=1 h=1\": unknown control \"IDC_NONE\""},
        {"IDC_EDIT x=1 y=1 w=1\r\n", "line 1 \"IDC_EDIT x=1 y=1 w=1\": no x, y, w and h"},
        {"IDC_EDIT x=1 y=1 w=1 h=1 z=4", "unknown key \"z\""},
        {"IDC_EDIT x=1 x=2 y=1 w=1 h=1", "key \"x\" given twice"},
        {"IDC_EDIT x=1 y=1 w=1 h", "\"h\" is no key=value"},
        {"IDC_EDIT x=1 y=1 w=1 h=", "\"\" is no number"},
        {"IDC_EDIT x=1 y=1 w=1 h=2px", "\"2px\" is no number"},
        {"IDC_EDIT x=1 y=1 w=1 h=99999999999", "is no number"},
        {"IDC_EDIT x=1 y=1 w=-1 h=2", "negative size"},
        {"IDC_EDIT parent=IDC_NONE x=1 y=1 w=1 h=1", "unknown parent \"IDC_NONE\""},
        {"IDC_EDIT parent=IDC_EDIT x=1 y=1 w=1 h=1", "its own parent"},
        {"# a comment\nIDC_EDIT x=1 y=1 w=1 h=1\n\nIDC_EDIT x=1 y=1 w=1 h=1", "line 4 "},
        {"IDC_EDIT parent=IDC_PANEL x=1 y=1 w=1 h=1", "line 1 \"IDC_EDIT parent=IDC_PANEL x=1 y=1 w=1 h=1\": parent has no line"},
        {"0 x=1 y=1 w=1 h=1", "unknown control \"0\""},
        {"-5 x=1 y=1 w=1 h=1", "unknown control \"-5\""},
    };
    for (const Case& c : cases) EXPECT_NE(ParseError(c.text).find(c.expected), std::string::npos) << ParseError(c.text);
}

TEST(MainLayoutResource, HoldsEveryPlaceOfTheMainWindowInsideItsParent) {
    const FormLayout layout = FormLayout::Parse(MainLayoutText(), MainLayoutNames());
    EXPECT_EQ(layout.Missing(MainLayoutNames()), std::vector<std::string>{});
    EXPECT_EQ(layout.Entries().size(), MainLayoutNames().size());
    for (const LayoutEntry& entry : layout.Entries()) {
        // Parent 0 is the window itself, measured against NormalWidth x NormalHeight.
        const int parentWidth = entry.parent ? layout.At(entry.parent).width : NormalWidth;
        const int parentHeight = entry.parent ? layout.At(entry.parent).height : NormalHeight;
        EXPECT_TRUE(entry.x >= 0 && entry.y >= 0 && entry.Right() <= parentWidth && entry.Bottom() <= parentHeight)
            << "control " << entry.id;
    }
    const MainPlaces places = MainPlacesFrom(layout);
    EXPECT_EQ(places.desktop, (FormRect{20, 30, 400, 272}));
    EXPECT_EQ(places.task, (FormRect{21, 302, 401, 25}));
    EXPECT_EQ(places.login, (FormRect{72, 56, 296, 207}));
    EXPECT_EQ(places.info, (FormRect{231, 180, 189, 121}));
}

TEST(MainLayoutResource, GeometryFollowsTheGivenPlaces) {
    // The login place is left empty, so none of the expected rectangles below can draw on it.
    const MainPlaces places{{10, 20, 300, 200}, {5, 250, 310, 30}, {}, {200, 100, 100, 80}};
    EXPECT_EQ(DesktopPictureRect(places, WindowMode::Normal, MainView::Desktop, 440, 362), (FormRect{10, 20, 300, 170}));
    EXPECT_EQ(DesktopPictureRect(places, WindowMode::Maximised, MainView::Logon, 800, 600), (FormRect{0, 30, 800, 570}));
    EXPECT_EQ(TaskPanelRect(places, WindowMode::Maximised, 800), (FormRect{0, 0, 800, 30}));
    // The info panel keeps its 100 x 80 size from places while its position follows the 800 x 600
    // client size.
    EXPECT_EQ(InfoPanelRect(places, 800, 600), (FormRect{560, 338, 100, 80}));
}
