#include "Properties.h"

#include "ComModule.h"

#include <cwchar>

namespace rdpstandin {

namespace {
constexpr ValueType S = ValueType::Str;
constexpr ValueType I = ValueType::Int;
constexpr ValueType B = ValueType::Bool;
}  // namespace

// The members of the platform's advanced settings interfaces (up to version 3),
// all on one object as the platform's control does.
const PropertyInfo kAdvancedSettings[] = {
    {"Compress", I, 1, false},
    {"BitmapPeristence", I, 1, false},
    {"allowBackgroundInput", I, 0, false},
    {"KeyBoardLayoutStr", S, 0, false},
    {"PluginDlls", S, 0, false},
    {"IconFile", S, 0, false},
    {"IconIndex", I, 0, false},
    {"ContainerHandledFullScreen", I, 0, false},
    {"DisableRdpdr", I, 0, false},
    {"SmoothScroll", I, 0, false},
    {"AcceleratorPassthrough", I, 0, false},
    {"ShadowBitmap", I, 0, false},
    {"TransportType", I, 1, false},
    {"SasSequence", I, 0, false},
    {"EncryptionEnabled", I, 1, false},
    {"DedicatedTerminal", I, 0, false},
    {"RDPPort", I, 3389, false},
    {"EnableMouse", I, 1, false},
    {"DisableCtrlAltDel", I, 0, false},
    {"EnableWindowsKey", I, 1, false},
    {"DoubleClickDetect", I, 0, false},
    {"MaximizeShell", I, 1, false},
    {"HotKeyFullScreen", I, 3, false},
    {"HotKeyCtrlEsc", I, 36, false},
    {"HotKeyAltEsc", I, 45, false},
    {"HotKeyAltTab", I, 33, false},
    {"HotKeyAltShiftTab", I, 34, false},
    {"HotKeyAltSpace", I, 46, false},
    {"HotKeyCtrlAltDel", I, 35, false},
    {"orderDrawThreshold", I, 0, false},
    {"BitmapCacheSize", I, 1500, false},
    {"BitmapVirtualCacheSize", I, 10, false},
    {"ScaleBitmapCachesByBPP", I, 0, false},
    {"NumBitmapCaches", I, 3, false},
    {"CachePersistenceActive", I, 0, false},
    {"PersistCacheDirectory", S, 0, false},
    {"brushSupportLevel", I, 0, false},
    {"minInputSendInterval", I, 100, false},
    {"InputEventsAtOnce", I, 100, false},
    {"maxEventCount", I, 100, false},
    {"keepAliveInterval", I, 0, false},
    {"shutdownTimeout", I, 10, false},
    {"overallConnectionTimeout", I, 120, false},
    {"singleConnectionTimeout", I, 30, false},
    {"KeyboardType", I, 4, false},
    {"KeyboardSubType", I, 0, false},
    {"KeyboardFunctionKey", I, 12, false},
    {"WinceFixedPalette", I, 0, false},
    {"ConnectToServerConsole", B, 0, false},
    {"BitmapPersistence", I, 1, false},
    {"MinutesToIdleTimeout", I, 0, false},
    {"SmartSizing", B, 0, false},
    {"RdpdrLocalPrintingDocName", S, 0, false},
    {"RdpdrClipCleanTempDirString", S, 0, false},
    {"RdpdrClipPasteInfoString", S, 0, false},
    {"ClearTextPassword", S, 0, true},
    {"DisplayConnectionBar", B, 1, false},
    {"PinConnectionBar", B, 1, false},
    {"GrabFocusOnConnect", B, 1, false},
    {"LoadBalanceInfo", S, 0, false},
    {"RedirectDrives", B, 0, false},
    {"RedirectPrinters", B, 0, false},
    {"RedirectPorts", B, 0, false},
    {"RedirectSmartCards", B, 0, false},
    {"BitmapVirtualCache16BppSize", I, 20, false},
    {"BitmapVirtualCache24BppSize", I, 30, false},
    {"PerformanceFlags", I, 0, false},
    {"NotifyTSPublicKey", B, 0, false},
    {"EnableAutoReconnect", B, 1, false},
    {"MaxReconnectAttempts", I, 20, false},
    {"ConnectionBarShowMinimizeButton", B, 1, false},
    {"ConnectionBarShowRestoreButton", B, 1, false},
};
// Counts come from the array sizes, so adding or removing a row needs no other change.
// ClearTextPassword is the only write-only row in any of the three tables.
const size_t kAdvancedSettingsCount = sizeof kAdvancedSettings / sizeof kAdvancedSettings[0];

// Rows are name, type, default number and write-only. String rows keep 0 as their default, because
// only the number field takes it. FullScreen is an Int here but a Bool among the control's own
// properties.
const PropertyInfo kSecuredSettings[] = {
    {"StartProgram", S, 0, false},
    {"WorkDir", S, 0, false},
    {"FullScreen", I, 0, false},
    {"KeyboardHookMode", I, 2, false},
    {"AudioRedirectionMode", I, 0, false},
};
const size_t kSecuredSettingsCount = sizeof kSecuredSettings / sizeof kSecuredSettings[0];

// The control's own plain properties; its objects, methods and read-only state
// are served by the control itself.
const PropertyInfo kControlProperties[] = {
    {"Server", S, 0, false},
    {"Domain", S, 0, false},
    {"UserName", S, 0, false},
    {"DisconnectedText", S, 0, false},
    {"ConnectingText", S, 0, false},
    {"DesktopWidth", I, 0, false},
    {"DesktopHeight", I, 0, false},
    {"StartConnected", I, 0, false},
    {"FullScreenTitle", S, 0, false},
    {"ColorDepth", I, 16, false},
    {"FullScreen", B, 0, false},
};
// Each table looks names up only among its own rows. A ConfigLog given to tables that share a
// name, such as FullScreen, would still hold only one entry for it.
const size_t kControlPropertiesCount = sizeof kControlProperties / sizeof kControlProperties[0];

// Scans linearly for an exact, case-sensitive match. A match takes the new value in place, so the
// entry keeps the position of its first setting. For example, setting Server, then Domain, then
// Server again leaves Server, holding the second value, followed by Domain.
void ConfigLog::Record(const std::string& name, const std::string& value) {
    for (auto& item : items_) {
        if (item.first == name) {
            item.second = value;
            return;
        }
    }
    items_.emplace_back(name, value);
}

// Copies the rows, so the table does not depend on the array afterwards. Each value starts at its
// row's default: a number for Int and Bool rows, empty text for Str rows. With a null log, puts
// are stored but not recorded.
PropertyTable::PropertyTable(const PropertyInfo* infos, size_t count, std::shared_ptr<ConfigLog> log)
    : infos_(infos, infos + count), values_(count), log_(std::move(log)) {
    for (size_t i = 0; i < count; ++i) values_[i].number = infos[i].defaultNumber;
}

// Case-insensitive linear search that widens each row name before comparing; the first matching
// row wins. A null name finds nothing.
int PropertyTable::Find(const wchar_t* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < infos_.size(); ++i) {
        if (_wcsicmp(ToWide(infos_[i].name).c_str(), name) == 0) return static_cast<int>(i);
    }
    return -1;
}

