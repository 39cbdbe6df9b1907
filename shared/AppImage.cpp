/*
 * Checks Windows bitmap and icon files, given as raw bytes or as hex text, and copies out only the
 * part the platform will later be given. PlainFile and HexFile offer the same size, Byte and Copy
 * calls, and Bytes wraps either one as a bounds-checked little-endian view of a byte range, so
 * CheckBitmap and CheckIcon are written once as templates. Each check reads header fields through
 * Bytes, throws EInvalidImage for malformed data or EUnsupportedImage for well-formed data that is
 * not drawn, and copies the kept bytes only once every check has passed. Builds without _WIN32 get
 * a maker that records only the sizes.
 */
#include "AppImage.h"

#include "Encoding.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

constexpr std::uint32_t kPlainRows = 0;  // BI_RGB
constexpr std::uint32_t kBitFields = 3;  // BI_BITFIELDS
constexpr std::uint32_t kRunLength8 = 1;  // BI_RLE8
constexpr std::uint32_t kRunLength4 = 2;  // BI_RLE4
constexpr std::uint32_t kJpeg = 4;        // BI_JPEG
constexpr std::uint32_t kPng = 5;         // BI_PNG
// The 14-byte file header comes first; the header after it is either the 12-byte core form or an
// info header of 40 bytes or more.
constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// Larger than any picture the desktop draws; keeps the platform's pixel
// buffer small even when the file is large.
constexpr std::int64_t kMaxBitmapSide = 4096;
// Icon images wider or taller than this are skipped, not refused; 32 is the size the chosen image
// is measured against.
constexpr std::int64_t kMaxIconSide = 256;
constexpr int kDesktopIconSize = 32;
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

[[noreturn]] void Invalid(const std::string& what) { throw EInvalidImage(what); }
[[noreturn]] void Unsupported(const std::string& what) { throw EUnsupportedImage(what); }

// The file as bytes in memory.
class PlainFile {
public:
    explicit PlainFile(std::string_view data) : data_(data) {}
    std::uint64_t size() const { return data_.size(); }
    // Unchecked here: Bytes::Byte tests the offset against its range before calling.
    std::uint8_t Byte(std::uint64_t at) const { return static_cast<unsigned char>(data_[static_cast<size_t>(at)]); }
    std::string Copy(std::uint64_t at, std::uint64_t count) const {
        return std::string(data_.substr(static_cast<size_t>(at), static_cast<size_t>(count)));
    }

private:
    std::string_view data_;
};

// The file as the hex text of the farm's reply: only the headers and the
// part that is kept are ever decoded, the kept part straight into its buffer.
class HexFile {
public:
    // The decoded size is worked out once here; Byte and Copy then decode only the bytes asked
    // for, starting at the byte offset given.
    explicit HexFile(std::string_view hex) : hex_(hex), size_(HexByteCount(hex)) {}
    std::uint64_t size() const { return size_; }
    std::uint8_t Byte(std::uint64_t at) const {
        char byte;
        HexToBytes(hex_, static_cast<size_t>(at), 1, &byte);
        return static_cast<std::uint8_t>(byte);
    }
    std::string Copy(std::uint64_t at, std::uint64_t count) const {
        std::string bytes(static_cast<size_t>(count), '\0');
        HexToBytes(hex_, static_cast<size_t>(at), bytes.size(), bytes.data());
        return bytes;
    }

private:
    std::string_view hex_;
    std::uint64_t size_;
};

// Little-endian fields of a byte range of a file; every read is checked
// against the range.
template <class File>
class Bytes {
public:
    // The whole file; Part makes narrower views through the private constructor, which share the
    // file pointer, so the File must outlive every Bytes made from it.
    explicit Bytes(const File& file) : Bytes(file, 0, file.size()) {}

    std::uint64_t size() const { return size_; }
    // Written as count <= size - at once at <= size is known, so at + count can never overflow;
    // with size 100, at 90 and count 20, 20 > 10 gives false.
    bool Holds(std::uint64_t at, std::uint64_t count) const { return at <= size() && count <= size() - at; }

