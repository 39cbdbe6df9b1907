/*
 * Drags files out of the program as a CF_HDROP drop. DragFilesOut converts the paths to UTF-16 and
 * hands a FileDataObject and a LeftButtonDropSource to DoDragDrop. DoDragDrop polls the source for
 * the buttons and Escape and asks the data object for the drop block. Each GetData builds a fresh
 * DROPFILES block that the receiver then owns. Both objects share a reference-count template that
 * starts at one and deletes the object at zero. FilesOfDrop reads the paths of a received drop
 * back through DragQueryFileA.
 */
#include "FileDropSource.h"

#include "AnsiText.h"

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>

namespace {

// The IUnknown part both objects share: one interface besides IUnknown, and
// the object deletes itself with its last reference.
template <typename Interface>
class UnknownOf : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // Only IUnknown and the one Interface are offered; any other iid gets E_NOINTERFACE and a
        // null pointer.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
protected:
    virtual ~UnknownOf() = default;

private:
    // Starts at one, the creator's reference, which DragFilesOut gives up after DoDragDrop.
    std::atomic<ULONG> refs_{1};
};

// DROPFILES followed by the wide paths, each ending in a zero, and a final zero.
HGLOBAL MakeDropBlock(const std::vector<std::wstring>& paths) {
    // One character for the final zero. For example, the paths "a" and "bc" need 1 + 2 + 3 = 6
    // characters: a\0bc\0\0.
    std::size_t chars = 1;
    for (const std::wstring& path : paths) chars += path.size() + 1;
    // GMEM_ZEROINIT supplies the final zero and the zeroed point and fNC fields of DROPFILES.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    if (!block) return nullptr;
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    // pFiles is the byte offset of the first path from the start of the block, here directly after
    // the header.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(header) + sizeof(DROPFILES));
    for (const std::wstring& path : paths) {
        // Each path is copied with its own terminating zero.
        std::memcpy(text, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        text += path.size() + 1;
    }
    GlobalUnlock(block);
    return block;
}

bool IsFileDrop(const FORMATETC* format) {
    // tymed is a bit mask, so a request that allows several media matches as long as global memory
    // is among them.
    return format && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) &&
           format->dwAspect == DVASPECT_CONTENT;
}

class FileDataObject final : public UnknownOf<IDataObject> {
public:
    explicit FileDataObject(std::vector<std::wstring> paths) : paths_(std::move(paths)) {}


    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!medium) return E_POINTER;
        if (!IsFileDrop(format)) return DV_E_FORMATETC;
        // Each call makes a new block; with pUnkForRelease null, the receiver frees it when it
        // releases the medium.
        HGLOBAL block = MakeDropBlock(paths_);
        if (!block) return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        return IsFileDrop(format) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        // ptd is cleared even on failure, as the interface expects of the output format.
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    // Targets may tell the source what they did; nothing here needs it.
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (direction != DATADIR_GET) return E_NOTIMPL;
        // lindex -1 asks for all of the data.
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return SHCreateStdEnumFmtEtc(1, &format, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    ~FileDataObject() = default;
    std::vector<std::wstring> paths_;
};

class LeftButtonDropSource final : public UnknownOf<IDropSource> {
public:
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        // Escape or a press of the right button cancels the drag; releasing the left button drops.
        if (escape || (keys & MK_RBUTTON)) return DRAGDROP_S_CANCEL;
        if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    ~LeftButtonDropSource() = default;
};

}  // namespace

DWORD DragFilesOut(const std::vector<std::string>& paths) {
    if (paths.empty()) return DROPEFFECT_NONE;
    std::vector<std::wstring> wide;
    for (const std::string& path : paths) wide.push_back(AnsiToWide(path));
    // Each object starts with one reference, which the two Release calls below give up.
    auto* data = new FileDataObject(std::move(wide));
    auto* source = new LeftButtonDropSource();
    DWORD effect = DROPEFFECT_NONE;
    // Copy or link only: moving would take the file out of the farm folder.
    const HRESULT result = DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
    source->Release();
    data->Release();
    // Any result other than a drop, whether a cancel or an error, gives DROPEFFECT_NONE, whatever
    // was left in effect.
    return result == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
}

std::vector<std::string> FilesOfDrop(HDROP drop) {
    std::vector<std::string> files;
    // Index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The length comes without the terminating zero, so the buffer gets one more character for
        // the zero that DragQueryFileA writes, and resize then drops it.
        const UINT length = DragQueryFileA(drop, i, nullptr, 0);
        std::string file(length + 1, '\0');
        DragQueryFileA(drop, i, file.data(), length + 1);
        file.resize(length);
        files.push_back(file);
    }
    return files;
}