// The narrow counterpart used by Text and Number, with the same case-insensitive, first-match
// rule.
int PropertyTable::FindAnsi(const char* name) const {
    for (size_t i = 0; i < infos_.size(); ++i) {
        if (_stricmp(infos_[i].name, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

// The checks run in this order: an index outside the table gives DISP_E_MEMBERNOTFOUND, a null out
// succeeds without touching anything, and a write-only row fails with E_FAIL. On success the
// caller owns the VARIANT, including the BSTR allocated for a string.
HRESULT PropertyTable::Get(int index, VARIANT* out) const {
    if (index < 0 || static_cast<size_t>(index) >= infos_.size()) return DISP_E_MEMBERNOTFOUND;
    if (!out) return S_OK;
    const PropertyInfo& info = infos_[static_cast<size_t>(index)];
    if (info.writeOnly) return E_FAIL;
    const Value& value = values_[static_cast<size_t>(index)];
    VariantInit(out);
    switch (info.type) {
    case ValueType::Str:
        out->vt = VT_BSTR;
        out->bstrVal = SysAllocStringLen(value.text.data(), static_cast<UINT>(value.text.size()));
        return out->bstrVal ? S_OK : E_OUTOFMEMORY;
    case ValueType::Int:
        out->vt = VT_I4;
        out->lVal = value.number;
        return S_OK;
    case ValueType::Bool:
        out->vt = VT_BOOL;
        // Bools are stored as 1 or 0 and handed out as VARIANT_TRUE or VARIANT_FALSE.
        out->boolVal = value.number ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Reached only if a row holds a ValueType outside the three cases.
    return E_UNEXPECTED;
}

// The incoming VARIANT is converted to the row's type first. So a BSTR "3389" given to RDPPort is
// stored as 3389. A value that cannot be converted leaves the stored value untouched and is
// reported as DISP_E_TYPEMISMATCH. Write-only rows accept puts like any other row.
HRESULT PropertyTable::Put(int index, const VARIANT& given) {
    if (index < 0 || static_cast<size_t>(index) >= infos_.size()) return DISP_E_MEMBERNOTFOUND;
    const PropertyInfo& info = infos_[static_cast<size_t>(index)];
    Value& value = values_[static_cast<size_t>(index)];
    VARIANT converted;
    VariantInit(&converted);
    VARTYPE want = info.type == ValueType::Str ? VT_BSTR : info.type == ValueType::Int ? VT_I4 : VT_BOOL;
    HRESULT hr = VariantChangeType(&converted, const_cast<VARIANT*>(&given), 0, want);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    std::string text;
    switch (info.type) {
    case ValueType::Str:
        // A null BSTR stands for the empty string; SysStringLen gives 0 for it, so nothing is read
        // through the null.
        value.text.assign(converted.bstrVal ? converted.bstrVal : L"", SysStringLen(converted.bstrVal));
        text = ToAnsi(value.text.data(), static_cast<UINT>(value.text.size()));
        break;
    case ValueType::Int:
        // A true Bool VARIANT converted to an Int comes out as -1, and that -1 is stored and
        // logged as it is.
        value.number = converted.lVal;
        text = std::to_string(value.number);
        break;
    case ValueType::Bool:
        // Any value other than false is stored as 1, so VARIANT_TRUE's -1 is logged as 1.
        value.number = converted.boolVal != VARIANT_FALSE ? 1 : 0;
        text = std::to_string(value.number);
        break;
    }
    // Frees the BSTR the conversion allocated for string rows; value.text already holds its own
    // copy.
    VariantClear(&converted);
    // Logged only after a successful store, under the row's own spelling of the name rather than
    // the caller's letter case.
    if (log_) log_->Record(info.name, text);
    return S_OK;
}

// An unknown name gives an empty string, the same as an empty string property, so this call cannot
// tell the two apart.
std::string PropertyTable::Text(const char* name) const {
    int index = FindAnsi(name);
    if (index < 0) return {};
    const Value& value = values_[static_cast<size_t>(index)];
    if (infos_[static_cast<size_t>(index)].type == ValueType::Str)
        return ToAnsi(value.text.data(), static_cast<UINT>(value.text.size()));
    return std::to_string(value.number);
}

// An unknown name gives 0. A Str row gives its number field, which Put never changes, so it stays
// at 0 for every string row in these tables.
long PropertyTable::Number(const char* name) const {
    int index = FindAnsi(name);
    return index < 0 ? 0 : values_[static_cast<size_t>(index)].number;
}

// A property put must carry exactly one argument, the new value at rgvarg[0]. A null params or any
// other count gives DISP_E_BADPARAMCOUNT, and value is left unset.
HRESULT PutArgument(const DISPPARAMS* params, const VARIANT** value) {
    if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    *value = &params->rgvarg[0];
    return S_OK;
}

// Counts the object against the module for its whole life, paired with ModuleRelease in the
// destructor. refs_ starts at 1, so the creator holds the first reference and must Release it.
SettingsObject::SettingsObject(const PropertyInfo* infos, size_t count, std::shared_ptr<ConfigLog> log)
    : table_(infos, count, std::move(log)) {
    ModuleAddRef();
}

SettingsObject::~SettingsObject() { ModuleRelease(); }

STDMETHODIMP SettingsObject::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SettingsObject::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

// Deletes the object when the count reaches zero. The destructor is private, so this is the only
// way the object is destroyed.
STDMETHODIMP_(ULONG) SettingsObject::Release() {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

// No type information is offered, so callers learn DISPIDs only through GetIDsOfNames.
STDMETHODIMP SettingsObject::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}

STDMETHODIMP SettingsObject::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

// Only names[0] is looked up. Its DISPID is the index plus one, which keeps DISPID 0 unused:
// Compress, at index 0 of the advanced table, becomes DISPID 1. Every other entry of ids stays
// DISPID_UNKNOWN.
STDMETHODIMP SettingsObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    int index = table_.Find(names[0]);
    if (index < 0) return DISP_E_UNKNOWNNAME;
    ids[0] = index + 1;
    if (count > 1) hr = DISP_E_UNKNOWNNAME;  // no member takes named arguments
    return hr;
}

// Any DISPID that GetIDsOfNames never hands out, including 0 and negative values, maps outside the
// table, and Get or Put reports DISP_E_MEMBERNOTFOUND. Puts are tested first, so flags that carry
// both put and get bits act as a put. A call with neither bit is not a member.
STDMETHODIMP SettingsObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                    EXCEPINFO*, UINT*) {
    int index = static_cast<int>(id) - 1;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        const VARIANT* value = nullptr;
        HRESULT hr = PutArgument(params, &value);
        if (FAILED(hr)) return hr;
        return table_.Put(index, *value);
    }
    if (flags & DISPATCH_PROPERTYGET) {
        // Flags that also include DISPATCH_METHOD still reach this branch; only a get with
        // arguments is refused.
        if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
        return table_.Get(index, result);
    }
    return DISP_E_MEMBERNOTFOUND;
}

}  // namespace rdpstandin
