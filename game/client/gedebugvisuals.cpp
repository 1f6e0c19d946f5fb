#include "game/client/gedebugvisuals.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/gfx/gfxdrawrecords.h"
#include "engine/runtime/engine.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/client/geclassfile.h"
#include "game/client/gegamebullet.h"
#include "game/client/gegamenames.h"
#include "game/client/gegamepiece.h"
#include "game/server/gamepath.h"
#include "game/server/gameserver_zarvo.h"
#include "game/server/phycollider.h"
#include "game/server/phymover.h"
#include "game/shared/gamedatablock.h"

bool debugShowInfo = false;
bool debugShowPaths = false;
bool debugShowPieces = false;
bool debugShowPhysics = false;

objType geGamePath::s_type("geGamePath", &geObjectVisual::s_type, objCreate<geGamePath>);
objType gePhyCollider::s_type("gePhyCollider", &geObjectVisual::s_type, objCreate<gePhyCollider>);
objType gePhyMover::s_type("gePhyMover", &geObjectVisual::s_type, objCreate<gePhyMover>);

int32_t geGamePath::s_font = -1;
float geGamePath::s_fontColours[COLOURS][4];

namespace {

const char kLayer[] = "Debug";
// The debug font has one animation; null takes it.
const char* const kFontAnim = nullptr;
// The bit of a collider's flags that lets it be drawn.
const uint8_t kDrawable = 0x04;
const float kGrey[4] = {0.4f, 0.4f, 0.4f, 0.7f};
const char* const kInfoNames[10] = {"ViseGroupCount", "ViseMaxSpeed",    "ViseMidMaxSpeed",  "ViseMidMinSpeed",
                                    "ViseMinSpeed",   "ViseSpeedBzLerp1", "ViseSpeedBzLerp2", "ViseSpeedBzLerp3",
                                    "WinCondition",   "SpawnStreak"};
const char* const kMarkNames[4] = {"ViseTrigger", "MidStartTrigger", "MidEndTrigger", "WarnTrigger"};
enum { INFO_COLOURS = geGamePath::INFO_FIRST + 10, INFO_GEMS = INFO_COLOURS + 9 };

}  // namespace

// ---- paths ----

bool geGamePath::s_init()
{
    s_shutdown();
    geClassFile file("geGamePath", "data/scripts/game/gegamepath.gvf");
    if (!file.isLoaded() || !file.acquire("DebugFont", geClassFile::FONT, &s_font))
        return false;
    for (float* colour : s_fontColours)
        memcpy(colour, kGrey, sizeof(kGrey));
    if (file.enter("FontColors")) {
        for (int t = 0; t < COLOURS; ++t)
            if (file.cursor()->valueFloatArray(kGamePieceTypeNames[t], 4, s_fontColours[t], nullptr) != GVFileIter::READ) {
                file.leave();
                return false;
            }
        file.leave();
    }
    return true;
}

void geGamePath::s_shutdown()
{
    geClassFile::s_release(geClassFile::FONT, &s_font);
}

geGamePath::geGamePath()
{
    m_ownsAssets = false;
    for (float* colour : m_info)
        memcpy(colour, m_white, sizeof(m_white));
    allocVisuals(SLOT_COUNT);
    float* world = worldMatrix();
    createLineVisual(PATH_NORMAL, "PathNormal", kLayer, nullptr, world, m_blue, 0);
    createLineVisual(PATH_HIDDEN, "PathHidden", kLayer, nullptr, world, m_red, 0);
    const float* markColours[4] = {m_blue, m_white, m_white, m_red};
    for (int i = 0; i < 4; ++i)
        createTextVisual(MARK_VISE + i, kMarkNames[i], kLayer, nullptr, world, markColours[i], nullptr);
    for (int i = INFO_FIRST; i < SLOT_COUNT; ++i)
        createTextVisual(i, i < INFO_COLOURS ? kInfoNames[i - INFO_FIRST] : "Info", kLayer, nullptr, world, m_info[i],
                         nullptr);
    for (int i = MARK_VISE; i < SLOT_COUNT; ++i) {
        if (gfxFontRef* font = fontRef(i))
            *font = gfxFontRef{s_font, 0};
        setVisualFlags(i, SLOT_VISIBLE, 0);
    }
    setVisualFlags(PATH_NORMAL, SLOT_VISIBLE, 0);
    setVisualFlags(PATH_HIDDEN, SLOT_VISIBLE, 0);
}

