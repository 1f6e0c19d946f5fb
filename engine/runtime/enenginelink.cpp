/*
 * Forwards messages from the client and server bases through two function pointers the engine
 * installs.
 */
#include "engine/runtime/enenginelink.h"

namespace {

enEngineLink::Routes g_routes = {nullptr, nullptr};

}  // namespace

void enEngineLink::s_setRoutes(const Routes* routes)
{
    // The pair is copied, so the caller's table need not outlive the call.
    g_routes = routes ? *routes : Routes {nullptr, nullptr};
}

bool enEngineLink::s_hasRoutes()
{
    return g_routes.postServerMessage && g_routes.broadcastClientMessage;
}

// Each route is checked by itself, so one works without the other.
void enEngineLink::postServerMessage(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    if (g_routes.postServerMessage)
        g_routes.postServerMessage(type, param1, param3, pointer1, pointer2, param4);
}

void enEngineLink::broadcastClientMessage(
    int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    if (g_routes.broadcastClientMessage)
        g_routes.broadcastClientMessage(type, param1, param3, pointer1, pointer2, param4);
}
