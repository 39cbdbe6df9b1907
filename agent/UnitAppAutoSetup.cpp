/*
 * Reads the farm's automatic-logon reply into items, builds the body posted back, and works out
 * where the form's controls go. ParseAutoLoginDefinition first removes tabs, then counts "FORM_ID"
 * to size the item list, splits the text into header-to-header blocks, reads each block's keys
 * with BlockKeys, deciphers its CONTEXTLIST, and sorts the items by ORDERINDEX. Each typed value
 * goes through EncodeAutoLoginValue into SendCom, and BuildAutoLoginPostData joins the items'
 * lines. PlaceAutoSetupControls turns the sorted items and the screen's metrics into rectangles.
 * It measures text only through the caller's textSize callback. The functions share no state.
 */
#include "UnitAppAutoSetup.h"

#include "ByteCipher.h"
#include "Encoding.h"
#include "IniFile.h"

#include <algorithm>

namespace {

// Counted wherever it appears, even inside another word or a value, not only as a key.
constexpr std::string_view kFormId = "FORM_ID";
// Looked up as a plain substring of the item's block.
constexpr std::string_view kContextList = "CONTEXTLIST";

std::string_view Trim(std::string_view text) {
    // Every byte at or below the space, control characters included, counts as blank. The unsigned
    // cast keeps bytes of 0x80 and above as text.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Offsets into the tab-free text. Consecutive blocks meet with no gap, so the text from the first
// header on belongs to exactly one block.
struct SectionBlock {
    std::string name;
    std::size_t begin = 0;  // the header line's first character
    std::size_t end = 0;    // the next header line's first character, or the text's end
};

// The header's name, or nullopt when the line is no header.
std::optional<std::string_view> HeaderName(std::string_view line) {
    // "[]" is a header with an empty name. A line ended by CR LF keeps its '\r' last, so it is
    // never a header.
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
    const std::string_view name = line.substr(1, line.size() - 2);
    // "[a]b]" is refused because a bracket lies inside the name.
    if (name.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    return name;
}

// For "[A]\nx=1\n[B]\ny=2" this gives A spanning 0 to 8 and B spanning 8 to 15. Text before the
// first header belongs to no block.
std::vector<SectionBlock> SectionBlocks(std::string_view text) {
    std::vector<SectionBlock> blocks;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (const auto name = HeaderName(text.substr(start, end - start))) {
            // A new header closes the previous block at its own first character.
            if (!blocks.empty()) blocks.back().end = start;
            // The end is provisionally the text's end, so the last block runs to it.
            blocks.push_back({std::string(*name), start, text.size()});
        }
        // When the last line has no LF, start becomes size + 1 and the loop stops.
        start = end + 1;
    }
    return blocks;
}

// The block's keys as an INI section reads them: lines trimmed, ";" lines
// skipped, the first line with the name wins. The block is read by itself,
// so two sections of one name each keep their own keys.
class BlockKeys {
public:
    explicit BlockKeys(std::string_view block) {
        // The header line is skipped. A block of only a header has no LF and so yields no keys.
        std::size_t start = block.find('\n');  // past the header line
        while (start != std::string_view::npos && start < block.size()) {
            ++start;
            std::size_t end = block.find('\n', start);
            // When there is no further LF, npos takes the rest of the block.
            const std::string_view line = Trim(block.substr(start, end == std::string_view::npos ? end : end - start));
            const std::size_t eq = line.find('=');
            // Lines that are empty, that start with ';' or that lack '=' are skipped. "  User =
            // bob " gives the key "User" and the value "bob". The views point into `block`, whose
            // text must outlive this object.
            if (!line.empty() && line.front() != ';' && eq != std::string_view::npos)
                keys_.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
            // With end at npos the loop stops after this last line.
            start = end;
        }
    }
    // The first key that SameText matches decides. Later duplicates are ignored, and a missing key
    // gives an empty text.
    std::string Text(std::string_view key) const {
        for (const auto& [name, value] : keys_)
            if (SameText(name, key)) return std::string(value);
        return {};
    }
    // Only the first matching key is tried. If its value does not parse, the fallback is returned
    // even when a later duplicate would parse.
    std::int32_t Integer(std::string_view key, std::int32_t fallback) const {
        for (const auto& [name, value] : keys_)
            if (SameText(name, key)) return IniFile::ParseInteger(value).value_or(fallback);
        return fallback;
    }

private:
    std::vector<std::pair<std::string_view, std::string_view>> keys_;
};

}  // namespace

// Title and fixed items get no control. Unknown types, and the -1 given for a missing FORM_TYPE,
// become plain edits.
AutoControlKind AutoControlKindOf(std::int32_t formType) {
    switch (formType) {
    case AutoItemTitle:
    case AutoItemFixed: return AutoControlKind::None;
    case AutoItemChoice: return AutoControlKind::Choice;
    case AutoItemCheck: return AutoControlKind::Check;
    case AutoItemRadio: return AutoControlKind::Radio;
    case AutoItemSecret: return AutoControlKind::Secret;
    case AutoItemDate: return AutoControlKind::Date;
    case AutoItemTime: return AutoControlKind::Time;
    default: return AutoControlKind::Text;
    }
}

std::string RemoveTabs(std::string_view text) {
    std::string out(text);
    std::erase(out, '\t');
    return out;
}

std::size_t CountFormIds(std::string_view text) {
    std::size_t count = 0;
    // Each search resumes past the previous match, so overlapping matches are not possible.
    for (std::size_t at = text.find(kFormId); at != std::string_view::npos; at = text.find(kFormId, at + kFormId.size()))
        ++count;
    return count;
}

// Duplicate names are kept, in text order.
std::vector<std::string> AutoLoginSectionNames(std::string_view text) {
    std::vector<std::string> names;
    for (SectionBlock& block : SectionBlocks(text)) names.push_back(std::move(block.name));
    return names;
}

// The first "CONTEXTLIST" anywhere in the block is taken. The value runs to the block's end, so
// lines after it become part of the Base64 text once the LFs are removed.
std::string ReadContextList(std::string_view block, std::uint16_t fieldKey) {
    const std::size_t key = block.find(kContextList);
    if (key == std::string_view::npos) return {};
    const std::size_t eq = block.find('=', key + kContextList.size());
    if (eq == std::string_view::npos) return {};
    const std::string_view value = block.substr(eq + 1);
    // Only a value of exactly one LF counts as empty.
    if (value == "\n") return {};
    std::string base64(value);
    std::erase(base64, '\n');
    return CryptString(Base64Decode(base64), fieldKey, CipherMode::Decipher);
}

// "a\r\nb\n\nc\r" gives "a", "b", "" and "c". The final CR moves start to the size, so no empty
// last line is added. An empty list gives no lines.
std::vector<std::string> ChoiceLines(std::string_view list) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = list.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(list.substr(start));
            break;
        }
        lines.emplace_back(list.substr(start, end - start));
        // CR LF is skipped as one line end. A lone CR or LF is skipped as one.
        start = end + (list[end] == '\r' && end + 1 < list.size() && list[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

AutoLoginDefinition ParseAutoLoginDefinition(std::string_view reply, std::uint16_t fieldKey) {
    AutoLoginDefinition definition;
    // The blocks' offsets refer to this tab-free copy, so they and the views made from them must
    // come from `text`, not from `reply`.
    const std::string text = RemoveTabs(reply);
    const std::size_t count = CountFormIds(text);
    const std::vector<SectionBlock> blocks = SectionBlocks(text);
    // An unreadable reply returns no items at all.
    if (count == 0 || count > MaxAutoLoginItems || blocks.empty()) return definition;
    definition.readable = true;
    definition.items.resize(count);
    // Item i takes block i. Surplus FORM_IDs leave default items, and surplus blocks are not read.
    for (std::size_t i = 0; i < count && i < blocks.size(); ++i) {
        const std::string_view block = std::string_view(text).substr(blocks[i].begin, blocks[i].end - blocks[i].begin);
        const BlockKeys keys(block);
        TAutoLoginItem& item = definition.items[i];
        item.Section = blocks[i].name;
        item.FormRect = keys.Text("FORM_RECT");
        item.FormName = keys.Text("FORM_NAME");
        // A missing FORM_TYPE gives -1, which AutoControlKindOf turns into a plain edit.
        item.FormType = keys.Integer("FORM_TYPE", -1);
        item.SendCom = keys.Text("SEND_COM");
        // A missing ORDERINDEX gives -1, which sorts before every explicit 0.
        item.OrderIndex = keys.Integer("ORDERINDEX", -1);
        item.ContextList = ReadContextList(block, fieldKey);
    }
    // The sort is stable: orders 2, 1, 1 give the second item, then the third, then the first.
    std::stable_sort(definition.items.begin(), definition.items.end(),
                     [](const TAutoLoginItem& a, const TAutoLoginItem& b) { return a.OrderIndex < b.OrderIndex; });
    return definition;
}

std::optional<std::string> EncodeAutoLoginValue(std::string_view value, std::uint16_t fieldKey) {
    // With padded Base64, 189 cipher bytes give 252 characters and pass, while 190 give 256 and
    // are refused.
    std::string encoded = Base64Encode(CryptString(value, fieldKey, CipherMode::Encipher));
    if (encoded.size() > MaxPostedValueLength) return std::nullopt;
    return encoded;
}

// Each item's line is written in order. No items give an empty body.
std::string BuildAutoLoginPostData(const std::vector<TAutoLoginItem>& items) {
    std::string data;
    for (const TAutoLoginItem& item : items) {
        data += item.FormRect;
        data += '=';
        data += item.SendCom;
        data += '\n';
    }
    return data;
}

std::optional<std::string> AutoLoginTitle(const std::vector<TAutoLoginItem>& items) {
    std::optional<std::string> title;
    for (const TAutoLoginItem& item : items)
        if (item.FormType == AutoItemTitle) title = item.FormName;
    return title;
}

// Compared by byte length, not by drawn width. The strict ">" keeps the first of equal lengths.
std::optional<std::size_t> WidestLabelItem(const std::vector<TAutoLoginItem>& items) {
    std::optional<std::size_t> widest;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const AutoControlKind kind = AutoControlKindOf(items[i].FormType);
        if (kind == AutoControlKind::None || kind == AutoControlKind::Check || kind == AutoControlKind::Radio) continue;
        if (!widest || items[i].FormName.size() > items[*widest].FormName.size()) widest = i;
    }
    return widest;
}

AutoSetupPlaces PlaceAutoSetupControls(const std::vector<TAutoLoginItem>& items, const AutoSetupMetrics& metrics) {
    const auto textSize = [&](std::string_view text) {
        // Without a callback every size is zero. Only the width is clamped to 0..260, the height
        // is not.
        AutoSize size = metrics.textSize ? metrics.textSize(text) : AutoSize{};
        size.width = std::clamp(size.width, 0, MaxLabelWidth);
        return size;
    };
    AutoSetupPlaces places;
    places.dialogWidth = metrics.dialogWidth;
    places.dialogHeight = metrics.dialogHeight;
    places.pageWidth = metrics.pageWidth;
    places.pageControlHeight = metrics.pageControlHeight;

    const std::optional<std::size_t> widest = WidestLabelItem(items);
    const int measured = widest ? textSize(items[*widest].FormName).width : 0;
    // x is the right edge of the label column. With pageLeft 0 and a label measured at 100, x is
    // 165.
    const int x = metrics.pageLeft + 65 + measured;
    // An input is pageWidth - x - 110 wide: a long label widens the form
    // rather than squeezing the inputs to nothing.
    const int grow = std::max(0, x + 110 + MinInputWidth - places.pageWidth);
    places.pageWidth += grow;
    places.dialogWidth += grow;

    // Rows start under the icon, and y always holds the previous row's bottom.
    int y = metrics.iconBottom;
    for (const TAutoLoginItem& item : items) {
        AutoItemPlace place;
        const AutoControlKind kind = AutoControlKindOf(item.FormType);
        if (kind == AutoControlKind::Check || kind == AutoControlKind::Radio) {
            // Check boxes and radio buttons sit right of the column, 15 below the previous row.
            FormRect box{x + 10, y + 15, 0, metrics.checkHeight};
            if (kind == AutoControlKind::Radio)
                box.width = places.dialogWidth - box.left;
            else
                box.width = std::min(textSize(item.FormName).width + metrics.checkBoxGlyph, places.pageWidth - box.left);
            place.input = box;
            y = box.Bottom();
        } else if (kind != AutoControlKind::None) {
            const AutoSize size = textSize(item.FormName);
            // The label is right-aligned, ending at x.
            const FormRect label{x - size.width, y + 15, size.width, size.height};
            // label.Right() is x, so the width is pageWidth - x - 110. For 438 and 165 that is
            // 163.
            FormRect input{x + 10, 0, places.pageWidth - (label.Right() + 10) - 100, metrics.inputHeight};
            // A label 16 high and an input 21 high put the input's top 2 above the label's top.
            input.top = label.top - std::abs(label.height - input.height) / 2;
            place.label = label;
            place.input = input;
            const bool tallRow = kind == AutoControlKind::Choice || kind == AutoControlKind::Date ||
                                 kind == AutoControlKind::Time;
            // Lists and pickers advance y by the input's bottom, and the other rows by the label's
            // bottom.
            y = tallRow ? input.Bottom() : label.Bottom();
        }
        // Title and fixed items get an empty place, so places.items stays index-aligned with
        // items.
        places.items.push_back(place);
    }
    // The dialog keeps its gap below the page plus 15. With 294 and 224 (gap 70) and y at 300, the
    // dialog becomes 385 and the page 310.
    if (places.pageControlHeight < y) {
        places.dialogHeight = y + (places.dialogHeight - places.pageControlHeight) + 15;
        places.pageControlHeight = y + 10;
    }
    // Taken before any capping, so a scrolling page's content still covers every row.
    places.pageContentHeight = places.pageControlHeight;
    // Grown past the screen, OK and Cancel would be out of reach.
    const int tallest = std::max(metrics.maxDialogHeight, metrics.dialogHeight);
    // With a cap of 600 and a dialog of 700, the page loses 100, the dialog becomes 600, and the
    // form widens by the scroll bar.
    if (metrics.maxDialogHeight > 0 && places.dialogHeight > tallest) {
        places.pageControlHeight -= places.dialogHeight - tallest;
        places.dialogHeight = tallest;
        places.dialogWidth += metrics.scrollBarWidth;
        places.scrolls = true;
    }
    return places;
}
