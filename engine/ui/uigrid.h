#pragma once

#include <cstdint>

#include "engine/gfx/gfxdrawrecords.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uivisualwidget.h"

class uiTextWidget;

// Thin lines over an area, optionally labelled. Position is an offset into
// an endless grid: moving it moves the lines through the area, and the
// labels read (Position + line) x Scale. Below "FadeStart" every second
// line fades and loses its label; lines outside the area are not drawn.
class uiGrid : public uiVisualWidget {
public:
    static objType s_type;

    uiGrid();
    ~uiGrid() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    gfxSceneNodeDesc* getSceneNodeDesc() override { return &m_desc; }
    void updateLocalMatrix() override;
    int usesFrameOffset() override { return 0; }

    void setCellSize(float width, float height);
    void setPrecision(const int32_t* decimals, int count);

    int32_t verticalCount() const { return m_countX; }
    int32_t horizontalCount() const { return m_countY; }
    const gfxLineSegment* segments() const { return m_segments; }
    uiTextWidget* verticalLabel(int i) const { return m_labelsX ? m_labelsX[i] : nullptr; }
    uiTextWidget* horizontalLabel(int j) const { return m_labelsY ? m_labelsY[j] : nullptr; }
    const float* cellSize() const { return m_cell; }

private:
    friend void uiGridDeclare(objType* type);

    void clearLines();
    void rebuild(float gw, float gh);
    uiTextWidget* newLabel(int8_t horz, int8_t vert);

    float m_cell[2];
    float m_fadeStart;
    bool m_label[2];
    int32_t m_precision[2];
    float m_gridColour[4];
    float m_lastPosition[3];
    float m_lastArea[2];
    int32_t m_countX;
    int32_t m_countY;
    uiTextWidget** m_labelsX;
    uiTextWidget** m_labelsY;
    gfxLineListNodeDesc m_desc;
    gfxLineSegment* m_segments;
    bool m_rebuild;
};

// The plot layer of a graph: a line list without data series here.
class uiLineGraphData : public uiVisualWidget {
public:
    static objType s_type;

    uiLineGraphData();
    objType* getType() const override { return &s_type; }
    gfxSceneNodeDesc* getSceneNodeDesc() override { return &m_desc; }

private:
    gfxLineListNodeDesc m_desc;
};

// A frame driving its grid as a time axis: every sample period the grid
// moves one sample's width, and its cells and label scale follow the time
// span, the value range and the graph's size.
class uiGraph : public uiFrame {
public:
    static objType s_type;

    uiGraph();
    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;

    uiGrid* grid() const { return m_grid; }
    uiLineGraphData* plot() const { return m_plot; }

private:
    float m_stepTime;
    float m_stepValue;
    float m_period;
    float m_span;
    float m_min;
    float m_max;
    bool m_autoScale;
    float m_clock;
    uiGrid* m_grid;
    uiLineGraphData* m_plot;
};