int geGamePath::fitLines(int slot, const char* label, const float* colour, int count)
{
    const VisualSlot* s = this->slot(slot);
    const gfxLineListNodeDesc* lines = s ? static_cast<const gfxLineListNodeDesc*>(s->desc) : nullptr;
    if (count == 0 || (lines && lines->count == count))
        return 0;
    createLineVisual(slot, label, kLayer, nullptr, worldMatrix(), colour, count);
    return 1;
}

void geGamePath::writeInfo()
{
    const gameLevelScript& s = *m_script;
    const char* font = kFontAnim;
    float y = 20.0f;
    int slot = INFO_FIRST;
    setTextf(slot++, font, 550, y, 20, 2, "ViseGroupCount:     %d", s.viseGroupCount);
    setTextf(slot++, font, 550, y += 20, 20, 2, "ViseMaxSpeed:       %3.2f", s.viseMaxSpeed);
    setTextf(slot++, font, 550, y += 20, 20, 2, "ViseMidMaxSpeed:    %3.2f", s.viseMidMaxSpeed);
    setTextf(slot++, font, 550, y += 20, 20, 2, "ViseMidMinSpeed:    %3.2f", s.viseMidMinSpeed);
    setTextf(slot++, font, 550, y += 20, 20, 2, "ViseMinSpeed:       %3.2f", s.viseMinSpeed);
    setTextf(slot++, font, 550, y += 20, 20, 2, "ViseSpeedMaxBzLerp: [ %3.2f, %3.2f ]", s.viseSpeedMaxBzLerp[0],
             s.viseSpeedMaxBzLerp[1]);
    setTextf(slot++, font, 550, y += 20, 20, 2, "ViseSpeedMidBzLerp: [ %3.2f, %3.2f ]", s.viseSpeedMidBzLerp[0],
             s.viseSpeedMidBzLerp[1]);
    setTextf(slot++, font, 550, y += 20, 20, 2, "ViseSpeedMinBzLerp: [ %3.2f, %3.2f ]", s.viseSpeedMinBzLerp[0],
             s.viseSpeedMinBzLerp[1]);
    setTextf(slot++, font, 550, y += 20, 20, 2, "WinCondition:       %d", s.winCondition);
    setTextf(slot++, font, 550, y += 20, 20, 2, "SpawnStreak:        %d", s.spawnStreak);
    for (int t = PT_1; t <= PT_9; ++t, ++slot) {
        memcpy(m_info[slot], s.spawnColor[t] ? s_fontColours[t] : kGrey, sizeof(kGrey));
        setText(slot, font, 550, y += 20, 20, 2, kGamePieceTypeNames[t], 0);
    }
    // The gems take the ball colours in turn.
    y = 20.0f;
    for (int g = 0; g < 15; ++g, ++slot) {
        char name[32];
        snprintf(name, sizeof(name), "PU_REWARD_GEM_%d", g + 1);
        memcpy(m_info[slot], s.powerupSwitch[PU_REWARD_GEM_1 + g] ? s_fontColours[g % 9] : kGrey, sizeof(kGrey));
        setText(slot, font, 350, y, 20, 2, name, 0);
        y += 20.0f;
    }
}

