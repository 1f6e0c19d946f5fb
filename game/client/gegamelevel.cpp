#include "game/client/gegamelevel.h"

#include <cstdio>

#include "engine/platform/gvfile.h"
#include "engine/platform/log.h"
#include "engine/snd3d/snd3dsubsystem.h"
#include "game/shared/gamedatablock.h"

objType geGameLevel::s_type("geGameLevel", &uiWidget::s_type, objCreate<geGameLevel>);

namespace {

const char kCovers[] = "Covers";

}  // namespace

geGameLevel::geGameLevel() : m_map(nullptr), m_script(nullptr), m_chains(nullptr), m_desc {GFX_NODE_LAYER, nullptr} { }

geGameLevel::~geGameLevel()
{
    unloadLevel();
}

void geGameLevel::bindData(gameLevelScript* script, gameChain* chains)
{
    m_script = script;
    m_chains = chains;
}

int geGameLevel::mapPath(char* out, int size) const
{
    const char* name = "map";
    if (const gvValue* global = gvFile::findGlobal("MAP_STRING"))
        if ((global->type == GVT_STRING || global->type == GVT_TEXT) && global->data.text)
            name = global->data.text;
    const char* folder = m_script ? m_script->mapPath : "";
    const int n = snprintf(out, static_cast<size_t>(size), "%s/%s%s", folder, name, ".ui");
    return n >= 0 && n < size;
}

int geGameLevel::loadLevel()
{
    unloadLevel();
    char path[256];
    mapPath(path, sizeof(path));
    int status = 0;
    Object* root = Object::load(path, this, 0, &status);
    if (root && root->getType()->isA(&uiWidget::s_type)) {
        m_map = static_cast<uiWidget*>(root);
        // The covers over the paths' hidden stretches lie over the hidden
        // balls and under the others: the play field has a layer for them.
        // Elsewhere (a map's preview) they stay over the backdrop.
        if (Object* covers = Object::find(m_map, &objScene::s_type, kCovers, 0))
            static_cast<objScene*>(covers)->setSceneLayer(kCovers);
        m_map->attachSceneNodes(-1);
        // The map's sounds take on its room (named after the map's folder).
        snd3dSubsystem::setEnvironment(m_script ? m_script->mapPath : nullptr);
        return 1;
    }
    delete root;
    logError("geGameLevel::loadLevel(): Failed to load level: ^Y%s^^\f", path);
    return 0;
}

void geGameLevel::unloadLevel()
{
    if (!m_map)
        return;
    uiWidget* map = m_map;
    m_map = nullptr;
    delete map;
    snd3dSubsystem::setEnvironment(nullptr);
}

void geGameLevel::playWarning(int path)
{
    if (!m_map)
        return;
    m_map->stopEffectTag("Warning", 0);
    char name[64];
    snprintf(name, sizeof(name), "%s_%d", "Warning", path + 1);
    m_map->playEffect(name, "Warning");
}
