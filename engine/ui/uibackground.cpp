/*
 * Lays out, animates and hit-tests a nine-piece panel. Setters and preUpdate work through m_bits:
 * a new sprite or animation name asks for the pieces to be found again, that asks for them to be
 * measured, and a changed size asks for a layout. One frame number serves all nine cells, so they
 * change together. A uiFrame reaches the same layout from outside through the hook table, which
 * also hands it the insets. The node description points into this object, so the object has to
 * outlive its node.
 */
#include "engine/ui/uibackground.h"

#include <cfloat>
#include <cstring>

#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uiinputitem.h"
#include "engine/ui/uiinputsprite.h"
#include "engine/ui/uiprogressbar.h"

namespace {

const uint32_t kBlend = UI_BLEND_BLEND;
const char* const kCellNames[uiBackground::CELLS] = {
    "TopLeft", "Top", "TopRight", "Left", "Center", "Right", "BotLeft", "Bot", "BotRight"};
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A zero divisor gives scale 1, so a piece that measures zero wide or high never causes a division
// by zero.
float ratio(float a, float b)
{
    return b != 0.0f ? a / b : 1.0f;
}

void resetHook(uiWidget* background)
{
    // The cast is unchecked: the hooks may only be given a widget of the type named first in
    // kHooks.
    static_cast<uiBackground*>(background)->resetBounds();
}

void layoutHook(uiWidget* background, float* horizontalInset, float* verticalInset)
{
    uiBackground* b = static_cast<uiBackground*>(background);
    // The layout runs whether or not BG_LAYOUT is set, so the insets read next match the current
    // parent size. With no measured centre it returns early and the insets keep their last values.
    b->layoutCells();
    *horizontalInset = b->horizontalInset();
    *verticalInset = b->verticalInset();
}

const uiFrame::BackgroundHooks kHooks = {&uiBackground::s_type, resetHook, layoutHook};

}  // namespace

void uiBackgroundDeclare(objType* t)
{
    t->addFile("Sprite", OBJ_FILE, OBJ_OFFSET(uiBackground, m_spriteFile),
        "Sprite Files (*.spr)\0*.spr\0All Files (*.*)\0*.*\0", objSetter<&uiBackground::setSpriteName>);
    // The declared default matches the name the constructor stores, as kBlend below matches its
    // blend mode.
    t->addString("Anim", OBJ_OFFSET(uiBackground, m_animName), uiSprite::NAME_SIZE, "Default",
        objSetter<&uiBackground::setAnim>);
    t->addCustom("BlendMode", OBJ_OFFSET(uiBackground, m_blendMode), &uiWidget::s_blendModeType, &kBlend);
}

objType uiBackground::s_type("uiBackground", &uiVisualWidget::s_type, objCreate<uiBackground>, uiBackgroundDeclare);

void uiBackground::s_installHooks()
{
    // The table is static, so the pointer stays good for the whole run.
    uiFrame::s_setBackgroundHooks(&kHooks);
    objType::s_keepLinked({&uiSprite::s_type, &uiInputSprite::s_type, &uiInputItem::s_type, &uiInputBinding::s_type,
        &uiBackground::s_type, &uiProgressBar::s_type});
}

uiBackground::uiBackground()
    : m_frameCount(1),
      m_clock(0.0f),
      m_fps(30.0f),
      m_reverse(false),
      m_loop(true),
      m_blendMode(UI_BLEND_BLEND),
      m_spriteFile(-1),
      m_insetH(0.0f),
      m_insetV(0.0f),
      m_bits(BG_RESOLVE | BG_FRAME_CHANGED | BG_LAYOUT)
{
    // A width of -1 marks a piece as absent, which is what exists() tests; nothing can be laid out
    // until measureCells has filled in the centre.
    for (float* size : m_cellSizes)
        size[0] = size[1] = -1.0f;
    memset(m_animName, 0, sizeof(m_animName));
    strcpy(m_animName, "Default");
    m_cells = static_cast<gfxFrameListEntry*>(memAlloc(MEM_GFX3D_SUBSYSTEM, CELLS * sizeof(gfxFrameListEntry)));
    memset(m_cells, 0, CELLS * sizeof(gfxFrameListEntry));
    for (int i = 0; i < CELLS; ++i) {
        m_cells[i].scaleX = m_cells[i].scaleY = 1.0f;
        m_cells[i].subAnim = -1;
        m_cells[i].cachedSubAnim = -1;
    }
    memset(&m_desc, 0, sizeof(m_desc));
    m_desc.type = GFX_NODE_FRAME_LIST;
    // The description holds addresses of members here and of the blend mode below, so later
    // changes to them need no copying.
    m_desc.transform = m_worldMatrix;
    m_desc.vertexShader.resource = -1;
    m_desc.pixelShader.resource = -1;
    m_desc.sprite = -1;
    m_desc.anim = -1;
    m_desc.frame = 0;
    m_desc.blendMode = &m_blendMode;
    m_desc.colour = m_currentColour;
    m_desc.entryCount = CELLS;
    m_desc.entries = m_cells;
    m_desc.cachedSprite = m_desc.cachedAnim = m_desc.cachedFrame = -1;
}

