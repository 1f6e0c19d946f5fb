/*
 * Surrounds the play field with four inward-facing walls and fills the level's paths from the
 * map's rules file. During a physics step the walls emit contacts, and onContact() turns them into
 * server callbacks for bullets and falling items. Loading goes from the map header to each path
 * group, then to that path's node flags and derived distances. The level script is shared with the
 * owner: loading writes into it, and the destructor frees its map name.
 */
#include "game/server/svgamelevel.h"

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "game/server/gameserver_zarvo.h"
#include "game/shared/devicemetrics.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Bit 0 of an integer or boolean header value; 0 when missing.
int headerFlag(gvGroupLink* link, int index)
{
    const gvValue* v = gvFile::headerValue(link, index);
    // Lists are refused. An integer counts by its lowest bit, so 3 gives 1 and 2 gives 0.
    if (!v || v->count > 1)
        return 0;
    if (v->type == GVT_BOOL)
        return v->data.b ? 1 : 0;
    if (v->type == GVT_INT32 || v->type == GVT_UINT32)
        return static_cast<int>(v->data.u & 1u);
    return 0;
}

// "n%d" and nothing after it.
bool parseNodeName(const char* name, int* index)
{
    // The extra character catches trailing text: "n12" converts one item and passes, while "n12x"
    // converts two and is refused.
    char tail = 0;
    return name && sscanf(name, "n%d%c", index, &tail) == 1;
}

}  // namespace

svGameLevel::svGameLevel() : loaded(0), server(nullptr), levelScript(nullptr), fieldBounds {} { }

svGameLevel::~svGameLevel()
{
    // The script itself is not freed, but it must still exist here because its name is released
    // through it.
    if (levelScript && levelScript->mapName) {
        memFree(MEM_MAIN, levelScript->mapName);
        levelScript->mapName = nullptr;
    }
}

int svGameLevel::initialize()
{
    // The check keeps a repeated call from linking the same collider twice.
    if (!isLinked())
        addCollider(this);
    return 1;
}

void svGameLevel::_buildWalls()
{
    // Y grows downwards. With a width of 800 and a scale of 1 the walls stand at x -64 and 864 and
    // at y -256 and 648, outside the visible field.
    const float s = devicePieceScale;
    const float w = deviceFieldWidth;
    const float left = 800.0f - w - 64.0f * s;
    const float right = (w + 64.0f) * s;
    const float top = -256.0f * s;
    const float bottom = 648.0f * s;
    setCapacity(WALL_COUNT, 0);
    // The order left, top, right, bottom fixes the wall indices, and WALL_TOP relies on the top
    // being the second one added.
    _addPlaneEntity({1.0f, 0.0f}, {left, bottom}, {left, top});
    _addPlaneEntity({0.0f, 1.0f}, {left, top}, {right, top});
    _addPlaneEntity({-1.0f, 0.0f}, {right, top}, {right, bottom});
    _addPlaneEntity({0.0f, -1.0f}, {right, bottom}, {left, bottom});
    fieldBounds[0] = -64.0f;
    fieldBounds[1] = -256.0f;
    fieldBounds[2] = w + 64.0f;
    fieldBounds[3] = 648.0f;
}

void svGameLevel::collideMover(phyMover* mover)
{
    // A resting mover cannot run into a wall, so it is skipped, even if it lies behind one.
    if (!(phyCollider::flags & PHY_COLLIDER_ENABLED) || !mover || phyIsZero(mover->state->velocity))
        return;
    const phyVector2 p = mover->state->position;
    for (int i = 0; i < planeCount; ++i) {
        _sweepPlane(mover, i);
        // A mover already behind a wall gets out through an escape contact,
        // whether or not its sweep met the segment.
        if (phyDot(planes[i].normal, p) - planes[i].d < 0.0f) {
            phyContact escape;
            memset(&escape, 0, sizeof(escape));
            // The near-zero time places the escape at the very start of the step. Its index is the
            // wall's plus 4, so the top wall reports 1 from a sweep and 5 from an escape.
            escape.time = 0.00001f;
            escape.kind = PHY_CONTACT_PLANE;
            _emit(mover, escape, i + ESCAPE_INDEX);
        }
    }
}

int svGameLevel::contactResponse(phyMover*, phyContact*)
{
    return PHY_RESPONSE_CUSTOM;
}

int svGameLevel::onContact(phyMover* mover, phyMoverState*, phyContact* contact)
{
    // Bullets react to all four walls. A falling item is lost at the sides and the bottom, but the
    // top is exempt under both of its indices.
    if (mover->tag == MOVER_TAG_BULLET) {
        mover->setCallback(gameServer_Zarvo::s_onBulletWallContact, server);
    } else if (mover->tag == MOVER_TAG_FALLING && contact->entityIndex != WALL_TOP &&
        contact->entityIndex != WALL_TOP + ESCAPE_INDEX) {
        mover->setCallback(gameServer_Zarvo::s_onPowerupLost, server);
    }
    // Not accepted: the mover keeps moving, its callback runs after the step.
    return 0;
}

int svGameLevel::isColliderLinked(const phyCollider* collider) const
{
    // Compares addresses without reading through the argument, so a collider that is not in the
    // list simply gives 0.
    for (const phyCollider* c = m_colliderHead; c; c = c->next)
        if (c == collider)
            return 1;
    return 0;
}

int svGameLevel::isMoverLinked(const phyMover* mover) const
{
    for (const phyMover* m = m_moverHead; m; m = m->next)
        if (m == mover)
            return 1;
    return 0;
}

void svGameLevel::unloadPaths()
{
    for (gamePath& path : paths) {
        path.unload();
        path.bind(nullptr, nullptr);
    }
    loaded = 0;
}

