/*
 * Draws a grid of line segments with optional text labels, and a graph that uses such a grid as a
 * moving time axis. A grid keeps one array holding the vertical lines first and the horizontal
 * ones after them, and its scene node descriptor points at that array. Changing the cell size,
 * precision, position or area marks the grid for rebuilding, and its next update with a nonzero
 * area replaces lines and labels together. The graph doesn't draw lines itself: once a sample
 * period has passed it sets the grid's cell size, position and scale, which the grid turns into
 * lines and label values.
 */
#include "engine/ui/uigrid.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/ui/uitextwidget.h"

namespace {

const float kWhite[4] = {1, 1, 1, 1};
const int32_t kNoDecimals[2] = {0, 0};
const bool kNoLabels[2] = {false, false};

// The transform and colour are stored as pointers, so the descriptor follows the widget's matrix
// and current colour without being filled again. Both must live as long as the descriptor, which
// holds here because they are members of the same widget.
void initLines(gfxLineListNodeDesc* desc, float* transform, const float* colour)
{
    *desc = gfxLineListNodeDesc();
    desc->type = GFX_NODE_LINES;
    desc->transform = transform;
    desc->vertexShader.resource = desc->pixelShader.resource = -1;
    desc->count = 0;
    desc->lines = nullptr;
    desc->tint = colour;
}

// Every second line fades below the fade start, towards nothing at a cell of 1.
float fadeOf(float cell, float fadeStart)
{
    // With a fade start of 5, a cell of 6 gives 1, a cell of 3 gives (3 - 1) / 5 = 0.4, and a cell
    // of 1 or less gives 0.
    if (cell > fadeStart)
        return 1.0f;
    const float f = (cell - 1.0f) / fadeStart;
    return f < 0 ? 0 : (f > 1 ? 1 : f);
}

void setSegment(gfxLineSegment* s, float x0, float y0, float x1, float y1, const float* colour)
{
    s->from[0] = x0, s->from[1] = y0, s->from[2] = 0;
    s->to[0] = x1, s->to[1] = y1, s->to[2] = 0;
    memcpy(s->fromColour, colour, sizeof(s->fromColour));
    memcpy(s->toColour, colour, sizeof(s->toColour));
}

// Only the colours are cleared. The segment keeps its place in the array, so line and label
// indices still match, and its coordinates stay readable for the crowding test in rebuild().
void hideSegment(gfxLineSegment* s)
{
    memset(s->fromColour, 0, sizeof(s->fromColour));
    memset(s->toColour, 0, sizeof(s->toColour));
}

}  // namespace

void uiGridDeclare(objType* t)
{
    t->addFloat("FadeStart", OBJ_OFFSET(uiGrid, m_fadeStart), 5.0f);
    t->addArray("Label", OBJ_BOOL, OBJ_OFFSET(uiGrid, m_label), 2, kNoLabels);
    // Precision goes through its setter so that a change also marks the lines for rebuilding.
    t->addArray(
        "Precision", OBJ_INT, OBJ_OFFSET(uiGrid, m_precision), 2, kNoDecimals, objSetter<&uiGrid::setPrecision>);
    t->addArray("GridColor", OBJ_FLOAT, OBJ_OFFSET(uiGrid, m_gridColour), 4, kWhite);
}

objType uiGrid::s_type("uiGrid", &uiVisualWidget::s_type, objCreate<uiGrid>, uiGridDeclare);

uiGrid::uiGrid()
    : m_fadeStart(5.0f),
      m_countX(0),
      m_countY(0),
      m_labelsX(nullptr),
      m_labelsY(nullptr),
      m_segments(nullptr),
      m_rebuild(true)
{
    m_cell[0] = m_cell[1] = 10.0f;
    m_label[0] = m_label[1] = false;
    m_precision[0] = m_precision[1] = 0;
    memcpy(m_gridColour, kWhite, sizeof(m_gridColour));
    m_lastPosition[0] = m_lastPosition[1] = m_lastPosition[2] = -1.0f;
    m_lastArea[0] = m_lastArea[1] = 0;
    initLines(&m_desc, m_worldMatrix, m_currentColour);
}

