// What every in-process COM server of the testbed needs around its objects:
// the module's lock count and instance, reference counting, the class
// factory, self-registration, and the argument handling of late-bound calls.
// Win32 only.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

namespace comserver {

// DllMain records the instance; window classes and the registered path use it.
void SetModuleInstance(HINSTANCE instance);
HINSTANCE ModuleInstance();
// The DLL's own file, empty when it cannot be told.
std::string ModulePath();
void ModuleAddRef();
void ModuleRelease();
LONG ModuleLocks();

// Ansi text of a wide string and back, through the ANSI code page as the
// programs that use the controls speak it.
std::string ToAnsi(const wchar_t* text, UINT length);
std::wstring ToWide(const std::string& ansi);

// Objects handed out by the DLL keep it loaded.
template <class Derived>
class ComObject {
public:
    ComObject() { ModuleAddRef(); }
    ULONG AddRefImpl() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG ReleaseImpl() {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete static_cast<Derived*>(this);
        return static_cast<ULONG>(n);
    }

protected:
    virtual ~ComObject() { ModuleRelease(); }

private:
    LONG refs_ = 1;
};

// DllMain's work for a server whose window classes go with the module: a
// later load may sit at another address, and its classes must not find this
// copy's window procedures.
BOOL ModuleMain(HINSTANCE instance, DWORD reason, LPVOID reserved, void (*unregisterWindowClasses)());

// The verbs that activate a windowed control in place.
bool IsActivatingVerb(LONG verb);
// A windowed control's side of in-place activation: the site (`site`, else
// `ownSite`) is asked whether it may activate and told that it does, and
// *parent and *pos get the site's window and the control's place in it.
HRESULT ActivateInPlace(IOleClientSite* site, IOleClientSite* ownSite, LPCRECT rect, HWND* parent, RECT* pos);

// Makes a new object of a class and asks it for riid.
using CreateInstanceFn = HRESULT (*)(const CLSID& clsid, REFIID riid, void** out);
// DllGetClassObject's answer for a class this DLL serves.
HRESULT GetClassFactory(CreateInstanceFn create, const CLSID& clsid, REFIID riid, void** out);

// HKCR\CLSID\{id} with the name and an apartment-threaded InprocServer32 that
// names this DLL; false when a key cannot be written.
bool RegisterInprocClass(const char* classId, const char* name);

// A failure with a description that a late-bound caller can show.
HRESULT Fail(EXCEPINFO* info, HRESULT hr, const wchar_t* text);
// Argument i (declaration order) converted to a type, or an error.
HRESULT Argument(const DISPPARAMS* params, UINT i, VARTYPE type, VARIANT* out);
// Ansi text of argument i; rawBytes, when given, gets the BSTR's bytes as they are.
HRESULT StringArgument(const DISPPARAMS* params, UINT i, std::string* out, std::string* rawBytes = nullptr);
HRESULT ReturnLong(long value, VARIANT* result);
HRESULT ReturnString(const std::wstring& value, VARIANT* result);
HRESULT ReturnBool(bool value, VARIANT* result);

}  // namespace comserver
