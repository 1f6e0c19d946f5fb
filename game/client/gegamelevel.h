#pragma once

#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/ui/uiwidget.h"

struct gameLevelScript;
struct gameChain;

// The level's map under the play field: an object file per map folder,
// loaded when a level is shown and dropped when it goes; it also plays the
// map's warning effect of a path whose chain nears its end.
class geGameLevel : public uiWidget {
public:
    static objType s_type;

    geGameLevel();
    ~geGameLevel() override;

    objType* getType() const override { return &s_type; }
    gfxSceneNodeDesc* getSceneNodeDesc() override { return &m_desc; }

    void bindData(gameLevelScript* script, gameChain* chains);
    int loadLevel();
    void unloadLevel();
    void playWarning(int path);

    uiWidget* map() const { return m_map; }
    // The file loadLevel reads for the bound script.
    int mapPath(char* out, int size) const;

private:
    uiWidget* m_map;
    gameLevelScript* m_script;
    gameChain* m_chains;
    gfxSceneNodeDesc m_desc;
};