uiBackground::~uiBackground()
{
    // The node reads the cells: it goes first.
    detachSceneNodes();
    if (m_desc.sprite != -1)
        objScene::s_releaseSprite(m_desc.sprite);
    // Cleared after the release, so the reference cannot be given back twice.
    m_desc.sprite = -1;
    memFree(MEM_GFX3D_SUBSYSTEM, m_cells);
    m_cells = nullptr;
    m_desc.entries = nullptr;
}

int uiBackground::setSpriteName(int32_t fileId)
{
    if (uiSpriteArt::switchSprite(&m_desc.sprite, &m_spriteFile, fileId, "uiBackground::setSpriteName"))
        m_bits |= BG_RESOLVE | BG_LAYOUT;
    return 1;
}

// No layout is requested here: if the new animation's pieces differ in size, measureCells asks for
// one.
void uiBackground::setAnim(const char* name)
{
    if (uiSpriteArt::storeName(m_animName, name))
        m_bits |= BG_RESOLVE;
}

// Finds the sub-animation for each cell by name. The request is cleared even when the animation is
// not found, so a wrong name is looked up once and not at every update; the cells then keep what
// they had.
void uiBackground::resolveCells()
{
    int32_t anim = m_desc.anim;
    if (!uiSpriteArt::findAnim(m_desc.sprite, m_animName, &anim)) {
        m_bits &= ~BG_RESOLVE;
        return;
    }
    m_desc.anim = anim;
    m_bits &= ~BG_RESOLVE;
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    int32_t counts[CELLS];
    for (int i = 0; i < CELLS; ++i) {
        // One frame is assumed until the lookup reports a count.
        counts[i] = 1;
        m_cells[i].subAnim = gfx ? gfx->findSpriteSubAnim(m_desc.sprite, anim, kCellNames[i], &counts[i]) : -1;
    }
    // An animation without a centre piece shows its first sub-animation there.
    const gfxSprite* sprite = gfx && gfx->spriteFactory() ? gfx->spriteFactory()->get(m_desc.sprite) : nullptr;
    if (m_cells[CENTER].subAnim == -1 && sprite && anim >= 0 && anim < sprite->animCount &&
        sprite->anims[anim].subAnimCount > 0) {
        m_cells[CENTER].subAnim = 0;
        counts[CENTER] = sprite->anims[anim].subAnims[0].frameCount;
    }
    // The centre's count sets the length of the shared clock. Without a centre the previous count
    // stays.
    if (m_cells[CENTER].subAnim != -1)
        m_frameCount = counts[CENTER];
    // The frame number may be the same, but the pieces behind it are new and must be measured
    // again.
    m_bits |= BG_FRAME_CHANGED;
}

// Reads the size of each piece at the current frame. Sizes go back to -1 first, so a piece the new
// animation lacks stops existing.
void uiBackground::measureCells()
{
    for (int i = 0; i < CELLS; ++i) {
        const float old[2] = {m_cellSizes[i][0], m_cellSizes[i][1]};
        m_cellSizes[i][0] = m_cellSizes[i][1] = -1.0f;
        if (m_desc.anim != -1 && m_cells[i].subAnim != -1)
            uiSpriteArt::frameSize(m_desc.sprite, m_desc.anim, m_cells[i].subAnim, m_desc.frame, m_cellSizes[i]);
        // Frames of equal size raise no layout request, so a plain animation costs a measurement
        // per frame and nothing more.
        if (old[0] != m_cellSizes[i][0] || old[1] != m_cellSizes[i][1])
            m_bits |= BG_LAYOUT;
    }
    m_bits &= ~BG_FRAME_CHANGED;
}

