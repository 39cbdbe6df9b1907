// Reference counting and the module's lock count of the stand-in control DLL.
#pragma once

#include <windows.h>

#include <string>

namespace rdpstandin {

HINSTANCE ModuleInstance();
void ModuleAddRef();
void ModuleRelease();
LONG ModuleLocks();

// Ansi text of a wide string and back, through the ANSI code page as the
// programs that use the control speak it.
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

}  // namespace rdpstandin
