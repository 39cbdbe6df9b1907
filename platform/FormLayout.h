// Control places of a form, kept as text beside the form's other resources:
// one control a line,
//     IDC_EDIT_USER  parent=IDC_PNL_LOGIN  x=86 y=73 w=193 h=22
// with "#" comments and blank lines. Ids are names from the caller's table or
// decimal numbers; the parent is optional, 0 (the default) being the form.
// Pixel places, because dialog units follow the font and the forms are drawn
// to the pixel.
//
// The layout is the program's own resource, so anything wrong in it is a
// programming error: parsing throws std::runtime_error naming the line.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct LayoutName {
    std::string_view name;
    int id;
};

struct LayoutEntry {
    int id = 0;
    int parent = 0;  // 0: the form itself
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
};

class FormLayout {
public:
    FormLayout() = default;

    // Every control line needs x, y, w and h; a parent must have its own line.
    static FormLayout Parse(std::string_view text, std::span<const LayoutName> names);

    // Null when the layout has no line for `id`.
    const LayoutEntry* Find(int id) const;
    // Throws std::runtime_error naming the control when it has no line.
    const LayoutEntry& At(int id) const;
    // The names of the table that have no line, in table order.
    std::vector<std::string> Missing(std::span<const LayoutName> names) const;
    const std::vector<LayoutEntry>& Entries() const { return entries_; }

private:
    std::vector<LayoutEntry> entries_;
};

// A control's id and place from its line, into its creation arguments; the
// parent window is the caller's to give.
template <typename Args>
void PlaceFromLayout(const LayoutEntry& entry, Args& args) {
    args.id = entry.id;
    args.x = entry.x;
    args.y = entry.y;
    args.width = entry.width;
    args.height = entry.height;
}

#ifdef _WIN32
#include <windows.h>

// The RCDATA resource `resourceId` of `module` parsed as a layout; throws
// std::runtime_error when the resource is missing or malformed.
FormLayout LoadFormLayout(HMODULE module, int resourceId, std::span<const LayoutName> names);
#endif