int uiBackground::preUpdate(float frameTime)
{
    // The order matters: resolving can change the frame count, the frame must fit that count
    // before it is measured, and measuring can request the layout done last. All of it happens
    // within one update.
    if (m_desc.sprite != -1) {
        if (m_bits & BG_RESOLVE)
            resolveCells();
        if (uiSpriteArt::stepClock(&m_clock, m_fps, frameTime, m_reverse, &m_desc.frame))
            m_bits |= BG_FRAME_CHANGED;
        uiSpriteArt::fitFrame(&m_desc.frame, m_frameCount, m_loop);
        if (m_bits & BG_FRAME_CHANGED)
            measureCells();
        if (m_bits & BG_LAYOUT)
            layoutCells();
    }
    return uiWidget::preUpdate(frameTime);
}

void uiBackground::resetBounds()
{
    setEmpty(m_bounds);
    m_insetH = m_insetV = 0.0f;
}

// Works out the centre's size, then the border's, then places the cells around a centre at 0,0.
// Returning early leaves BG_LAYOUT set, so preUpdate tries again until a centre has been measured.
void uiBackground::layoutCells()
{
    if (!exists(CENTER))
        return;
    const float* centre = m_cellSizes[CENTER];
    uiWidget* parent = widgetParent();
    // -1 means no size was given. The background's own size wins over its parent's, and W and H
    // are read further down only when the matching flag is true.
    const bool wFixed = m_width != -1.0f || (parent && parent->width() != -1.0f);
    const bool hFixed = m_height != -1.0f || (parent && parent->height() != -1.0f);
    const float W = m_width != -1.0f ? m_width : parent ? parent->width() : -1.0f;
    const float H = m_height != -1.0f ? m_height : parent ? parent->height() : -1.0f;
    const float* pb = parent ? parent->bounds() : nullptr;
    const float padding =
        parent && parent->getType()->isA(&uiFrame::s_type) ? static_cast<uiFrame*>(parent)->padding() : 0.0f;
    // Without a fixed size the centre wraps the parent's bounds: bounds from 10 to 110 with
    // padding 8 give 108. Inverted bounds count as empty, and the centre piece's own size is used.
    float cw = wFixed ? W : (pb && pb[2] >= pb[0] ? pb[2] - pb[0] + padding : centre[0]);
    float ch = hFixed ? H : (pb && pb[3] >= pb[1] ? pb[3] - pb[1] + padding : centre[1]);

    auto largest = [this](std::initializer_list<int> cells, int axis) {
        float m = 0.0f;
        for (int c : cells)
            if (exists(c) && m_cellSizes[c][axis] > m)
                m = m_cellSizes[c][axis];
        return m;
    };
    auto any = [this](std::initializer_list<int> cells) {
        for (int c : cells)
            if (exists(c))
                return true;
        return false;
    };
    // The widest piece decides a side: corners of 8 and an edge of 12 give 12. A side without
    // pieces gives 0, so subtracting it changes nothing.
    float left = largest({TOP_LEFT, LEFT, BOT_LEFT}, 0);
    const float right = largest({TOP_RIGHT, RIGHT, BOT_RIGHT}, 0);
    float top = largest({TOP_LEFT, TOP, TOP_RIGHT}, 1);
    const float bottom = largest({BOT_LEFT, BOT, BOT_RIGHT}, 1);
    // False when nothing lies above or below the middle row; columns says the same for left and
    // right of the middle column.
    const bool rows = any({TOP_LEFT, TOP, TOP_RIGHT, BOT_LEFT, BOT, BOT_RIGHT});
    const bool columns = any({TOP_LEFT, LEFT, BOT_LEFT, TOP_RIGHT, RIGHT, BOT_RIGHT});

    // A lone middle row (or column) scales its end pieces with the centre.
    if (wFixed && !rows) {
        if (hFixed)
            ch = H - top - bottom;
        float ends = 0.0f;
        if (exists(LEFT)) {
            // With W 200, H 40 and pieces 20 high, the scale is 40 / 20 = 2. Ends 8 wide become 16
            // each, and the centre gets 200 - 32 = 168.
            left = m_cellSizes[LEFT][0] * ratio(ch, centre[1]);
            ends += left;
        }
        if (exists(RIGHT))
            ends += m_cellSizes[RIGHT][0] * ratio(ch, centre[1]);
        cw = W - ends;
    } else if (hFixed && !columns) {
        if (wFixed)
            cw = W - left - right;
        float ends = 0.0f;
        if (exists(TOP)) {
            // The same for a lone column with the axes swapped: the end pieces grow with the width
            // and the centre takes the height that is left.
            top = m_cellSizes[TOP][1] * ratio(cw, centre[0]);
            ends += top;
        }
        if (exists(BOT))
            ends += m_cellSizes[BOT][1] * ratio(cw, centre[0]);
        ch = H - ends;
    } else {
        // A fixed size includes the border, so 200 with sides of 16 leaves 168. A size taken from
        // content is not reduced; the border is added outside it.
        if (wFixed)
            cw = W - left - right;
        if (hFixed)
            ch = H - top - bottom;
        if (exists(LEFT) && !rows)
            left = m_cellSizes[LEFT][0] * ratio(ch, centre[1]);
        if (exists(TOP) && !columns)
            top = m_cellSizes[TOP][1] * ratio(cw, centre[0]);
    }
    m_insetH = left;
    m_insetV = top;

    // Rebuilt from nothing as the union of the cells, so pieces that have gone leave no trace.
    setEmpty(m_bounds);
    for (int i = 0; i < CELLS; ++i) {
        if (!exists(i))
            continue;
        const float w = m_cellSizes[i][0], h = m_cellSizes[i][1];
        // Relies on the Cell enum running row by row: BOT is 7, so column 1 and row 2.
        const int column = i % 3, row = i / 3;
        gfxFrameListEntry& cell = m_cells[i];
        cell.scaleX = column == 1 ? ratio(cw, w) : 1.0f;
        cell.scaleY = row == 1 ? ratio(ch, h) : 1.0f;
        // In a lone column the top and bottom pieces keep their proportions by taking the width's
        // scale for their height; the next test does the same for a lone row.
        if (column == 1 && row != 1 && !columns)
            cell.scaleY = cell.scaleX;
        if (row == 1 && column != 1 && !rows)
            cell.scaleX = cell.scaleY;
        const float sw = cell.scaleX * w, sh = cell.scaleY * h;
        // Left pieces end at 0 and right pieces start at cw. The halved difference is 0 for a
        // stretched piece and centres one that measures zero.
        cell.x = i == CENTER ? 0.0f : column == 0 ? -sw : column == 2 ? cw : (cw - sw) * 0.5f;
        cell.y = i == CENTER ? 0.0f : row == 0 ? -sh : row == 2 ? ch : (ch - sh) * 0.5f;
        cell.z = 0.0f;
        m_bounds[0] = cell.x < m_bounds[0] ? cell.x : m_bounds[0];
        m_bounds[1] = cell.y < m_bounds[1] ? cell.y : m_bounds[1];
        m_bounds[2] = cell.x + sw > m_bounds[2] ? cell.x + sw : m_bounds[2];
        m_bounds[3] = cell.y + sh > m_bounds[3] ? cell.y + sh : m_bounds[3];
    }
    m_bits &= ~BG_LAYOUT;
}

