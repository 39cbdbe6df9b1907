/*
 * Turns an item's record into the texts of its property sheet, looking up the kind's language text
 * through the given callback.
 */
#include "UnitAppProperty.h"

AppPropertyValues AppPropertyValuesOf(const TAppRecord& item, std::string_view parentFolderName,
                                      const std::function<std::string(std::string_view key)>& text) {
    AppPropertyValues values;
    values.name = item.Name.str();
    values.id = item.ID.str();
    values.location = std::string(parentFolderName) + "\\";
    const std::string key =
        item.IsDir ? std::string("Agent_AppProperty_IsDir") : "Agent_AppProperty_FileType" + std::to_string(item.AppType);
    values.kind = text ? text(key) : std::string();
    values.url = std::string(item.Url());
    return values;
}
