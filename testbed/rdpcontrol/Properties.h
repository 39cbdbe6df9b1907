// Typed property storage behind the stand-in's IDispatch objects, and the log
// of every property set, which the control sends to the server on Connect.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <memory>
#include <string>
#include <vector>

#include "RdpWire.h"

namespace rdpstandin {

enum class ValueType { Str, Int, Bool };

struct PropertyInfo {
    const char* name;
    ValueType type;
    long defaultNumber;
    bool writeOnly;  // e.g. a password: it can be given, never read back
};

// Every property in the order it was first given; a later value replaces the
// earlier one in place.
class ConfigLog {
public:
    void Record(const std::string& name, const std::string& value);
    const rdpwire::Properties& Items() const { return items_; }

private:
    rdpwire::Properties items_;
};

class PropertyTable {
public:
    PropertyTable(const PropertyInfo* infos, size_t count, std::shared_ptr<ConfigLog> log);
    // Index by name, letter case ignored; -1 when unknown.
    int Find(const wchar_t* name) const;
    HRESULT Get(int index, VARIANT* out) const;
    HRESULT Put(int index, const VARIANT& value);
    size_t Count() const { return infos_.size(); }
    // The stored value as ANSI text (numbers in decimal, Booleans 1 or 0).
    std::string Text(const char* name) const;
    long Number(const char* name) const;

private:
    struct Value {
        std::wstring text;
        long number = 0;
    };
    int FindAnsi(const char* name) const;
    std::vector<PropertyInfo> infos_;
    std::vector<Value> values_;
    std::shared_ptr<ConfigLog> log_;
};

// A settings object of the control (AdvancedSettings, SecuredSettings): an
// IDispatch whose members are exactly its properties.
class SettingsObject : public IDispatch {
public:
    SettingsObject(const PropertyInfo* infos, size_t count, std::shared_ptr<ConfigLog> log);
    PropertyTable& Table() { return table_; }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT* argErr) override;

private:
    virtual ~SettingsObject();
    LONG refs_ = 1;
    PropertyTable table_;
};

// Shared IDispatch plumbing: the one argument of a property put, or an error.
HRESULT PutArgument(const DISPPARAMS* params, const VARIANT** value);

extern const PropertyInfo kAdvancedSettings[];
extern const size_t kAdvancedSettingsCount;
extern const PropertyInfo kSecuredSettings[];
extern const size_t kSecuredSettingsCount;
extern const PropertyInfo kControlProperties[];
extern const size_t kControlPropertiesCount;

}  // namespace rdpstandin
