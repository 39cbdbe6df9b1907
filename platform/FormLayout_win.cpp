/*
 * Loads a layout from an RCDATA resource of `module` and parses it with FormLayout::Parse. A
 * missing resource, a failed load and a parse error all throw std::runtime_error whose text starts
 * with the resource id.
 */
#include "FormLayout.h"

#include <stdexcept>

FormLayout LoadFormLayout(HMODULE module, int resourceId, std::span<const LayoutName> names) {
    const std::string what = "layout resource " + std::to_string(resourceId);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), RT_RCDATA);
    if (!found) throw std::runtime_error(what + " not found");
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) throw std::runtime_error(what + " cannot be loaded");
    // The resource is not null-terminated, so the view takes its length from SizeofResource rather
    // than from a terminator.
    const std::string_view text(static_cast<const char*>(data), SizeofResource(module, found));
    try {
        return FormLayout::Parse(text, names);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(what + ": " + e.what());
    }
}
