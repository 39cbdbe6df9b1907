// The testbed's stand-in for the MW USB token control: the same class id and
// the members the logon calls by dispatch id (platform/MwTokenControlIds.h),
// with the token as the file that KEL_MWTOKEN_CONFIG names describes it.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstdint>
#include <string>

#include "ComServer.h"

namespace mwstandin {

class MwToken : public IDispatch, public comserver::ComObject<MwToken> {
public:
    MwToken() = default;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    // IDispatch: members by dispatch id only, as the control's callers use it.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* info, UINT* argErr) override;

private:
    friend class comserver::ComObject<MwToken>;
    ~MwToken() override = default;

    HRESULT Member(DISPID id, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info);
    // False (and the session ended) when the token is gone or the handle is not ours.
    bool Session(std::int32_t handle);

    std::int32_t handle_ = 0;
    bool applicationOpen_ = false;
    bool pinVerified_ = false;
    bool accessGranted_ = false;
};

// Makes a token object; fails when the configuration says the control is broken.
HRESULT CreateMwToken(const CLSID& clsid, REFIID riid, void** out);

}  // namespace mwstandin
