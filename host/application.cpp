/*
 * Holds the application pointer in an atomic; the object is not owned here.
 */
#include "host/application.h"

#include <atomic>

namespace VTL {

namespace {
std::atomic<CMSApp*> g_app{nullptr};
}

void SetApplicationObject(CMSApp* app) { g_app.store(app); }
CMSApp* GetApplicationObject() { return g_app.load(); }

}  // namespace VTL