    std::uint32_t U8(std::uint64_t at) const { return Byte(at); }
    // Low byte first: the bytes 0x34, 0x12 read as 0x1234; U32 joins two U16 values the same way.
    std::uint32_t U16(std::uint64_t at) const { return Byte(at) | Byte(at + 1) << 8; }
    std::uint32_t U32(std::uint64_t at) const { return U16(at) | U16(at + 2) << 16; }
    // Reinterprets the unsigned bits, so 0xFFFFFFFF reads as -1; a negative height marks top-down
    // rows.
    std::int32_t I32(std::uint64_t at) const { return static_cast<std::int32_t>(U32(at)); }
    bool StartsWith(std::string_view prefix) const {
        if (!Holds(0, prefix.size())) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (Byte(i) != static_cast<unsigned char>(prefix[i])) return false;
        return true;
    }
    // Offsets inside the returned part count from its own start.
    Bytes Part(std::uint64_t at, std::uint64_t count) const {
        if (!Holds(at, count)) Invalid("a part lies outside the file");
        return Bytes(*file_, start_ + at, count);
    }
    std::string Copy() const { return file_->Copy(start_, size_); }

private:
    Bytes(const File& file, std::uint64_t start, std::uint64_t size) : file_(&file), start_(start), size_(size) {}

    // Every field read passes through here, so a header cut short anywhere throws instead of
    // reading past the range.
    std::uint32_t Byte(std::uint64_t at) const {
        if (at >= size()) Invalid("the file ends inside a header");
        return file_->Byte(start_ + at);
    }

    const File* file_;
    std::uint64_t start_;
    std::uint64_t size_;
};

