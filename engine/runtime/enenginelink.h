#pragma once

#include <cstdint>

// The engine's message routes as the client and server bases reach them:
// to the one server, and to every live client. The engine installs its
// routes when it starts; without them these do nothing.
class enEngineLink {
public:
    typedef void (*Route)(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4);

    struct Routes {
        Route postServerMessage;  // handled at the server's next update
        Route broadcastClientMessage;  // posted to every live client
    };
    // Null removes them. Main thread, before clients and server run.
    static void s_setRoutes(const Routes* routes);
    // → true while both routes are set.
    static bool s_hasRoutes();

    static void postServerMessage(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4);
    static void broadcastClientMessage(
        int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4);
};
