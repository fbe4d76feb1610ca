// The host's other libraries: target registry, instrument definitions, security, instrument properties,
// status values and the data-system connection. Each is an interface a host implements and installs once;
// the plain functions and static members below are what the engine calls. All are safe from any thread.
#pragma once

#include <string>

namespace VTL {

// Platform utility library: the target registry.
class CTargetRegistryClient {
public:
    virtual ~CTargetRegistryClient() = default;
    // The process's client. Throws std::runtime_error when no host installed one.
    static CTargetRegistryClient& Instance(bool a, bool b, bool c);
    // True and the entry's text when the entry (group:name or name) exists.
    virtual bool GetEntry(const std::string& key, std::string& value) const = 0;
};
void SetTargetRegistryClient(CTargetRegistryClient* client);

// Instrument definitions library.
class IDefinitions {
public:
    virtual ~IDefinitions() = default;
    virtual std::string GetProjectPath() = 0;
    virtual int IsFerrantSystem() = 0;
};
void SetDefinitions(IDefinitions* definitions);
struct CMSDefinitions {
    static std::string GetProjectPath();  // empty with no host
    static int IsFerrantSystem();         // 0 with no host
};

// Data-system connection library.
class IFerrantConnection {
public:
    virtual ~IFerrantConnection() = default;
    virtual std::string System() = 0;
};
void SetFerrantConnection(IFerrantConnection* connection);
struct FerrantConnection {
    // The data system's name; empty with no host.
    static std::string System();
};

// Security library.
class ISecurity {
public:
    virtual ~ISecurity() = default;
    virtual int IsSecurityEnabled() = 0;
    virtual int UsesSecurityLight() = 0;
    virtual int CurrentRole() = 0;
};
void SetSecurity(ISecurity* security);
struct CFileAccess {
    static int IsSecurityEnabled();  // 0 with no host
    static int UsesSecurityLight();  // 0 with no host
    static int CurrentRole();        // 0 with no host
};

// Instrument property library.
typedef unsigned long PropertyHandle;
class IPropertyLibrary {
public:
    virtual ~IPropertyLibrary() = default;
    virtual PropertyHandle GetHandle(const char* symbol) = 0;  // 0 when unknown
    virtual double GetLastTransferValue(PropertyHandle handle) = 0;
};
void SetPropertyLibrary(IPropertyLibrary* library);
PropertyHandle getPropertyHandleFromSymbol(const char* symbol);
double rioPropertyGetLastTransferVal(PropertyHandle handle);

// Status library.
class IStatusLibrary {
public:
    virtual ~IStatusLibrary() = default;
    virtual void SetInt(int id, int value) = 0;
    virtual void SetString(int id, const std::string& text) = 0;
};
void SetStatusLibrary(IStatusLibrary* library);
int KvStatusSetInt(int id, int value);
int KvStatusSetString(int id, const char* text);

}  // namespace VTL
