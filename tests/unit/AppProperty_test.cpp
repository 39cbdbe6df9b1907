/*
 * Checks the texts that AppPropertyValuesOf builds for the property dialog from a record, the name
 * of its folder and a lookup of display texts. The location is the folder name followed by a
 * backslash, so an empty name gives a lone "\\". The kind comes from the lookup, and a folder
 * shows no address.
 */
#include "UnitAppProperty.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

TEST(AppProperty, ValuesOfApplicationsAndFolders) {
    const std::map<std::string, std::string, std::less<>> texts = {
        {"Agent_AppProperty_IsDir", "Folder"}, {"Agent_AppProperty_FileType0", "Remote application"}};
    const auto text = [&](std::string_view key) {
        const auto found = texts.find(key);
        return found == texts.end() ? std::string() : found->second;
    };
    TAppRecord app;
    app.ID = "APP0007";
    app.Name = "Text Editor";
    app.ParentID = "dirA";
    app.SetUrl("KEL://4142");
    AppPropertyValues v = AppPropertyValuesOf(app, "Office", text);
    EXPECT_EQ(v.name, "Text Editor");
    EXPECT_EQ(v.id, "APP0007");
    EXPECT_EQ(v.location, "Office\\");
    EXPECT_EQ(v.kind, "Remote application");
    EXPECT_EQ(v.url, "KEL://4142");

    EXPECT_EQ(AppPropertyValuesOf(app, "", text).location, "\\");
    app.AppType = 7;  // no text for this type
    EXPECT_EQ(AppPropertyValuesOf(app, "", text).kind, "");

    TAppRecord folder;
    folder.ID = "dirA";
    folder.IsDir = true;
    v = AppPropertyValuesOf(folder, "", text);
    EXPECT_EQ(v.kind, "Folder");
    EXPECT_EQ(v.url, "");
}
