#include "UnitAppShortcuts.h"

#include "AppImage_win.h"
#include "Controls.h"
#include "FileDropSource.h"
#include "ImageFile.h"
#include "SessionManager.h"
#include "UnitAppsManager.h"
#include "UnitLink.h"
#include "unitCommon.h"

#include <shlobj.h>

#include <chrono>
#include <fstream>

namespace {

constexpr int kSide = AppPictureSize;

bool HoldsExactly(const std::string& path, const std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string held(bytes.size() + 1, '\0');
    in.read(held.data(), static_cast<std::streamsize>(held.size()));
    return static_cast<std::size_t>(in.gcount()) == bytes.size() && held.compare(0, bytes.size(), bytes) == 0;
}

// A KelClient started from a shortcut may read the file at any moment: the
// new bytes go to a file beside it, which then takes its place whole, and a
// file that already holds them is left alone.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    if (HoldsExactly(path, bytes)) return true;
    const std::string folder = FolderOfPath(path);
    char beside[MAX_PATH] = {};
    if (folder.empty() || !GetTempFileNameA(folder.c_str(), "kel", 0, beside)) return false;
    bool written = false;
    {
        std::ofstream out(beside, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        written = static_cast<bool>(out);
    }
    if (written && MoveFileExA(beside, path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileA(beside);
    return false;
}

// A folder path and all its missing parents; false when it is still missing.
bool ForceDirectories(const std::string& folder) {
    std::string path = folder;
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    if (path.empty() || IsFolder(path)) return true;
    const int result = SHCreateDirectoryExA(nullptr, path.c_str(), nullptr);
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS || IsFolder(path);
}

// The icon's colour image with the overlay drawn over it, and its mask with
// the overlay drawn over that, so the overlay shows even where the icon is
// clear. Icon files hold what the mask says: the alpha comes from it.
std::string OverlaidIconFile(HICON source, HICON overlay) {
    const auto n = static_cast<std::size_t>(kSide) * kSide;
    std::vector<std::uint32_t> pixels(n, 0);
    std::vector<bool> transparent(n, true);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!dc) return {};
    BITMAPINFO info = TopDown32(kSide, kSide);
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP mask = CreateBitmap(kSide, kSide, 1, 1, nullptr);
    if (color && mask && bits) {
        HGDIOBJ old = SelectObject(dc, color);
        const RECT all{0, 0, kSide, kSide};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        if (source) DrawIconEx(dc, 0, 0, source, kSide, kSide, 0, nullptr, DI_IMAGE);
        if (overlay) DrawIconEx(dc, 0, 0, overlay, kSide, kSide, 0, nullptr, DI_NORMAL);
        GdiFlush();
        const auto* colorBits = static_cast<const std::uint32_t*>(bits);
        for (std::size_t i = 0; i < n; ++i) pixels[i] = colorBits[i] & 0xFFFFFF;

        SelectObject(dc, mask);
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        if (source) DrawIconEx(dc, 0, 0, source, kSide, kSide, 0, nullptr, DI_MASK);
        if (overlay) DrawIconEx(dc, 0, 0, overlay, kSide, kSide, 0, nullptr, DI_NORMAL);
        SelectObject(dc, old);
        std::vector<std::uint32_t> maskBits(n, 0);
        if (GetDIBits(dc, mask, 0, kSide, maskBits.data(), &info, DIB_RGB_COLORS) == kSide)
            for (std::size_t i = 0; i < n; ++i) transparent[i] = (maskBits[i] & 0xFFFFFF) != 0;
    }
    if (color) DeleteObject(color);
    if (mask) DeleteObject(mask);
    DeleteDC(dc);
    return EncodeIconFile(kSide, pixels, transparent);
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

std::string LastPathPart(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::string FarmFolderOf(const TFarm& farm) { return FarmFolderPath(GetAppDataDir(), farm) + "\\"; }

namespace {

bool WriteLauncherFiles(std::string_view id, std::string_view url, const AppImage* source, HICON overlay,
                        const std::string& farmFolder) {
    const std::string iconPath = IconFilePath(farmFolder, id);
    if (!ForceDirectories(FolderOfPath(iconPath))) return false;
    std::string iconFile;
    WithIconHandle(source, [&](HICON handle) { iconFile = OverlaidIconFile(handle, overlay); });
    const bool icon = WriteWholeFile(iconPath, iconFile);
    const bool launcher = WriteWholeFile(LauncherFilePath(farmFolder, id), LauncherFileText(url));
    return icon && launcher;
}

// Short enough that a click waits unnoticed; long against the timer's own
// period, which under a busy window system is well above its nominal 10 ms,
// so that the files of a large list do not take many times longer to come.
constexpr auto kQueueSlice = std::chrono::milliseconds(50);
constexpr UINT kQueueIntervalMs = USER_TIMER_MINIMUM;

}  // namespace

bool WriteLauncherFiles(const TAppRecord& item, HICON overlay, const std::string& farmFolder) {
    return WriteLauncherFiles(item.ID.view(), item.Url(), item.Icon.get(), overlay, farmFolder);
}

struct LauncherFileQueue::Job {
    std::string farmFolder;
    std::string id;
    std::string url;
    std::shared_ptr<const AppImage> icon;
    std::shared_ptr<const AppImage> overlay;
};

LauncherFileQueue::LauncherFileQueue() : timer_(std::make_unique<Timer>(kQueueIntervalMs)) {
    timer_->onTick = [this] { WriteSome(); };
}

LauncherFileQueue::~LauncherFileQueue() {
    timer_->Stop();
    try {
        Finish();
    } catch (...) {
        // Files not written at exit are written again at the next logon.
    }
}

void LauncherFileQueue::Add(const TAppRecord& item, std::shared_ptr<const AppImage> overlay,
                            const std::string& farmFolder) {
    jobs_.push_back({farmFolder, item.ID.str(), std::string(item.Url()), item.Icon, std::move(overlay)});
    if (!timer_->IsRunning()) timer_->Start();
}

void LauncherFileQueue::Finish() {
    while (Pending() > 0) WriteNext();
}

std::size_t LauncherFileQueue::Pending() const { return jobs_.size() - next_; }

void LauncherFileQueue::WriteSome() {
    const auto until = std::chrono::steady_clock::now() + kQueueSlice;
    while (Pending() > 0 && std::chrono::steady_clock::now() < until) WriteNext();
}

void LauncherFileQueue::WriteNext() {
    // Taken off first: a file that cannot be written is not tried forever.
    const Job job = std::move(jobs_[next_++]);
    if (next_ == jobs_.size()) {
        jobs_.clear();
        next_ = 0;
        timer_->Stop();
    }
    WriteLauncherFiles(job.id, job.url, job.icon.get(), IconHandle(job.overlay.get()), job.farmFolder);
}

std::string MakeShortcut(const std::vector<const TAppRecord*>& items, const TAppRecord& item,
                         const ShortcutPlace& place) {
    const std::string iconPath = IconFilePath(place.farmFolder, item.ID.view());
    ForceDirectories(FolderOfPath(iconPath));
    const std::string name = ItemFileName(item.Name.view());
    const std::string parent = ParentFolderName(items, item);
    std::string exports = ExportsFolder(place.farmFolder);
    exports.pop_back();

    if (item.IsDir) {
        const std::string exportFolder = exports + "\\" + name;
        // Anything but a folder there (a file of that name) is not dragged or copied.
        if (!ForceDirectories(exportFolder) || !IsFolder(exportFolder)) return {};
        // Applications only: one folder level, and a folder listed as its own
        // parent must not make its export again and again.
        if (!item.ID.view().empty())
            for (const TAppRecord* member : items)
                if (member && !member->IsDir && member->ParentID.view() == item.ID.view())
                    MakeShortcut(items, *member, place);
        return exportFolder;
    }

    std::string farm = place.farmFolder;
    if (!farm.empty() && farm.back() == '\\') farm.pop_back();
    const std::string folder = parent.empty() ? farm : exports + "\\" + parent;
    if (!ForceDirectories(folder)) return {};
    const std::string launcher = LauncherFilePath(place.farmFolder, item.ID.view());
    std::string path;
    if (!CreateShortcut(ShortcutTarget(place.programFolder, item.AppType), LinkLocation::Folder, folder,
                        std::string(), '"' + launcher + '"', std::string(item.Desc.view()), iconPath, name, path) ||
        !FileExists(path))
        return {};
    return path;
}

std::string CopyToDesktop(const std::vector<const TAppRecord*>& items, const TAppRecord& item,
                          const ShortcutPlace& place) {
    const std::string made = MakeShortcut(items, item, place);
    if (made.empty()) return {};
    const std::string desktop = DesktopFolder();
    if (desktop.empty()) return {};
    const std::string destination = desktop + "\\" + LastPathPart(made);
    const bool copied = item.IsDir ? CopyFolder(made, destination) : CopyFileReplacing(made, destination);
    return copied ? destination : std::string();
}

bool DragShortcutOut(const std::vector<const TAppRecord*>& items, const TAppRecord& item,
                     const ShortcutPlace& place) {
    const std::string made = MakeShortcut(items, item, place);
    if (made.empty()) return false;
    DragFilesOut({made});
    return true;
}
