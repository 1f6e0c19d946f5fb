/*
 * Points each plugin's list node back at the plugin that holds it.
 */
#include "audio/core/aud_plugin.h"

#include "audio/core/aud_global.h"

namespace AUD {

Plugin::Plugin() : mGlobal(Global::get())
{
    mPluginNode.owner = this;
}

}  // namespace AUD
