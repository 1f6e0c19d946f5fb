/*
 * Defines the runtime type that lets tsClientRoot be created by type.
 */
#include "tests/game/client/fieldfixture.h"

objType tsClientRoot::s_type("tsClientRoot", &objScene::s_type, objCreate<tsClientRoot>);