uiGrid::~uiGrid()
{
    clearLines();
}

// rebuild() divides by both sizes, so neither may be zero. The flag is raised even when the sizes
// are unchanged.
void uiGrid::setCellSize(float width, float height)
{
    m_cell[0] = width;
    m_cell[1] = height;
    m_rebuild = true;
}

void uiGrid::setPrecision(const int32_t* decimals, int count)
{
    // A null array or a count below 2 leaves the remaining precisions as they were.
    for (int i = 0; i < 2 && i < count && decimals; ++i)
        m_precision[i] = decimals[i];
    m_rebuild = true;
}

// Position, rotation, scale and anchors never move the grid itself.
void uiGrid::updateLocalMatrix()
{
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The position is used in rebuild() as the offset into the grid and the scale as the factor
    // for label values; a matrix built from them would apply them a second time.
    memcpy(m_localMatrix, kIdentity, sizeof(kIdentity));
    memcpy(m_inverseLocal, kIdentity, sizeof(kIdentity));
    m_state &= static_cast<uint8_t>(~STATE_LOCAL_DIRTY);
}

// Returns the grid to its state without lines. The descriptor is emptied along with the array, so
// it doesn't keep pointing at freed segments.
void uiGrid::clearLines()
{
    memFree(MEM_GFX3D_SUBSYSTEM, m_segments);
    m_segments = nullptr;
    m_desc.lines = nullptr;
    m_desc.count = 0;
    for (uiTextWidget** labels : {m_labelsX, m_labelsY}) {
        // The counts give the length of the label arrays, so they may be reset only after this
        // loop. A null array, meaning that axis has no labels, skips the loop.
        const int32_t n = labels == m_labelsX ? m_countX : m_countY;
        for (int32_t i = 0; labels && i < n; ++i)
            if (labels[i])
                labels[i]->destroy();
        memFree(MEM_MAIN, labels);
    }
    m_labelsX = m_labelsY = nullptr;
    m_countX = m_countY = 0;
}

uiTextWidget* uiGrid::newLabel(int8_t horz, int8_t vert)
{
    uiTextWidget* label = new uiTextWidget();
    label->setStyle("GridLabel");
    label->setAnchorHorz(horz);
    label->setAnchorVert(vert);
    return label;
}

