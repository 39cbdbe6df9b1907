/*
 * Binds Dialog objects to dialog windows made from a template. RunModal and CreateModeless pass
 * `this` as the creation parameter, and StaticDialogProc binds it to the window on WM_INITDIALOG.
 * From then on it finds the object by handle and runs each message through the virtual DialogProc
 * inside Guarded. It then turns DialogProc's answer into the form the dialog manager expects.
 * Modeless dialogs are added to the modeless list on creation and removed on WM_NCDESTROY or in
 * the destructor.
 */
#include "Dialog.h"

#include <climits>
#include <string>

Dialog::~Dialog() {
    // A window still standing when the object dies is taken out of the modeless list; the window
    // itself is not destroyed here.
    if (hwnd_) RemoveModelessDialog(hwnd_);
}

INT_PTR Dialog::RunModal(const CreateArgs& args) {
    // A dialog already bound to a window cannot be run again; -1 is also what DialogBoxParamA
    // returns when it fails.
    if (hwnd_) return -1;
    // Set before the modal loop starts, because EndModal, called from handlers during that loop,
    // reads it to choose EndDialog.
    modal_ = true;
    const INT_PTR result =
        DialogBoxParamA(args.module ? args.module : GetModuleHandleA(nullptr), MAKEINTRESOURCEA(args.resourceId),
                        args.parent, &Dialog::StaticDialogProc, reinterpret_cast<LPARAM>(this));
    modal_ = false;
    return result;
}

bool Dialog::CreateModeless(const CreateArgs& args) {
    if (hwnd_) return false;
    modal_ = false;
    HWND hwnd =
        CreateDialogParamA(args.module ? args.module : GetModuleHandleA(nullptr), MAKEINTRESOURCEA(args.resourceId),
                           args.parent, &Dialog::StaticDialogProc, reinterpret_cast<LPARAM>(this));
    if (!hwnd) return false;
    AddModelessDialog(hwnd);
    return true;
}

void Dialog::EndModal(INT_PTR result) {
    if (!hwnd_) return;
    if (modal_)
        EndDialog(hwnd_, result);
    else
        DestroyLater();
}

bool Dialog::DialogProc(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Children's notifications are offered first; one that is routed and handled never reaches
    // OnCommand.
    if (RouteToChildren(msg, wParam, lParam, result)) return true;
    if (msg != WM_COMMAND) return false;
    const int id = LOWORD(wParam);
    if (OnCommand(id, HIWORD(wParam), reinterpret_cast<HWND>(lParam))) return true;
    // OK and Cancel, which Enter and Escape also send, reach OnOk and OnCancel only when OnCommand
    // did not take them.
    if (id == IDOK) {
        OnOk();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

INT_PTR CALLBACK Dialog::StaticDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* self = reinterpret_cast<Dialog*>(lParam);
        // Binding before OnInitDialog gives its handlers a bound window to work with.
        self->Bind(hwnd, false);
        bool systemFocus = true;
        Guarded("dialog initialisation", [&] { systemFocus = self->OnInitDialog(); });
        return systemFocus;
    }
    // Only dialogs bind themselves to windows run by this procedure.
    auto* self = static_cast<Dialog*>(FromHandle(hwnd));
    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no object yet and get
    // the system's dialog handling.
    if (!self) return FALSE;
    if (msg == WM_NCDESTROY) {
        // The window leaves the modeless list and the object is unbound here, since the handle is
        // no longer valid once WM_NCDESTROY returns.
        RemoveModelessDialog(hwnd);
        Guarded("dialog destroyed", [self] { self->OnDestroy(); });
        self->Unbind();
        return FALSE;
    }
    bool handled = false;
    LRESULT result = 0;
    Guarded("dialog procedure", [&] { handled = self->DialogProc(msg, wParam, lParam, result); });
    // FALSE hands an unhandled message to the system's dialog handling.
    if (!handled) return FALSE;
    switch (msg) {
    // These answer through the return value itself, the rest through DWLP_MSGRESULT.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return static_cast<INT_PTR>(result);
    default:
        // For every other handled message, the dialog manager reads the answer from
        // DWLP_MSGRESULT, and TRUE tells it the message was processed.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT flags) {
    return MessageBoxA(owner, std::string(text).c_str(), std::string(caption).c_str(), flags);
}

int ShowMessageBox(HWND owner, std::u16string_view text, std::string_view caption, UINT flags) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide functions take UTF-16");
    std::wstring wideCaption;
    // An empty caption, or one too long for an int length, leaves the wide caption empty.
    if (!caption.empty() && caption.size() < INT_MAX) {
        const int size = static_cast<int>(caption.size());
        // The first call measures and the second converts; with an explicit length no terminating
        // zero is written, and the wstring supplies its own.
        const int needed = MultiByteToWideChar(CP_ACP, 0, caption.data(), size, nullptr, 0);
        if (needed > 0) {
            wideCaption.resize(static_cast<size_t>(needed));
            MultiByteToWideChar(CP_ACP, 0, caption.data(), size, wideCaption.data(), needed);
        }
    }
    // Each char16_t becomes one wchar_t, so with equal sizes the UTF-16 code units pass unchanged.
    const std::wstring wideText(text.begin(), text.end());
    return MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(), flags);
}
