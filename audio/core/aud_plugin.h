#ifndef AUD_PLUGIN_H
#define AUD_PLUGIN_H

#include "audio/core/aud_linkedlist.h"

namespace AUD {

class Global;

// Base of every instance the plugin registry builds (codecs, outputs). The
// registry allocates the instance from the pool, so release gives the
// memory back there.
class Plugin {
public:
    Plugin();
    virtual ~Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    LinkedListNode mPluginNode;
    Global* mGlobal;
};

}  // namespace AUD

#endif
