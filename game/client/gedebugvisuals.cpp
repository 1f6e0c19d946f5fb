/*
 * Shows debug overlays on the play field: paths with their marks and level values, collision
 * bodies, movers, and labels beside pieces and bullets. Four global flags choose what is seen.
 * Each call of gameDebugOverlay::follow makes the overlay objects if they are needed, labels the
 * client's visuals and binds each object to the field view and its index; the objects' preUpdate
 * then copies the field's current shapes into their slots. A line or circle list has a fixed
 * length, so a changed count means creating the slot again and attaching the scene nodes anew.
 */
#include "game/client/gedebugvisuals.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/gfx/gfxdrawrecords.h"
#include "engine/platform/log.h"
#include "engine/runtime/engine.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/client/geclassfile.h"
#include "game/client/gegamebullet.h"
#include "game/client/gegamenames.h"
#include "game/client/gegamepiece.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamefieldview.h"
#include "game/shared/gameservices.h"

// Shows the level values on paths that have an entry, and the index beside each bullet.
bool debugShowInfo = false;
// Shows the path lines and the trigger marks.
bool debugShowPaths = false;
bool debugShowPieces = false;
// Shows both the collision bodies and the movers.
bool debugShowPhysics = false;

// make creates the overlay objects by these registered names, so a type without its registration
// could not be made.
objType geGamePath::s_type("geGamePath", &geObjectVisual::s_type, objCreate<geGamePath>);
objType gePhyCollider::s_type("gePhyCollider", &geObjectVisual::s_type, objCreate<gePhyCollider>);
objType gePhyMover::s_type("gePhyMover", &geObjectVisual::s_type, objCreate<gePhyMover>);

int32_t geGamePath::s_font = -1;
// Count of living paths, which share the font and the colour table: the first one loads them, the
// last one releases the font.
int geGamePath::s_users = 0;
float geGamePath::s_fontColours[COLOURS][4];

namespace {

const char kLayer[] = "Debug";
// The debug font has one animation; null takes it.
const char* const kFontAnim = nullptr;
// Stands for "switched off" in the info columns, and for a ball type when the file has no
// FontColors group.
const float kGrey[4] = {0.4f, 0.4f, 0.4f, 0.7f};
const char* const kInfoNames[10] = {"ViseGroupCount", "ViseMaxSpeed", "ViseMidMaxSpeed", "ViseMidMinSpeed",
    "ViseMinSpeed", "ViseSpeedBzLerp1", "ViseSpeedBzLerp2", "ViseSpeedBzLerp3", "WinCondition", "SpawnStreak"};
const char* const kMarkNames[4] = {"ViseTrigger", "MidStartTrigger", "MidEndTrigger", "WarnTrigger"};
// The info slots are one run: ten level values, nine ball types, then the gems. writeInfo walks it
// with a single counter, so a new row there needs these offsets and kInfoNames moved along.
enum { INFO_COLOURS = geGamePath::INFO_FIRST + 10, INFO_GEMS = INFO_COLOURS + 9 };

}  // namespace

// ---- paths ----