int svGameLevel::loadRules(gameServer_Zarvo* owner, gameLevelScript* script)
{
    // Both pointers are stored before reading because the loaders work through them, and they stay
    // set when loading fails. The loaded mark is set only once everything has been read.
    server = owner;
    levelScript = script;
    char name[File::PATH_SIZE];
    // snprintf returns the length the full name needs, so a result equal to the buffer size
    // already means it was cut.
    if (snprintf(name, sizeof(name), "%s/%s%s", script->mapPath, "rules", ".gvf") >= static_cast<int>(sizeof(name))) {
        logWarning("svGameLevel::loadRules(): map path too long: ^R%s^^.\f", script->mapPath);
        return 0;
    }
    GVFileIter cursor(name, GVFileIter::READ);
    if (cursor.load(1) != 1)
        return 0;
    if (!_loadRules(cursor))
        return 0;
    loaded = 1;
    return 1;
}

void svGameLevel::s_readMapHeader(GVFileIter& cursor, gameLevelScript& script)
{
    // The old name is released first, so a map can be reloaded into the same script without
    // leaking it.
    if (script.mapName)
        memFree(MEM_MAIN, script.mapName);
    script.mapName = nullptr;
    cursor.valueText("MapName", &script.mapName, "");
    cursor.valueInt32("MapId", &script.mapId, -1);
    bool reflections = false;
    cursor.valueBool("MapReflections", &reflections, false);
    // Phones without a high-resolution screen never draw reflections.
    script.mapReflections = (reflections && !(ps_isPhone() && !ps_isRetina())) ? 1 : 0;
}

int svGameLevel::_loadRules(GVFileIter& cursor)
{
    gameLevelScript& script = *levelScript;
    s_readMapHeader(cursor, script);
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        char group[24];
        // Group names count from 1: array index 0 reads "Path_1". A missing group is skipped,
        // whereas a group that fails to load ends the whole load.
        snprintf(group, sizeof(group), "Path_%d", i + 1);
        if (!cursor.beginGroup(group))
            continue;
        const int ok = _loadPathGroup(cursor, i);
        // The group is closed before the result is tested, so the cursor is back at the outer
        // level on failure as well.
        cursor.endGroup();
        if (!ok)
            return 0;
        _readNodeGroups(cursor, paths[i]);
        gamePathEntry& entry = script.paths[i];
        const float length = paths[i].getTotalLength();
        // The fractions must already be in the entry, and the path must be loaded for its length:
        // 0.25 of a 2000-unit path gives 500.
        entry.viseSpawnDistance = entry.viseSpawnFraction * length;
        entry.midStartDistance = entry.midStartFraction * length;
        entry.midEndDistance = entry.midEndFraction * length;
    }
    return 1;
}

int svGameLevel::_loadPathGroup(GVFileIter& cursor, int index)
{
    gameLevelScript& script = *levelScript;
    char file[File::PATH_SIZE];
    if (cursor.valueStringBuffer("File", file, sizeof(file), "") != GVFileIter::READ || !file[0]) {
        logWarning("svGameLevel::_loadRules(): ^BPath_%d^^ names no path file.\f", index + 1);
        return 0;
    }
    char name[File::PATH_SIZE];
    if (snprintf(name, sizeof(name), "%s/%s", script.mapPath, file) >= static_cast<int>(sizeof(name))) {
        logWarning("svGameLevel::_loadRules(): path file name too long: ^R%s^^.\f", file);
        return 0;
    }
    if (!paths[index].load(index, name))
        return 0;
    gamePathEntry& entry = script.paths[index];
    entry.path = &paths[index];
    paths[index].bind(&entry, &script.tuning.warningDistance);
    cursor.valueFloat("MinScale", &entry.minScale, 1.0f);
    cursor.valueFloat("MaxScale", &entry.maxScale, 1.0f);
    return 1;
}

// Node groups carry their flags as header values, which the cursor does not
// read by index for integers; they are read from the document itself.
void svGameLevel::_readNodeGroups(GVFileIter& cursor, gamePath& path)
{
    gvFile* document = cursor.document();
    if (!document)
        return;
    // The walk bypasses the cursor, so it holds the document's own lock while following the group
    // links.
    MutexLock lock(document->mutex());
    char group[24];
    // The group number comes from the path's place in the array, so the argument must be an
    // element of paths: paths[2] looks for "Path_3".
    snprintf(group, sizeof(group), "Path_%d", static_cast<int>(&path - paths) + 1);
    gvGroupLink* pathGroup = gvFile::findGroup(document->root(), nullptr, group);
    for (gvGroupLink* child = gvFile::firstGroup(pathGroup); child; child = gvFile::nextGroup(child)) {
        const char* type = child->group->type >= 0 ? gvFile::nameOf(child->group->type) : nullptr;
        if (!type || strcasecmp(type, "Node") != 0)
            continue;
        const char* name = child->group->name >= 0 ? gvFile::nameOf(child->group->name) : "";
        int node = -1;
        if (!parseNodeName(name, &node)) {
            logWarning("svGameLevel::_loadRules(): unknown ^BNode^^ group name: ^R%s^^.\f", name ? name : "");
            continue;
        }
        // A bad node is logged and skipped without failing the load. The check needs the node
        // count, so the path has to be loaded first.
        if (node < 0 || node >= path.getNodeCount()) {
            logWarning("svGameLevel::_loadRules(): node ^R%d^^ of ^B%s^^ is not on the path.\f", node, group);
            continue;
        }
        // The first header value hides the node and the second marks a join. A missing value is
        // passed on as 0.
        path._setNodeHidden(node, headerFlag(child, 0));
        path._setNodeJoin(node, headerFlag(child, 1));
    }
}
