#include "tests/game/client/fieldfixture.h"

#include "engine/scene/geobject.h"

objType tsClientRoot::s_type("tsClientRoot", &objScene::s_type, objCreate<tsClientRoot>);

namespace {

AppProfile* g_settings = nullptr;
bool g_anyClient = false;

AppProfile* lookUp(int32_t id)
{
    return (id == 0 || g_anyClient) ? g_settings : nullptr;
}

}  // namespace

tsClientSettings::tsClientSettings(AppProfile* settings, bool anyClient)
{
    g_settings = settings;
    g_anyClient = anyClient;
    geObject::s_setProfileLookup(lookUp);
}

tsClientSettings::~tsClientSettings()
{
    geObject::s_setProfileLookup(nullptr);
    g_settings = nullptr;
    g_anyClient = false;
}

void tsClientSettings::set(AppProfile* settings)
{
    g_settings = settings;
}
