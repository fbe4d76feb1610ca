/*
 * Forwards the engine's calls to interfaces that a host installs through setters. Each library has
 * one atomic pointer, null until it is set. A call loads the pointer once into a local, so the
 * null test and the use see the same object even if a setter runs in between. The pointers own
 * nothing, so an installed object must outlive any call that may still use it. With nothing
 * installed, calls answer an empty string or 0 or do nothing, except the target registry, which
 * throws.
 */
#include "host/services.h"

#include <atomic>
#include <stdexcept>

namespace VTL {

namespace {
std::atomic<CTargetRegistryClient*> g_target{nullptr};
std::atomic<IDefinitions*> g_definitions{nullptr};
std::atomic<IFerrantConnection*> g_ferrant{nullptr};
std::atomic<ISecurity*> g_security{nullptr};
std::atomic<IPropertyLibrary*> g_properties{nullptr};
std::atomic<IStatusLibrary*> g_status{nullptr};
}  // namespace

// The three flags are unnamed and have no effect on which client is returned.
CTargetRegistryClient& CTargetRegistryClient::Instance(bool, bool, bool)
{
    CTargetRegistryClient* c = g_target.load();
    if (!c) throw std::runtime_error("No target registry client installed");
    return *c;
}
void SetTargetRegistryClient(CTargetRegistryClient* client) { g_target.store(client); }

void SetDefinitions(IDefinitions* definitions) { g_definitions.store(definitions); }
std::string CMSDefinitions::GetProjectPath()
{
    IDefinitions* d = g_definitions.load();
    return d ? d->GetProjectPath() : std::string();
}
int CMSDefinitions::IsFerrantSystem()
{
    IDefinitions* d = g_definitions.load();
    return d ? d->IsFerrantSystem() : 0;
}

void SetFerrantConnection(IFerrantConnection* connection) { g_ferrant.store(connection); }
std::string FerrantConnection::System()
{
    IFerrantConnection* f = g_ferrant.load();
    return f ? f->System() : std::string();
}

void SetSecurity(ISecurity* security) { g_security.store(security); }
int CFileAccess::IsSecurityEnabled()
{
    ISecurity* s = g_security.load();
    return s ? s->IsSecurityEnabled() : 0;
}
int CFileAccess::UsesSecurityLight()
{
    ISecurity* s = g_security.load();
    return s ? s->UsesSecurityLight() : 0;
}
int CFileAccess::CurrentRole()
{
    ISecurity* s = g_security.load();
    return s ? s->CurrentRole() : 0;
}

void SetPropertyLibrary(IPropertyLibrary* library) { g_properties.store(library); }
PropertyHandle getPropertyHandleFromSymbol(const char* symbol)
{
    IPropertyLibrary* p = g_properties.load();
    // A null symbol gives 0, the same answer as an unknown one.
    return p && symbol ? p->GetHandle(symbol) : 0;
}
double rioPropertyGetLastTransferVal(PropertyHandle handle)
{
    IPropertyLibrary* p = g_properties.load();
    return p ? p->GetLastTransferValue(handle) : 0.0;
}

void SetStatusLibrary(IStatusLibrary* library) { g_status.store(library); }
int KvStatusSetInt(int id, int value)
{
    IStatusLibrary* s = g_status.load();
    if (s) s->SetInt(id, value);
    // The result is 0 whether or not a library took the value.
    return 0;
}
int KvStatusSetString(int id, const char* text)
{
    IStatusLibrary* s = g_status.load();
    // Null text becomes an empty string, since building a std::string from null is undefined.
    if (s) s->SetString(id, text ? std::string(text) : std::string());
    return 0;
}

}  // namespace VTL