int geGamePath::preUpdate(float dt)
{
    if (!debugShowPaths)
        for (int i = PATH_NORMAL; i <= MARK_WARN; ++i)
            setVisualFlags(i, SLOT_VISIBLE, 0);
    if (!debugShowInfo)
        for (int i = INFO_FIRST; i < SLOT_COUNT; ++i)
            setVisualFlags(i, SLOT_VISIBLE, 0);
    if (!m_path || !m_path->isActive() || (!debugShowPaths && !debugShowInfo))
        return geObject::preUpdate(dt);

    const bool entry = m_path->hasPathEntry() != 0;
    if (debugShowPaths) {
        setVisualFlags(PATH_NORMAL, SLOT_VISIBLE, 1);
        setVisualFlags(PATH_HIDDEN, SLOT_VISIBLE, 1);
        if (entry) {
            gamePathPoint p[4];
            m_path->getViseSpawnPoint(p[0]);
            m_path->getMidStartPoint(p[1]);
            m_path->getMidEndPoint(p[2]);
            m_path->getWarningPoint(p[3]);
            const char* const marks[4] = {"VT", "MS", "ME", "W"};
            for (int i = 0; i < 4; ++i) {
                setText(MARK_VISE + i, kFontAnim, p[i].x, p[i].y - 5.0f, 20, 1, marks[i], 0);
                setVisualFlags(MARK_VISE + i, SLOT_VISIBLE, 1);
            }
        }
    }
    if (debugShowInfo && entry && m_script) {
        writeInfo();
        for (int i = INFO_FIRST; i < SLOT_COUNT; ++i)
            setVisualFlags(i, SLOT_VISIBLE, 1);
    }

    // Segments, split by the hidden flag of their first node; joins draw nothing.
    const int nodes = m_path->getNodeCount();
    int counts[2] = {0, 0};
    for (int i = 0; i + 1 < nodes; ++i) {
        const gamePathNode* node = m_path->getNode(i);
        if (node && node->segmentLength > 0.0f)
            ++counts[(node->flags & PATH_NODE_HIDDEN) ? 1 : 0];
    }
    int rebuilt = fitLines(PATH_NORMAL, "PathNormal", m_blue, counts[0]);
    rebuilt |= fitLines(PATH_HIDDEN, "PathHidden", m_red, counts[1]);
    int at[2] = {0, 0};
    for (int i = 0; i + 1 < nodes; ++i) {
        const gamePathNode* node = m_path->getNode(i);
        if (!node || node->segmentLength <= 0.0f)
            continue;
        const int which = (node->flags & PATH_NODE_HIDDEN) ? 1 : 0;
        const VisualSlot* s = slot(which == 0 ? PATH_NORMAL : PATH_HIDDEN);
        gfxLineListNodeDesc* lines = s ? static_cast<gfxLineListNodeDesc*>(s->desc) : nullptr;
        if (!lines || at[which] >= lines->count)
            continue;
        gamePathPoint a, b;
        m_path->getNodePosition(i, a);
        m_path->getNodePosition(i + 1, b);
        gfxLineSegment& line = const_cast<gfxLineSegment*>(lines->lines)[at[which]++];
        line.from[0] = a.x, line.from[1] = a.y, line.from[2] = 0.0f;
        line.to[0] = b.x, line.to[1] = b.y, line.to[2] = 0.0f;
        for (int c = 0; c < 4; ++c)
            line.fromColour[c] = line.toColour[c] = 1.0f;
    }
    if (rebuilt) {
        setVisualFlags(PATH_NORMAL, SLOT_VISIBLE, debugShowPaths);
        setVisualFlags(PATH_HIDDEN, SLOT_VISIBLE, debugShowPaths);
        attachSceneNodes(-1);
    }
    return geObject::preUpdate(dt);
}

// ---- collision bodies ----

gePhyCollider::gePhyCollider()
{
    allocVisuals(2);
    createLineVisual(0, "Lines", kLayer, nullptr, worldMatrix(), m_white, 0);
    createCircleVisual(1, "Circles", kLayer, nullptr, worldMatrix(), m_green, 0);
}

int gePhyCollider::preUpdate(float dt)
{
    if (!debugShowPhysics || !m_collider || !(m_collider->flags & kDrawable)) {
        setVisualFlags(0, SLOT_VISIBLE, 0);
        setVisualFlags(1, SLOT_VISIBLE, 0);
        return 1;
    }
    int rebuilt = 0;
    const gfxCircleListNodeDesc* circles = static_cast<const gfxCircleListNodeDesc*>(slot(1)->desc);
    if (!circles || circles->count != m_collider->sphereCount) {
        createCircleVisual(1, "Circles", kLayer, nullptr, worldMatrix(), m_green, m_collider->sphereCount);
        circles = static_cast<const gfxCircleListNodeDesc*>(slot(1)->desc);
        rebuilt = 1;
    }
    for (int i = 0; circles && i < circles->count; ++i) {
        const phySphereEntity& sphere = m_collider->spheres[i];
        const_cast<gfxCircle*>(circles->circles)[i] = gfxCircle{sphere.centre.x, sphere.centre.y, 0.0f, sphere.radius};
    }
    setVisualFlags(1, SLOT_VISIBLE, 1);
    const gfxLineListNodeDesc* lines = static_cast<const gfxLineListNodeDesc*>(slot(0)->desc);
    if (!lines || lines->count != 2 * m_collider->planeCount) {
        createLineVisual(0, "Lines", kLayer, nullptr, worldMatrix(), m_white, 2 * m_collider->planeCount);
        lines = static_cast<const gfxLineListNodeDesc*>(slot(0)->desc);
        rebuilt = 1;
    }
    for (int i = 0; lines && i < m_collider->planeCount; ++i) {
        const phyPlaneEntity& plane = m_collider->planes[i];
        const float mx = (plane.a.x + plane.b.x) * 0.5f, my = (plane.a.y + plane.b.y) * 0.5f;
        const float length = std::hypot(plane.b.x - plane.a.x, plane.b.y - plane.a.y) * 0.1f;
        const float ends[2][4] = {{plane.a.x, plane.a.y, plane.b.x, plane.b.y},
                                  {mx, my, mx + plane.normal.x * length, my + plane.normal.y * length}};
        for (int k = 0; k < 2; ++k) {
            gfxLineSegment& line = const_cast<gfxLineSegment*>(lines->lines)[2 * i + k];
            line.from[0] = ends[k][0], line.from[1] = ends[k][1], line.from[2] = 0.0f;
            line.to[0] = ends[k][2], line.to[1] = ends[k][3], line.to[2] = 0.0f;
            for (int c = 0; c < 4; ++c)
                line.fromColour[c] = line.toColour[c] = 1.0f;
        }
    }
    setVisualFlags(0, SLOT_VISIBLE, 1);
    if (rebuilt)
        attachSceneNodes(-1);
    return geObject::preUpdate(dt);
}