// Replaces all lines and labels for an area of gw by gh. Labels are placed and worded from the
// same coordinates as their lines.
void uiGrid::rebuild(float gw, float gh)
{
    clearLines();
    char formatX[15], formatY[15];
    // Builds the format for the label text: a precision of 2 gives "%0.2f".
    snprintf(formatX, sizeof(formatX), "%%0.%df", m_precision[0]);
    snprintf(formatY, sizeof(formatY), "%%0.%df", m_precision[1]);
    // Two more than the whole cells that fit, for the line at the start and for the shift by the
    // offset. A width of 100 with cells of 10 gives 12 lines.
    const int32_t nx = static_cast<int32_t>(gw / m_cell[0]) + 2;
    const int32_t ny = static_cast<int32_t>(gh / m_cell[1]) + 2;
    // The part of the position left after whole cells, with the position's sign. Position 23 with
    // cells of 10 gives 3, so lines fall at -3, 7, 17 and so on up to 107.
    const float ox = m_position[0] - std::trunc(m_position[0] / m_cell[0]) * m_cell[0];
    const float oy = m_position[1] - std::trunc(m_position[1] / m_cell[1]) * m_cell[1];
    m_segments = static_cast<gfxLineSegment*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(gfxLineSegment) * (nx + ny)));
    m_countX = nx;
    m_countY = ny;
    if (m_label[0])
        m_labelsX = static_cast<uiTextWidget**>(memAlloc(MEM_MAIN, sizeof(uiTextWidget*) * nx));
    if (m_label[1])
        m_labelsY = static_cast<uiTextWidget**>(memAlloc(MEM_MAIN, sizeof(uiTextWidget*) * ny));

    const float fadeX = fadeOf(m_cell[0], m_fadeStart);
    for (int32_t i = 0; i < nx; ++i) {
        gfxLineSegment* s = m_segments + i;
        const float along = m_cell[0] * i - ox;
        // A right anchor counts the lines from the right edge instead of the left.
        const float x = m_anchorHorz == UI_ANCHOR_RIGHT ? gw - along : m_anchorHorz == UI_ANCHOR_CENTER ? 0 : along;
        setSegment(s, x, 0, x, gh, m_gridColour);
        const bool faded = m_cell[0] <= m_fadeStart && (i & 1);
        if (faded)
            s->fromColour[3] *= fadeX, s->toColour[3] *= fadeX;
        if (m_labelsX) {
            m_labelsX[i] = newLabel(UI_ANCHOR_CENTER, UI_ANCHOR_TOP);
            if (!faded) {
                // The value belongs to the endless grid, not to the area: at position 23 the line
                // at x = 7 reads 30 with a scale of 1.
                m_labelsX[i]->setTextf(formatX, static_cast<double>((m_position[0] + x) * m_scale[0]));
                const float at[3] = {x, gh + 2, 0};
                m_labelsX[i]->setPosition(at);
            } else {
                // A faded line still gets a label widget, hidden, so that the array has one for
                // each index and the code below can use it unchecked.
                m_labelsX[i]->setVisible(0);
            }
            addChild(m_labelsX[i], nullptr);
        }
        if (x < 0 || x > gw) {
            hideSegment(s);
            if (m_labelsX)
                m_labelsX[i]->setVisible(0);
        }
    }
    const float fadeY = fadeOf(m_cell[1], m_fadeStart);
    const bool bottom = m_anchorVert == UI_ANCHOR_BOTTOM;
    // With a bottom anchor values grow upwards from the lower edge. For a height of 100 and
    // position 23, the line at y = 93 is 7 from that edge and reads 30 at a scale of 1.
    auto valueAt = [&](float y) { return (m_position[1] + (bottom ? gh - y : y)) * m_scale[1]; };
    for (int32_t j = 0; j < ny; ++j) {
        gfxLineSegment* s = m_segments + nx + j;
        const float along = m_cell[1] * j - oy;
        const float y = bottom ? gh - along : m_anchorVert == UI_ANCHOR_CENTER ? 0 : along;
        setSegment(s, 0, y, gw, y, m_gridColour);
        const bool faded = m_cell[1] <= m_fadeStart && (j & 1);
        if (faded)
            s->fromColour[3] *= fadeY, s->toColour[3] *= fadeY;
        if (m_labelsY) {
            m_labelsY[j] = newLabel(UI_ANCHOR_LEFT, UI_ANCHOR_CENTER);
            if (!faded) {
                if (m_anchorVert != UI_ANCHOR_CENTER)
                    m_labelsY[j]->setTextf(formatY, static_cast<double>(valueAt(y)));
                const float at[3] = {gw + 2, y, 0};
                m_labelsY[j]->setPosition(at);
            } else {
                m_labelsY[j]->setVisible(0);
            }
            addChild(m_labelsY[j], nullptr);
        }
        if (y < 0 || y > gh) {
            hideSegment(s);
            if (m_labelsY && !faded) {
                // An outside line's label sits at the nearer edge unless it
                // would crowd the line before it.
                const float clamped = y < 0 ? 0 : gh;
                if (m_anchorVert != UI_ANCHOR_CENTER)
                    m_labelsY[j]->setTextf(formatY, static_cast<double>(valueAt(clamped)));
                const float at[3] = {gw + 2, clamped, 0};
                m_labelsY[j]->setPosition(at);
                // With a height of 100, cells of 10 and an offset of 3, the last line falls at 107
                // and its label is moved to 100. The line before it is at 97, only 3 away, so a
                // fade start of 5 hides the label.
                if (std::fabs(clamped - (s - 1)->from[1]) < m_fadeStart)
                    m_labelsY[j]->setVisible(0);
            }
        }
    }
    m_desc.count = nx + ny;
    m_desc.lines = m_segments;
}

