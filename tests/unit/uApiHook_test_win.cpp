#include "uApiHook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

constexpr DWORD kPage = 4096;

// A module image made in memory, which the loader does not know: headers on
// the first page; on the second a little code and an import table whose
// entries all hold one address, as where a linker merged the tables into the
// code's section; a flag on the third.
class ImageInMemory {
public:
    ImageInMemory(const void* imported, int entries) : entries_(entries) {
        base_ = static_cast<BYTE*>(VirtualAlloc(nullptr, 3 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!base_) return;
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base_);
        dos->e_magic = IMAGE_DOS_SIGNATURE;
        dos->e_lfanew = 0x40;
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base_ + 0x40);
        nt->Signature = IMAGE_NT_SIGNATURE;
        nt->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR_MAGIC;
        nt->OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = {kPage + kImports,
                                                                          2 * sizeof(IMAGE_IMPORT_DESCRIPTOR)};
        auto* imports = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base_ + kPage + kImports);
        imports[0].Name = kPage + kName;
        imports[0].FirstThunk = kPage + kTable;
        std::memcpy(base_ + kPage + kName, "elsewhere.dll", 14);
        for (int i = 0; i < entries; ++i) Table()[i].u1.Function = reinterpret_cast<ULONG_PTR>(imported);
        WriteSpinCode();
        DWORD old = 0;
        VirtualProtect(base_ + kPage, kPage, PAGE_EXECUTE_READ, &old);
    }
    ~ImageInMemory() {
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    }
    ImageInMemory(const ImageInMemory&) = delete;
    ImageInMemory& operator=(const ImageInMemory&) = delete;

    HMODULE Module() const { return reinterpret_cast<HMODULE>(base_); }
    int Holding(const void* address) const {
        int n = 0;
        for (int i = 0; i < entries_; ++i) n += Table()[i].u1.Function == reinterpret_cast<ULONG_PTR>(address);
        return n;
    }
    DWORD CodePageProtection() const {
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(base_ + kPage, &info, sizeof info);
        return info.Protect;
    }
    bool InCode(const void* address) const {
        const BYTE* at = static_cast<const BYTE*>(address);
        return at >= base_ + kPage && at < base_ + 2 * kPage;
    }

    // A thread that runs the code on the table's page until Stop; true once
    // its rounds are seen to advance.
    bool Spin() {
        thread_ = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(base_ + kPage), nullptr, 0, nullptr);
        if (!thread_) return false;
        const LONG start = Rounds();
        for (int i = 0; i < 10000 && Rounds() == start; ++i) Sleep(1);
        return Rounds() != start;
    }
    // How many times the spinning code has gone round its loop.
    LONG Rounds() const {
        return InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(base_ + 2 * kPage + kRounds), 0, 0);
    }
    void Stop() {
        if (!thread_) return;
        base_[2 * kPage] = 1;
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        thread_ = nullptr;
    }

private:
    static constexpr DWORD kImports = 0x40, kName = 0x80, kTable = 0x100;
    // On the flag's page: the loop's counter, beside the flag.
    static constexpr DWORD kRounds = 4;

    IMAGE_THUNK_DATA* Table() const { return reinterpret_cast<IMAGE_THUNK_DATA*>(base_ + kPage + kTable); }

    // pause; inc dword [rounds]; cmp byte [flag], 0; je back to the pause;
    // ret. Both are addressed relative to the next instruction on x86-64,
    // absolutely on x86.
    void WriteSpinCode() {
        BYTE* code = base_ + kPage;
        const BYTE* flag = base_ + 2 * kPage;
        const BYTE* rounds = flag + kRounds;
        const BYTE pause[] = {0xF3, 0x90}, inc[] = {0xFF, 0x05}, cmp[] = {0x80, 0x3D};
#ifdef _WIN64
        const std::int32_t roundsAt = static_cast<std::int32_t>(rounds - (code + 8));
        const std::int32_t flagAt = static_cast<std::int32_t>(flag - (code + 15));
        const BYTE tail[] = {0x00, 0x74, 0xEF, 0xC3};
#else
        const std::uint32_t roundsAt = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(rounds));
        const std::uint32_t flagAt = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(flag));
        const BYTE tail[] = {0x00, 0x74, 0xEF, 0xC2, 0x04, 0x00};  // ret 4: the thread's argument