gePhyMover::gePhyMover()
{
    allocVisuals(1);
    createCircleVisual(0, "Circles", kLayer, nullptr, worldMatrix(), m_red, 1);
}

int gePhyMover::preUpdate(float dt)
{
    const phyMoverState* state = m_mover ? m_mover->state : nullptr;
    if (!debugShowPhysics || !state || !m_mover->isActive()) {
        setVisualFlags(0, SLOT_VISIBLE, 0);
        return 1;
    }
    const gfxCircleListNodeDesc* circles = static_cast<const gfxCircleListNodeDesc*>(slot(0)->desc);
    if (circles && circles->count > 0)
        const_cast<gfxCircle*>(circles->circles)[0] = gfxCircle{state->position.x, state->position.y, 0.0f, state->radius};
    setVisualFlags(0, SLOT_VISIBLE, 1);
    return geObject::preUpdate(dt);
}

// ---- the overlay of the play field ----

namespace {

enum { PATHS = 20, FIXED_COLLIDERS = 2, MOVERS = GAME_BULLET_COUNT + GAME_POWERUP_COUNT };

struct Overlay {
    Object* root = nullptr;
    geGamePath* paths[PATHS] = {};
    gePhyCollider* colliders[FIXED_COLLIDERS + GAME_PIECE_COUNT] = {};
    gePhyMover* movers[MOVERS] = {};
    bool made = false;
    bool envRead = false;
};

Overlay g_overlay;

template <class T>
T* make(const char* format, int index, Object* root)
{
    char name[Object::NAME_SIZE];
    snprintf(name, sizeof(name), format, index);
    Object* object = Object::create(name, T::s_type.name(), 0, 1, root);
    T* made = object ? dynamic_cast<T*>(object) : nullptr;
    if (made)
        made->attachSceneNodes(-1);
    return made;
}

void makeOverlay(Object* root)
{
    Overlay& o = g_overlay;
    o = Overlay{root, {}, {}, {}, true, true};
    geGamePath::s_init();
    for (int i = 0; i < PATHS; ++i)
        o.paths[i] = make<geGamePath>("DebugPath_%d", i, root);
    for (int i = 0; i < FIXED_COLLIDERS + GAME_PIECE_COUNT; ++i)
        o.colliders[i] = make<gePhyCollider>("DebugCollider_%d", i, root);
    for (int i = 0; i < MOVERS; ++i)
        o.movers[i] = make<gePhyMover>("DebugMover_%d", i, root);
}

// What the piece's record says, beside the ball.
void labelPiece(geGamePiece* visual)
{
    const gamePiece* p = static_cast<const gamePiece*>(visual->boundRecord());
    if (!p || !(p->flags & PF1_LIVE))
        return;
    const uint8_t debug = p->flags3;
    const char* vise = "";
    if (p->state == PS_VISE)
        vise = (debug & 0x08) ? "VR" : "V";
    else if ((debug & 0x03) == 0x03)
        vise = "L-";
    else if ((debug & 0x02) && p->type != PT_VISE)
        vise = (debug & 0x04) ? "R" : "?";
    else if (debug & 0x01)
        vise = "-";
    else if (debug & 0x08)
        vise = "RL";
    else if (debug & 0x04)
        vise = "R";
    const char gap[3] = {(p->flags & 0x20) ? '1' : '0', (p->flags & 0x10) ? '1' : '0', 0};
    static const char* const kStates[] = {"I", "INS", "COL", "CR", "R", "M", "V", "D", "W", "F"};
    const char* state = (p->flags2 & 0x02) ? "DEXP"
                        : (p->state >= 0 && p->state < 10) ? kStates[p->state]
                        : p->state == 11                   ? "DP"
                                                           : gap;
    const char* check = (p->flags & 0x04) ? ((p->flags2 & 0x04) ? "VDXCH" : "CHECK") : ((p->flags2 & 0x04) ? "VDEST" : "");
    visual->setText(geGamePiece::VISE, nullptr, -8, -4, 0, 2, vise, 0);
    visual->setText(geGamePiece::GAP, nullptr, 12, 5, 0, 1, gap, 0);
    visual->setTextf(geGamePiece::BLTID, nullptr, 12, 14, 0, 1, "%0.2f", p->hiddenDepth);
    visual->setText(geGamePiece::STATE, nullptr, 26, -4, 0, 3, state, 0);
    visual->setText(geGamePiece::CCHECK, nullptr, 12, 23, 0, 1, check, 0);
    for (int slot = geGamePiece::VISE; slot < geGamePiece::SLOT_COUNT; ++slot)
        visual->setVisualFlags(slot, geObjectVisual::SLOT_VISIBLE, 1);
}

void labelVisuals(gameClientLocal_Zarvo* client)
{
    geGamePiece::s_debug = debugShowPieces ? 1 : 0;
    geGameBullet::s_debug = debugShowInfo ? 1 : 0;
    if (debugShowPieces)
        for (int i = 0; i < client->visualCount(gameClientLocal_Zarvo::VIS_PIECE); ++i)
            if (geGamePiece* piece = dynamic_cast<geGamePiece*>(client->visual(gameClientLocal_Zarvo::VIS_PIECE, i)))
                labelPiece(piece);
    if (debugShowInfo)
        for (int i = 0; i < client->visualCount(gameClientLocal_Zarvo::VIS_BULLET); ++i) {
            geGameBullet* bullet = dynamic_cast<geGameBullet*>(client->visual(gameClientLocal_Zarvo::VIS_BULLET, i));
            if (bullet && bullet->boundRecord()) {
                bullet->setTextf(1, nullptr, 12, 14, 0, 1, "%d", i);
                bullet->setVisualFlags(1, geObjectVisual::SLOT_VISIBLE, bullet->isShown());
            }
        }
}

}  // namespace