bool IsDibBitCount(std::uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Rows are padded to four bytes: width 3 at 24 bits is 72 bits, and (72 + 31) / 32 * 4 gives 12.
// The width is widened first so the product cannot overflow 32 bits.
std::uint64_t RowBytes(std::int64_t width, std::uint32_t bitCount) {
    return (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
}

// The palette length that the platform reads after an info header: the
// stated count, or the full palette when that is 0 and the pixels index one.
std::uint32_t PaletteLength(std::uint32_t bitCount, std::uint32_t colorsUsed) {
    // With 4 bits and no stated count the result is 16, with 24 bits it is 0, and 8 bits with 300
    // colours throws; at more than 8 bits any stated count up to 256 is returned as given.
    std::uint32_t most = bitCount <= 8 ? 1u << bitCount : 256u;
    if (colorsUsed > most) Invalid("more palette colours than the pixels can use");
    return colorsUsed != 0 ? colorsUsed : bitCount <= 8 ? most : 0;
}

template <class File>
CheckedBitmap CheckBitmap(const Bytes<File>& b) {
    // The file header plus the 4-byte size field that opens the next header; byte 10 holds the
    // offset of the pixel rows.
    if (!b.Holds(0, kFileHeaderSize + 4) || !b.StartsWith("BM")) Invalid("no bitmap file header");
    const std::uint64_t bitsAt = b.U32(10);
    const std::uint32_t headerSize = b.U32(kFileHeaderSize);
    const std::uint64_t h = kFileHeaderSize;  // the info header

    CheckedBitmap bitmap;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t paletteEntrySize = 4;
    std::uint32_t paletteLength = 0;
    // Starts right after the header; for a 40-byte header with bit fields it moves 12 bytes
    // further, past the masks.
    std::uint64_t colorsAt = h + headerSize;
    // Core header: unsigned 16-bit sides, no compression field, three-byte palette entries and,
    // for indexed pixels, always the full palette.
    if (headerSize == kCoreHeaderSize) {
        width = b.U16(h + 4);
        height = b.U16(h + 6);
        planes = b.U16(h + 8);
        bitmap.bitCount = static_cast<std::uint16_t>(b.U16(h + 10));
        if (bitmap.bitCount != 1 && bitmap.bitCount != 4 && bitmap.bitCount != 8 && bitmap.bitCount != 24)
            Invalid("unsupported bit count");
        paletteEntrySize = 3;
        paletteLength = bitmap.bitCount <= 8 ? 1u << bitmap.bitCount : 0;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
        if (!b.Holds(h, headerSize)) Invalid("the file ends inside the bitmap header");
        width = b.I32(h + 4);
        height = b.I32(h + 8);
        planes = b.U16(h + 12);
        bitmap.bitCount = static_cast<std::uint16_t>(b.U16(h + 14));
        bitmap.compression = b.U32(h + 16);
        // Embedded JPEG or PNG data states no bit count of its own.
        const bool embedded = bitmap.compression == kJpeg || bitmap.compression == kPng;
        if (!IsDibBitCount(bitmap.bitCount) && !(embedded && bitmap.bitCount == 0)) Invalid("unsupported bit count");
        if (bitmap.compression == kBitFields) {
            if (bitmap.bitCount != 16 && bitmap.bitCount != 32) Invalid("bit fields need 16 or 32 bits");
            // A plain info header is followed by the masks; later ones hold them.
            std::uint64_t masksAt = headerSize == kInfoHeaderSize ? colorsAt : h + kInfoHeaderSize;
            if (headerSize == kInfoHeaderSize) colorsAt += 12;
            for (int i = 0; i < 3; ++i) bitmap.colors.push_back(b.U32(masksAt + 4 * i));
        } else if (bitmap.compression == kRunLength8 || bitmap.compression == kRunLength4) {
            if (bitmap.bitCount != (bitmap.compression == kRunLength8 ? 8 : 4))
                Invalid("run lengths of another bit count");
        } else if (bitmap.compression != kPlainRows && !embedded) {
            Invalid("unknown compression");
        }
        // The stated colour count sits at h + 32; a zero bit count, allowed only for embedded
        // data, reads no palette.
        std::uint32_t stated = bitmap.bitCount == 0 ? 0 : PaletteLength(bitmap.bitCount, b.U32(h + 32));
        paletteLength = bitmap.bitCount <= 8 ? stated : 0;  // larger pixels use no palette
    } else {
        Invalid("unknown bitmap header size");
    }

    if (planes != 1) Invalid("a bitmap has one plane");
    // The height may be negative for top-down rows, but never zero.
    if (width <= 0 || height == 0) Invalid("bitmap width or height out of range");

    const std::uint64_t paletteBytes = std::uint64_t{paletteLength} * paletteEntrySize;
    // The palette must fit in the file and end no later than the offset of the pixel rows.
    if (!b.Holds(colorsAt, paletteBytes) || colorsAt + paletteBytes > bitsAt)
        Invalid("the colours overlap the pixels or the end of the file");
    for (std::uint32_t i = 0; i < paletteLength; ++i) {
        std::uint64_t at = colorsAt + std::uint64_t{i} * paletteEntrySize;
        // A three-byte entry of the old header becomes the four-byte form.
        bitmap.colors.push_back(paletteEntrySize == 4 ? b.U32(at) : b.U16(at) | b.U8(at + 2) << 16);
    }

    // Compressed data cannot be checked by its size alone: it is refused
    // unread once the header has shown that the file holds it.
    if (bitmap.compression != kPlainRows && bitmap.compression != kBitFields) {
        const std::uint64_t dataSize = b.U32(h + 20);
        // A top-down height is refused with compression; past these checks the branch always
        // throws, so compressed bitmaps are never returned.
        if (height < 0 || dataSize == 0 || !b.Holds(bitsAt, dataSize)) Invalid("compressed data outside the file");
        Unsupported("compressed bitmaps are not drawn");
    }
    // Not zero, as checked above, so the division below never divides by zero.
    const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(height));
    const std::uint64_t rowBytes = RowBytes(width, bitmap.bitCount);
    // Divided, not multiplied: both can be near 2^32.
    if (!b.Holds(bitsAt, 0) || rowBytes > (b.size() - bitsAt) / rows)
        Invalid("the pixel rows run past the end of the file");
    // Tested after the bounds, so an oversized bitmap that also runs outside the file is reported
    // invalid, not unsupported.
    if (width > kMaxBitmapSide || static_cast<std::int64_t>(rows) > kMaxBitmapSide)
        Unsupported("bitmap larger than the desktop draws");
    bitmap.width = static_cast<std::int32_t>(width);
    bitmap.height = static_cast<std::int32_t>(height);
    // Exactly rowBytes times rows bytes are kept; any bytes after the rows are dropped.
    bitmap.bits = b.Part(bitsAt, rowBytes * rows).Copy();
    return bitmap;
}

struct IconEntry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t bitCount = 0;
};

// Nothing for an image larger than the desktop draws.
template <class File>
std::optional<IconEntry> CheckIconImage(const Bytes<File>& b) {
    // Icon images must open with a 40-byte info header and hold plain rows.
    if (!b.Holds(0, kInfoHeaderSize) || b.U32(0) != kInfoHeaderSize) Invalid("icon image without an info header");
    const std::int64_t width = b.I32(4);
    const std::int64_t doubleHeight = b.I32(8);
    const std::uint32_t bitCount = b.U16(14);
    if (b.U16(12) != 1 || !IsDibBitCount(bitCount) || b.U32(16) != kPlainRows)
        Invalid("icon image of an unsupported format");
    // The stored height covers the colour rows and the mask rows.
    if (width <= 0 || doubleHeight <= 0 || doubleHeight % 2 != 0) Invalid("icon width or height out of range");
    // A stored height of 64 means 32 colour rows and 32 mask rows.
    const std::uint64_t height = static_cast<std::uint64_t>(doubleHeight / 2);
    // Header, four-byte palette, colour rows, one-bit mask rows: 32 x 32 at 4 bits with no stated
    // count needs 40 + 64 + 16 * 32 + 4 * 32 = 744 bytes.
    const std::uint64_t needed = kInfoHeaderSize + std::uint64_t{PaletteLength(bitCount, b.U32(32))} * 4 +
                                 RowBytes(width, bitCount) * height + RowBytes(width, 1) * height;
    if (needed > b.size()) Invalid("icon image shorter than its rows");
    // Checked after the length, so an image of too few bytes is refused even when it would be
    // skipped.
    if (width > kMaxIconSide || static_cast<std::int64_t>(height) > kMaxIconSide) return std::nullopt;
    return IconEntry{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), bitCount};
}