int uiGrid::preUpdate(float frameTime)
{
    float gw = m_width, gh = m_height;
    uiWidget* parent = widgetParent();
    const float* pb = parent ? parent->bounds() : nullptr;
    // A size of -1 takes the parent's extent on that axis, or 0 while the parent has no valid
    // bounds.
    if (gw == -1.0f)
        gw = pb && uiRectValid(pb) ? pb[2] - pb[0] : 0;
    if (gh == -1.0f)
        gh = pb && uiRectValid(pb) ? pb[3] - pb[1] : 0;
    if (gw != m_lastArea[0] || gh != m_lastArea[1] || memcmp(m_position, m_lastPosition, sizeof(m_lastPosition)))
        m_rebuild = true;
    m_lastArea[0] = gw;
    m_lastArea[1] = gh;
    memcpy(m_lastPosition, m_position, sizeof(m_lastPosition));
    // Returning here leaves m_rebuild raised, so a change made while the area is empty is not lost
    // although the last position and area are already stored.
    if (gw == 0 || gh == 0)
        return 1;
    if (m_rebuild)
        rebuild(gw, gh);
    m_rebuild = false;
    return uiVisualWidget::preUpdate(frameTime);
}

// ---- plot and graph ----

objType uiLineGraphData::s_type("uiLineGraphData", &uiVisualWidget::s_type, nullptr);

uiLineGraphData::uiLineGraphData()
{
    initLines(&m_desc, m_worldMatrix, m_currentColour);
}

objType uiGraph::s_type("uiGraph", &uiFrame::s_type, objCreate<uiGraph>);

uiGraph::uiGraph()
    : m_stepTime(10.0f),
      m_stepValue(10.0f),
      m_period(0.1f),
      m_span(30.0f),
      m_min(0),
      m_max(10.0f),
      m_autoScale(true),
      m_clock(0),
      m_grid(new uiGrid()),
      m_plot(new uiLineGraphData())
{
    // The names let both children be found by path.
    m_grid->setName("Grid");
    m_plot->setName("Plot");
    addChild(m_grid, nullptr);
    addChild(m_plot, nullptr);
}

int uiGraph::preUpdate(float frameTime)
{
    // Samples across the whole span: 30 / 0.1 gives 300.
    const float samples = std::round(m_span / m_period);
    m_clock += frameTime;
    bool stepped = false;
    // Takes off whole periods and carries the rest into the next frame: 0.25 with a period of 0.1
    // leaves about 0.05. The period must be above zero or the loop would not end.
    while (m_clock >= m_period) {
        m_clock -= m_period;
        stepped = true;
    }
    if (!stepped)
        return uiFrame::preUpdate(frameTime);
    // Without data the automatic range is the smallest one.
    float lo = m_min, hi = m_max;
    if (m_autoScale) {
        lo = 0;
        hi = 0.0001f;
    }
    // One cell covers one step. A width of 300 with a time step of 10 in a span of 30 gives cells
    // 100 wide.
    m_grid->setCellSize(m_width * m_stepTime / m_span, m_height * m_stepValue / (hi - lo));
    const float* p = m_grid->position();
    const float moved[3] = {p[0] + m_width / samples, p[1], p[2]};
    m_grid->setPosition(moved);
    // Units per pixel of the graph, which turns grid coordinates back into time and value. With a
    // width of 300 and a span of 30 the factor is 0.1, so a line at 100 reads 10, one time step.
    const float scale[3] = {m_span / m_width, (hi - lo) / m_height, 1};
    m_grid->setScale(scale);
    return uiFrame::preUpdate(frameTime);
}