void uiBackground::applySceneNodeFlags()
{
    // getVisualClipRect returns this stored pointer, so a different clip source takes effect when
    // the flags are next applied.
    m_desc.clipRect = getClipRect();
    uiVisualWidget::applySceneNodeFlags();
}

// The first cell in enum order whose rectangle holds the point decides the answer, even if its
// sprite frame reports a miss. Edges are inclusive, so a point at x 0 beside the centre belongs to
// the left piece.
int uiBackground::containsPoint(float x, float y)
{
    if (!uiWidget::containsPoint(x, y) || m_desc.frame == -1)
        return 0;
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    for (int i = 0; i < CELLS; ++i) {
        const gfxFrameListEntry& cell = m_cells[i];
        if (!exists(i) || cell.scaleX == 0.0f || cell.scaleY == 0.0f)
            continue;
        const float w = cell.scaleX * m_cellSizes[i][0], h = cell.scaleY * m_cellSizes[i][1];
        if (x < cell.x || x > cell.x + w || y < cell.y || y > cell.y + h)
            continue;
        // Undoes the cell's placement and stretch to get a point in the unscaled piece: x 100 in a
        // cell at 0 with scale 4 becomes 25. Cells with a zero scale were skipped above because of
        // this division.
        const float point[2] = {(x - cell.x) / cell.scaleX, (y - cell.y) / cell.scaleY};
        return gfx && gfx->hitTestSpriteFrame(m_desc.sprite, point, m_desc.anim, cell.subAnim, m_desc.frame) ? 1 : 0;
    }
    return 0;
}

// Any position set on the background has no effect. The inverse is written along with the matrix
// so the two agree, and the world matrix is marked for rebuilding.
void uiBackground::updateLocalMatrix()
{
    memcpy(m_localMatrix, kIdentity, sizeof(kIdentity));
    memcpy(m_inverseLocal, kIdentity, sizeof(kIdentity));
    m_state = static_cast<uint8_t>((m_state & ~STATE_LOCAL_DIRTY) | STATE_WORLD_DIRTY);
}