bool geGamePath::s_init()
{
    // Gives back a font held from an earlier call, so calling this again does not leave a second
    // reference behind.
    s_shutdown();
    geClassFile file("geGamePath", "data/scripts/game/gegamepath.gvf");
    // A missing DebugFont key is no failure: acquire returns 1 and s_font stays -1.
    if (!file.isLoaded() || !file.acquire("DebugFont", geClassFile::FONT, &s_font))
        return false;
    // Set before the group is looked for, so a file without FontColors still gives every type a
    // colour.
    for (float* colour : s_fontColours)
        memcpy(colour, kGrey, sizeof(kGrey));
    if (file.enter("FontColors")) {
        // Once the group is there it has to be complete: a single type whose four floats do not
        // read fails the whole init.
        for (int t = 0; t < COLOURS; ++t)
            if (file.cursor()->valueFloatArray(kGamePieceTypeNames[t], 4, s_fontColours[t], nullptr) !=
                GVFileIter::READ) {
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

// The overlays are made in a game and live on in the play field; the last
// path to go lets the font go, before the program's end counts what is held.
geGamePath::geGamePath()
{
    // The count goes up whether or not a load is needed; the font test skips the load when s_init
    // has already got one.
    if (s_users++ == 0 && s_font < 0)
        s_init();
    // The font belongs to the class and goes back through the s_users count, not with a single
    // path.
    m_ownsAssets = false;
    // m_info is indexed by slot number, not from the first info row; writeInfo recolours the rows
    // through it.
    for (float* colour : m_info)
        memcpy(colour, m_white, sizeof(m_white));
    allocVisuals(SLOT_COUNT);
    float* world = worldMatrix();
    // Both line lists start with no segments; fitLines creates them again once the path's real
    // counts are known.
    createLineVisual(PATH_NORMAL, "PathNormal", kLayer, nullptr, world, m_blue, 0);
    createLineVisual(PATH_HIDDEN, "PathHidden", kLayer, nullptr, world, m_red, 0);
    const float* markColours[4] = {m_blue, m_white, m_white, m_red};
    for (int i = 0; i < 4; ++i)
        createTextVisual(MARK_VISE + i, kMarkNames[i], kLayer, nullptr, world, markColours[i], nullptr);
    for (int i = INFO_FIRST; i < SLOT_COUNT; ++i)
        createTextVisual(
            i, i < INFO_COLOURS ? kInfoNames[i - INFO_FIRST] : "Info", kLayer, nullptr, world, m_info[i], nullptr);
    // Every text starts hidden and is shown by preUpdate when its flag and the path allow it.
    for (int i = MARK_VISE; i < SLOT_COUNT; ++i) {
        if (gfxFontRef* font = fontRef(i))
            *font = gfxFontRef {s_font, 0};
        setVisualFlags(i, SLOT_VISIBLE, 0);
    }
    setVisualFlags(PATH_NORMAL, SLOT_VISIBLE, 0);
    setVisualFlags(PATH_HIDDEN, SLOT_VISIBLE, 0);
}

geGamePath::~geGamePath()
{
    if (--s_users == 0)
        s_shutdown();
}

// Makes the slot's list hold exactly count segments and returns 1 if it was created again: a list
// of 5 is kept for 5 and replaced for 7. The caller must then fetch the descriptor anew and attach
// the scene nodes. A count of 0 leaves the old list as it is, so the caller has to hide the slot.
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
    const gameLevelScript& s = m_field->levelScript();
    const char* font = kFontAnim;
    float y = 20.0f;
    int slot = INFO_FIRST;
    // The first row uses y as it stands and each later one adds 20 first, so the ten values sit at
    // 20 to 200 and the ball types follow from 220.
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
    // The name is printed in its ball's colour when the level's spawnColor entry is set, and in
    // grey when it is not.
    for (int t = PT_1; t <= PT_9; ++t, ++slot) {
        memcpy(m_info[slot], s.spawnColor[t] ? s_fontColours[t] : kGrey, sizeof(kGrey));
        setText(slot, font, 550, y += 20, 20, 2, kGamePieceTypeNames[t], 0);
    }
    // The gems take the ball colours in turn.
    y = 20.0f;
    for (int g = 0; g < 15; ++g, ++slot) {
        char name[32];
        snprintf(name, sizeof(name), "PU_REWARD_GEM_%d", g + 1);
        // With nine colours for fifteen gems the colours start over: PU_REWARD_GEM_1 and
        // PU_REWARD_GEM_10 both take colour 0.
        memcpy(m_info[slot], s.powerupSwitch[PU_REWARD_GEM_1 + g] ? s_fontColours[g % 9] : kGrey, sizeof(kGrey));
        setText(slot, font, 350, y, 20, 2, name, 0);
        y += 20.0f;
    }
}

int geGamePath::preUpdate(float dt)
{
    // A path the current map does not use, or one whose entry went, keeps
    // nothing from the map it was last drawn on.
    const bool active = m_field && m_field->pathActive(m_path);
    // Marks and info need an entry; the path's lines do not, so an active path without one can
    // still show its segments.
    const bool entry = active && m_field->pathHasEntry(m_path);
    // Hiding comes before the early return below, so switching a flag off also clears what the
    // last frame showed.
    if (!debugShowPaths || !active)
        for (int i = PATH_NORMAL; i <= MARK_WARN; ++i)
            setVisualFlags(i, SLOT_VISIBLE, 0);
    else if (!entry)
        for (int i = MARK_VISE; i <= MARK_WARN; ++i)
            setVisualFlags(i, SLOT_VISIBLE, 0);
    if (!debugShowInfo || !entry)
        for (int i = INFO_FIRST; i < SLOT_COUNT; ++i)
            setVisualFlags(i, SLOT_VISIBLE, 0);
    if (!active || (!debugShowPaths && !debugShowInfo))
        return geObject::preUpdate(dt);

    if (debugShowPaths) {
        if (entry) {
            // The texts stand in the order of gameFieldView::Mark, and the slots from MARK_VISE on
            // follow the same order; a change to one needs the others changed too.
            const char* const marks[gameFieldView::MARK_COUNT] = {"VT", "MS", "ME", "W"};
            for (int i = 0; i < gameFieldView::MARK_COUNT; ++i) {
                const gameFieldView::Point p = m_field->pathMark(m_path, static_cast<gameFieldView::Mark>(i));
                setText(MARK_VISE + i, kFontAnim, p.x, p.y - 5.0f, 20, 1, marks[i], 0);
                setVisualFlags(MARK_VISE + i, SLOT_VISIBLE, 1);
            }
        }
    }
    if (debugShowInfo && entry) {
        writeInfo();
        for (int i = INFO_FIRST; i < SLOT_COUNT; ++i)
            setVisualFlags(i, SLOT_VISIBLE, 1);
    }

    // Segments, split by the hidden flag of their first node; joins draw nothing.
    const int nodes = m_field->pathNodeCount(m_path);
    // The segments are walked twice: first to count each kind, then, with the lists sized, to fill
    // them. Both walks must skip the same segments, or the counts and the lines written would not
    // agree. With n nodes the index runs to n - 2, since a segment joins node i to the next.
    gameFieldView::Point a, b;
    bool hidden = false;
    int counts[2] = {0, 0};
    for (int i = 0; i + 1 < nodes; ++i)
        if (m_field->pathSegment(m_path, i, a, b, hidden))
            ++counts[hidden ? 1 : 0];
    // The results are joined with |=, so the hidden list is fitted even when the normal one was
    // already rebuilt.
    int rebuilt = fitLines(PATH_NORMAL, "PathNormal", m_blue, counts[0]);
    rebuilt |= fitLines(PATH_HIDDEN, "PathHidden", m_red, counts[1]);
    // A kind the path has no segment of shows nothing, not the lines it had.
    setVisualFlags(PATH_NORMAL, SLOT_VISIBLE, debugShowPaths && counts[0] > 0);
    setVisualFlags(PATH_HIDDEN, SLOT_VISIBLE, debugShowPaths && counts[1] > 0);
    // Next free line in each list, normal first and hidden second. Skipped joins take no place, so
    // the lists stay without gaps.
    int at[2] = {0, 0};
    for (int i = 0; i + 1 < nodes; ++i) {
        if (!m_field->pathSegment(m_path, i, a, b, hidden))
            continue;
        const int which = hidden ? 1 : 0;
        // The slot is looked up after fitLines, because a rebuilt list has a new descriptor.
        const VisualSlot* s = slot(which == 0 ? PATH_NORMAL : PATH_HIDDEN);
        gfxLineListNodeDesc* lines = s ? static_cast<gfxLineListNodeDesc*>(s->desc) : nullptr;
        if (!lines || at[which] >= lines->count)
            continue;
        // The descriptor offers its lines as const; writing into them in place lets a path that
        // moved but kept its counts go without a rebuild.
        gfxLineSegment& line = const_cast<gfxLineSegment*>(lines->lines)[at[which]++];
        line.from[0] = a.x, line.from[1] = a.y, line.from[2] = 0.0f;
        line.to[0] = b.x, line.to[1] = b.y, line.to[2] = 0.0f;
        // The ends are plain white; blue or red was given to the slot when it was created.
        for (int c = 0; c < 4; ++c)
            line.fromColour[c] = line.toColour[c] = 1.0f;
    }
    // Done once, after the new lists are filled, however many of the two were rebuilt.
    if (rebuilt)
        attachSceneNodes(-1);
    return geObject::preUpdate(dt);
}

// ---- collision bodies ----

gePhyCollider::gePhyCollider()
{
    // Slot 0 holds the planes' lines and slot 1 the circles; both start empty and get their size
    // in preUpdate.
    allocVisuals(2);
    createLineVisual(0, "Lines", kLayer, nullptr, worldMatrix(), m_white, 0);
    createCircleVisual(1, "Circles", kLayer, nullptr, worldMatrix(), m_green, 0);
}

int gePhyCollider::preUpdate(float dt)
{
    // Without the flag, a bound field or a shown body both slots are hidden, and the base class's
    // preUpdate is not run.
    if (!debugShowPhysics || !m_field || !m_field->bodyShown(m_body)) {
        setVisualFlags(0, SLOT_VISIBLE, 0);
        setVisualFlags(1, SLOT_VISIBLE, 0);
        return 1;
    }
    int rebuilt = 0;
    const int sphereCount = m_field->bodyCircleCount(m_body);
    const gfxCircleListNodeDesc* circles = static_cast<const gfxCircleListNodeDesc*>(slot(1)->desc);
    // Creating the slot again replaces its descriptor, so the pointer is read anew before the
    // circles are written.
    if (!circles || circles->count != sphereCount) {
        createCircleVisual(1, "Circles", kLayer, nullptr, worldMatrix(), m_green, sphereCount);
        circles = static_cast<const gfxCircleListNodeDesc*>(slot(1)->desc);
        rebuilt = 1;
    }
    for (int i = 0; circles && i < circles->count; ++i) {
        gameFieldView::Point centre {0.0f, 0.0f};
        float radius = 0.0f;
        m_field->bodyCircle(m_body, i, centre, radius);
        const_cast<gfxCircle*>(circles->circles)[i] = gfxCircle {centre.x, centre.y, 0.0f, radius};
    }
    setVisualFlags(1, SLOT_VISIBLE, 1);
    const int planeCount = m_field->bodyPlaneCount(m_body);
    const gfxLineListNodeDesc* lines = static_cast<const gfxLineListNodeDesc*>(slot(0)->desc);
    // Each plane takes two lines, the edge at 2 * i and its normal at 2 * i + 1, so three planes
    // need six.
    if (!lines || lines->count != 2 * planeCount) {
        createLineVisual(0, "Lines", kLayer, nullptr, worldMatrix(), m_white, 2 * planeCount);
        lines = static_cast<const gfxLineListNodeDesc*>(slot(0)->desc);
        rebuilt = 1;
    }
    for (int i = 0; lines && i < planeCount; ++i) {
        gameFieldView::Point a {0.0f, 0.0f}, b {0.0f, 0.0f}, normal {0.0f, 0.0f};
        m_field->bodyPlane(m_body, i, a, b, normal);
        // The normal is drawn from the middle of the edge, a tenth of the edge long if it is a
        // unit vector: for an edge from (0, 0) to (100, 0) and the normal (0, 1) it runs from (50,
        // 0) to (50, 10).
        const float mx = (a.x + b.x) * 0.5f, my = (a.y + b.y) * 0.5f;
        const float length = std::hypot(b.x - a.x, b.y - a.y) * 0.1f;
        const float ends[2][4] = {{a.x, a.y, b.x, b.y}, {mx, my, mx + normal.x * length, my + normal.y * length}};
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
    // A mover has exactly one circle, so the list keeps its size and preUpdate need not create it
    // or attach nodes again.
    createCircleVisual(0, "Circles", kLayer, nullptr, worldMatrix(), m_red, 1);
}

int gePhyMover::preUpdate(float dt)
{
    gameFieldView::Point centre {0.0f, 0.0f};
    float radius = 0.0f;
    // moverCircle comes last because it needs the field; its result decides whether the circle
    // shows, and it fills centre and radius.
    if (!debugShowPhysics || !m_field || !m_field->moverCircle(m_mover, centre, radius)) {
        setVisualFlags(0, SLOT_VISIBLE, 0);
        return 1;
    }
    const gfxCircleListNodeDesc* circles = static_cast<const gfxCircleListNodeDesc*>(slot(0)->desc);
    if (circles && circles->count > 0)
        const_cast<gfxCircle*>(circles->circles)[0] = gfxCircle {centre.x, centre.y, 0.0f, radius};
    setVisualFlags(0, SLOT_VISIBLE, 1);
    return geObject::preUpdate(dt);
}

// ---- the overlay of the play field ----

namespace {

enum { PATHS = gameFieldView::PATH_COUNT, BODIES = gameFieldView::BODY_COUNT, MOVERS = gameFieldView::MOVER_COUNT };

// The overlay objects of one play field, with the root they were made under. An entry is null when
// its object could not be made. made says that making was tried, not that every entry is there.
struct Overlay {
    Object* root = nullptr;
    geGamePath* paths[PATHS] = {};
    gePhyCollider* colliders[BODIES] = {};
    gePhyMover* movers[MOVERS] = {};
    bool made = false;
    bool envRead = false;
};

Overlay g_overlay;

// Creates an object by its registered type name under root and attaches its scene nodes. Returns
// null when nothing was created or the object is not a T.
template <class T> T* make(const char* format, int index, Object* root)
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
    // Replaces the whole record, so envRead has to be set again here; otherwise follow would read
    // the environment once more and could toggle the flags.
    o = Overlay {root, {}, {}, {}, true, true};
    for (int i = 0; i < PATHS; ++i)
        o.paths[i] = make<geGamePath>("DebugPath_%d", i, root);
    for (int i = 0; i < BODIES; ++i)
        o.colliders[i] = make<gePhyCollider>("DebugCollider_%d", i, root);
    for (int i = 0; i < MOVERS; ++i)
        o.movers[i] = make<gePhyMover>("DebugMover_%d", i, root);
    logInfo("gameDebugOverlay: the play field's overlays made.\f");
}

// What the piece's record says, beside the ball.
void labelPiece(geGamePiece* visual)
{
    // Without a live record the labels are left as they are.
    const gamePiece* p = static_cast<const gamePiece*>(visual->boundRecord());
    if (!p || !(p->flags & PF1_LIVE))
        return;
    const uint8_t debug = p->flags3;
    const char* vise = "";
    // The first match wins, so the order matters. Outside PS_VISE, 0x07 gives "L-" because both
    // low bits are tested first, 0x0C gives "RL", and 0x02 alone gives "?" unless the type is
    // PT_VISE.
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
    // Two digits, the 0x20 bit first: flags with only 0x10 set read "01".
    const char gap[3] = {(p->flags & 0x20) ? '1' : '0', (p->flags & 0x10) ? '1' : '0', 0};
    static const char* const kStates[] = {"I", "INS", "COL", "CR", "R", "M", "V", "D", "W", "F"};
    // The 0x02 bit of flags2 outranks the state. States 0 to 9 index the table and 11 reads "DP";
    // any other value, such as 10, shows the two gap digits in place of a name.
    const char* state = (p->flags2 & 0x02) ? "DEXP"
        : (p->state >= 0 && p->state < 10) ? kStates[p->state]
        : p->state == 11                   ? "DP"
                                           : gap;
    // Two separate 0x04 bits are combined: the one in flags gives "CHECK", the one in flags2
    // "VDEST", both together "VDXCH".
    const char* check =
        (p->flags & 0x04) ? ((p->flags2 & 0x04) ? "VDXCH" : "CHECK") : ((p->flags2 & 0x04) ? "VDEST" : "");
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
    // Written on each call, also with the flags off, so that both classes leave their debug mode
    // again.
    geGamePiece::s_debug = debugShowPieces ? 1 : 0;
    geGameBullet::s_debug = debugShowInfo ? 1 : 0;
    if (debugShowPieces)
        for (int i = 0; i < client->visualCount(gameClientLocal_Zarvo::VIS_PIECE); ++i)
            if (geGamePiece* piece = dynamic_cast<geGamePiece*>(client->visual(gameClientLocal_Zarvo::VIS_PIECE, i)))
                labelPiece(piece);
    if (debugShowInfo)
        for (int i = 0; i < client->visualCount(gameClientLocal_Zarvo::VIS_BULLET); ++i) {
            geGameBullet* bullet = dynamic_cast<geGameBullet*>(client->visual(gameClientLocal_Zarvo::VIS_BULLET, i));
            // Only a bullet with a record is labelled, with its index among the client's visuals.
            // The label follows isShown, so it does not stay behind for a hidden bullet.
            if (bullet && bullet->boundRecord()) {
                bullet->setTextf(1, nullptr, 12, 14, 0, 1, "%d", i);
                bullet->setVisualFlags(1, geObjectVisual::SLOT_VISIBLE, bullet->isShown());
            }
        }
}

}  // namespace

void gameDebugOverlay::toggle()
{
    // If even one flag is on, all four go off; they come on only from all off. With just
    // debugShowPaths set, the first call clears it and the second turns everything on.
    const bool on = !(debugShowInfo || debugShowPaths || debugShowPieces || debugShowPhysics);
    debugShowInfo = debugShowPaths = debugShowPieces = debugShowPhysics = on;
    logInfo("gameDebugOverlay: %s.\f", on ? "on" : "off");
}

void gameDebugOverlay::follow(gameClientLocal_Zarvo* client)
{
    Overlay& o = g_overlay;
    // Read on the first call only, even if there is no play field yet, so a later toggle is not
    // undone. A value beginning with "1" switches the overlays on from the start.
    if (!o.envRead) {
        o.envRead = true;
        const char* env = getenv("ZARVO2_DEBUG_VISUALS");
        if (env && *env == '1')
            toggle();
    }
    const bool any = debugShowInfo || debugShowPaths || debugShowPieces || debugShowPhysics;
    Object* root = client ? client->root(gameClientLocal_Zarvo::ROOT_BALLS) : nullptr;
    // Without a root there is nothing to hang overlays on; the record is kept for when a play
    // field is back.
    if (!root)
        return;
    // A play field made anew (a new game) gets overlays of its own.
    if (any && (!o.made || o.root != root))
        makeOverlay(root);
    // Comes before the test below because the labels sit on the client's own visuals and need no
    // overlay objects.
    labelVisuals(client);
    // Pointers made under another root are not touched. With the same root binding goes on after
    // the flags went off, and the objects hide themselves in preUpdate.
    if (!o.made || o.root != root)
        return;
    Engine* engine = Engine::s_instance();
    // Null without an engine; it is bound all the same, and each preUpdate tests for it and hides
    // its slots.
    const gameFieldView* field = engine ? gameServices::s_fieldView(engine->server()) : nullptr;
    // Bound anew on each call, so the objects take up a changed field view; entries that could not
    // be made are skipped.
    for (int i = 0; i < PATHS; ++i)
        if (o.paths[i])
            o.paths[i]->bind(field, i);
    for (int i = 0; i < BODIES; ++i)
        if (o.colliders[i])
            o.colliders[i]->bind(field, i);
    for (int i = 0; i < MOVERS; ++i)
        if (o.movers[i])
            o.movers[i]->bind(field, i);
}