#endif
        std::memcpy(code, pause, 2);
        std::memcpy(code + 2, inc, 2);
        std::memcpy(code + 4, &roundsAt, 4);
        std::memcpy(code + 8, cmp, 2);
        std::memcpy(code + 10, &flagAt, 4);
        std::memcpy(code + 14, tail, sizeof tail);
    }

    BYTE* base_ = nullptr;
    int entries_;
    HANDLE thread_ = nullptr;
};

// Faults of code that ran on a page it was not allowed to run on: each is
// counted and tried again, which goes through once the page is back.
std::atomic<int> gCodeFaults{0};
const ImageInMemory* gWatched = nullptr;

LONG CALLBACK CountCodeFault(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || !gWatched ||
        !gWatched->InCode(info->ExceptionRecord->ExceptionAddress))
        return EXCEPTION_CONTINUE_SEARCH;
    ++gCodeFaults;
    Sleep(1);
    return EXCEPTION_CONTINUE_EXECUTION;
}

const int kOriginal = 0, kReplacement = 0;

}  // namespace

// The table shares its page with code that another thread runs meanwhile:
// that code must go on running while the entries are written. The thread
// runs only when the system gives it a processor, so the table is written
// back and forth until the thread is seen to go round during one writing;
// every writing counts the faults.
TEST(ImportRedirect, KeepsTheExecuteRightOfAPageWithCodeWhileWritingIt) {
    constexpr int kEntries = 400;
    ImageInMemory image(&kOriginal, kEntries);
    ASSERT_NE(image.Module(), nullptr);
    gCodeFaults = 0;
    gWatched = &image;
    PVOID handler = AddVectoredExceptionHandler(1, CountCodeFault);
    ASSERT_TRUE(image.Spin()) << "the code on the table's page never ran";
    const ImportRedirect there{&kOriginal, &kReplacement}, back{&kReplacement, &kOriginal};
    int changed = 0, changedBack = kEntries;
    bool ranMeanwhile = false;
    for (int pass = 0; pass < 200 && !ranMeanwhile; ++pass) {
        if (pass > 0) changedBack = std::min(changedBack, RedirectModuleImports(image.Module(), &back, 1));
        const LONG before = image.Rounds();
        changed = RedirectModuleImports(image.Module(), &there, 1);
        ranMeanwhile = image.Rounds() != before;
    }
    image.Stop();
    RemoveVectoredExceptionHandler(handler);
    gWatched = nullptr;
    EXPECT_EQ(changed, kEntries);
    EXPECT_EQ(changedBack, kEntries);
    EXPECT_EQ(image.Holding(&kReplacement), kEntries);
    EXPECT_TRUE(ranMeanwhile) << "the code on the table's page never ran while the table was written";
    EXPECT_EQ(gCodeFaults, 0) << "the code on the table's page stopped running while it was written";
    EXPECT_EQ(image.CodePageProtection(), static_cast<DWORD>(PAGE_EXECUTE_READ)) << "the old protection is back";
}

// A module is read only while a reference holds it; one that the loader does
// not hold (gone since the list was made) is left alone.
TEST(ImportRedirect, LeavesAModuleItCannotHoldAlone) {
    ImageInMemory image(&kOriginal, 4);
    ASSERT_NE(image.Module(), nullptr);
    const ImportRedirect redirect{&kOriginal, &kReplacement};
    const HMODULE list[] = {image.Module()};
    EXPECT_EQ(RedirectHeldModules(list, 1, &redirect, 1), 0);
    EXPECT_EQ(image.Holding(&kOriginal), 4);

    // A loaded one is held and read.
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    const void* sleep = reinterpret_cast<const void*>(GetProcAddress(kernel32, "Sleep"));
    const ImportRedirect same{sleep, sleep};  // rewrites nothing, counts
    const HMODULE self[] = {GetModuleHandleA(nullptr)};
    EXPECT_EQ(RedirectHeldModules(self, 1, &same, 1), RedirectModuleImports(self[0], &same, 1));
    EXPECT_GT(RedirectModuleImports(self[0], &same, 1), 0);

    // The image itself is one the walk can read when its caller holds it.
    EXPECT_EQ(RedirectModuleImports(image.Module(), &redirect, 1), 4);
}