// Sum of side differences: 48 x 48 and 16 x 16 both score 32, so the bit count breaks such ties.
int DistanceFromDesktopSize(const IconEntry& icon) {
    return std::abs(icon.width - kDesktopIconSize) + std::abs(icon.height - kDesktopIconSize);
}

// Every image is checked, and only the chosen one copied.
template <class File>
CheckedIcon CheckIcon(const Bytes<File>& b) {
    // The reserved word must be 0 and the type 1; each directory entry is 16 bytes, with the image
    // size at byte 8 and its offset at byte 12.
    if (!b.Holds(0, 6) || b.U16(0) != 0 || b.U16(2) != 1) Invalid("no icon file header");
    const std::uint32_t count = b.U16(4);
    const std::uint64_t directoryEnd = 6 + std::uint64_t{count} * 16;
    if (count == 0 || !b.Holds(0, directoryEnd)) Invalid("icon directory empty or cut off");

    std::optional<IconEntry> best;
    std::optional<Bytes<File>> bestImage;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = 6 + std::uint64_t{i} * 16;
        const std::uint64_t size = b.U32(entry + 8);
        const std::uint64_t offset = b.U32(entry + 12);
        // Every entry is checked, including those skipped after, and no image may start inside the
        // directory.
        if (size == 0 || offset < directoryEnd || !b.Holds(offset, size)) Invalid("icon image outside the file");
        Bytes<File> image = b.Part(offset, size);
        if (image.StartsWith(kPngSignature)) continue;
        const std::optional<IconEntry> checked = CheckIconImage(image);
        if (!checked) continue;
        const IconEntry& candidate = *checked;
        // Only a strictly better image replaces the best, so on a full tie the earlier entry
        // stays.
        if (!best || DistanceFromDesktopSize(candidate) < DistanceFromDesktopSize(*best) ||
            (DistanceFromDesktopSize(candidate) == DistanceFromDesktopSize(*best) &&
             candidate.bitCount > best->bitCount)) {
            best = candidate;
            // A view only; the bytes are copied once, after the loop.
            bestImage = image;
        }
    }
    if (!best) Unsupported("icon file without an image the desktop draws");
    // The sizes come from the chosen image's own header, not from the directory entry.
    return {best->width, best->height, bestImage->Copy()};
}

}  // namespace

// The file objects live until the end of each full expression, past the check.
CheckedBitmap CheckBitmapFile(std::string_view file) { return CheckBitmap(Bytes(PlainFile(file))); }
CheckedBitmap CheckBitmapHex(std::string_view hex) { return CheckBitmap(Bytes(HexFile(hex))); }
CheckedIcon CheckIconFile(std::string_view file) { return CheckIcon(Bytes(PlainFile(file))); }
CheckedIcon CheckIconHex(std::string_view hex) { return CheckIcon(Bytes(HexFile(hex))); }

#ifndef _WIN32
namespace {

class SizeOnlyImage final : public AppImage {
public:
    SizeOnlyImage(int width, int height) : width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }

private:
    int width_;
    int height_;
};

class SizeOnlyMaker final : public AppImageMaker {
public:
    std::unique_ptr<AppImage> MakeBitmap(CheckedBitmap bitmap) override {
        return std::make_unique<SizeOnlyImage>(bitmap.width, std::abs(bitmap.height));
    }
    std::unique_ptr<AppImage> MakeIcon(CheckedIcon icon) override {
        return std::make_unique<SizeOnlyImage>(icon.width, icon.height);
    }
};

}  // namespace

// One maker for the process, built on the first call.
AppImageMaker& SystemAppImageMaker() {
    static SizeOnlyMaker maker;
    return maker;
}
#endif
