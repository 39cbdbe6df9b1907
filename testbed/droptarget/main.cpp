// keldroptarget RECORD_FILE X Y WIDTH HEIGHT
// A top-level window titled "kel drop target" at the given place, registered
// with RegisterDragDrop. It takes file drops (CF_HDROP) with the copy effect
// and writes, per drop, one line per file and then "end" to RECORD_FILE
// (appended). WM_CLOSE ends it.
#include <windows.h>

#include <ole2.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FileDropSource.h"

namespace {

// Set from argv[1]; each Drop reopens it in append mode, so lines from earlier drops and runs stay
// in the file.
std::string gRecord;

// Only asks whether CF_HDROP is offered in global memory, without fetching it; a null data object
// counts as offering no files.
bool OffersFiles(IDataObject* data) {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return data && data->QueryGetData(&format) == S_OK;
}

// Lives on WinMain's stack for the whole message loop, so the count only answers AddRef and
// Release, and nothing is deleted when it reaches zero.
class FileTarget final : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives as long as the program

    // The decision made here also holds for the DragOver calls that follow. Masking with
    // DROPEFFECT_COPY means a source that allows only move gets DROPEFFECT_NONE.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        accept_ = OffersFiles(data);
        *effect = accept_ ? (*effect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = accept_ ? (*effect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    // When the files cannot be fetched, the drop reports no effect. Otherwise the drop's lines and
    // end go out in one fputs, so a drop with no files writes only end, and the copy effect is
    // reported even if the record file could not be opened.
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_NONE;
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (!data || FAILED(data->GetData(&format, &medium))) return S_OK;
        std::string lines;
        for (const std::string& file : FilesOfDrop(static_cast<HDROP>(medium.hGlobal))) lines += file + "\n";
        ReleaseStgMedium(&medium);
        if (FILE* out = std::fopen(gRecord.c_str(), "ab")) {
            std::fputs((lines + "end\n").c_str(), out);
            std::fclose(out);
        }
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    bool accept_ = false;
};

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Needs the record path and four geometry numbers after the program name; atoi turns text that
    // is not a number into 0.
    if (__argc < 6) return 2;
    gRecord = __argv[1];
    // RegisterDragDrop needs OLE initialized on this thread, not only COM.
    if (FAILED(OleInitialize(nullptr))) return 3;
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "KelDropTarget";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "kel drop target", WS_POPUP | WS_VISIBLE | WS_BORDER,
                                  std::atoi(__argv[2]), std::atoi(__argv[3]), std::atoi(__argv[4]),
                                  std::atoi(__argv[5]), nullptr, nullptr, instance, nullptr);
    if (!window) return 4;
    FileTarget target;
    // The drag calls arrive on this thread through the message loop below, which ends when
    // WM_DESTROY posts the quit message or when GetMessageA fails.
    if (FAILED(RegisterDragDrop(window, &target))) return 5;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    RevokeDragDrop(window);
    OleUninitialize();
    return 0;
}