void gameDebugOverlay::toggle()
{
    const bool on = !(debugShowInfo || debugShowPaths || debugShowPieces || debugShowPhysics);
    debugShowInfo = debugShowPaths = debugShowPieces = debugShowPhysics = on;
}

void gameDebugOverlay::follow(gameClientLocal_Zarvo* client)
{
    Overlay& o = g_overlay;
    if (!o.envRead) {
        o.envRead = true;
        const char* env = getenv("ZARVO2_DEBUG_VISUALS");
        if (env && *env == '1')
            toggle();
    }
    const bool any = debugShowInfo || debugShowPaths || debugShowPieces || debugShowPhysics;
    Object* root = client ? client->root(gameClientLocal_Zarvo::ROOT_BALLS) : nullptr;
    if (!root)
        return;
    // A play field made anew (a new game) gets overlays of its own.
    if (any && (!o.made || o.root != root))
        makeOverlay(root);
    labelVisuals(client);
    if (!o.made || o.root != root)
        return;
    Engine* engine = Engine::s_instance();
    gameServer_Zarvo* server = engine ? dynamic_cast<gameServer_Zarvo*>(engine->server()) : nullptr;
    for (int i = 0; i < PATHS; ++i)
        if (o.paths[i])
            o.paths[i]->bind(server ? server->_pathOf(i) : nullptr, server ? &server->levelScript() : nullptr);
    for (int i = 0; i < FIXED_COLLIDERS + GAME_PIECE_COUNT; ++i) {
        if (!o.colliders[i])
            continue;
        const phyCollider* body = nullptr;
        if (server)
            body = i == 0 ? server->level().wallCollider()
                          : i == 1 ? static_cast<const phyCollider*>(&server->shooterCollider())
                                   : &server->ballCollider(i - FIXED_COLLIDERS);
        o.colliders[i]->bind(body && server->level().isColliderLinked(body) ? body : nullptr);
    }
    for (int i = 0; i < MOVERS; ++i) {
        if (!o.movers[i])
            continue;
        phyMover* mover = nullptr;
        if (server)
            mover = i < GAME_BULLET_COUNT ? static_cast<phyMover*>(&server->bulletMover(i))
                                          : &server->fallingMover(i - GAME_BULLET_COUNT);
        o.movers[i]->bind(mover);
    }
}
