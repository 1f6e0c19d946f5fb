// The statistics overlay (F2) and the screenshot action (Print Screen).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/client/enclientlocalfull.h"
#include "engine/gfx/gfxrenderer.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/application.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/enginewindow.h"
#include "engine/runtime/object.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"

namespace {

// The name tables and kKinds are indexed by the STAT_ values, so their order must follow that
// enum.
const char* const kStatNames[enClientLocalFull::STAT_COUNT] = {
    "FPS", "vertCount", "polyCount", "polysPerSec", "SGRender", "TXAvailMem", "TXCurMem"};
const char* const kStatVariables[enClientLocalFull::STAT_COUNT] = {
    "STAT_FPS", "STAT_VC", "STAT_PC", "STAT_PPS", "STAT_SG_REND", "STAT_TX_AM", "STAT_TX_USED"};

// What a figure's format must convert: one number or one text.
enum Kind { REAL, WHOLE, TEXT };
// Must agree with the argument updateStats() passes for each figure: a double for REAL, an int for
// WHOLE, a char string for TEXT.
const Kind kKinds[enClientLocalFull::STAT_COUNT] = {REAL, WHOLE, WHOLE, REAL, WHOLE, TEXT, TEXT};

// The formats come from data; one whose only conversion does not fit the
// figure is not handed to the formatter.
bool fits(const uint32_t* format, Kind kind)
{
    // Accepts a format with exactly one conversion of the right type. For WHOLE, "%d" and "100%%
    // %d" fit; "%d/%d" has two conversions, and "%ld" stops at the l, so both are refused.
    int conversions = 0;
    bool fitting = false;
    for (const uint32_t* c = format; c && *c; ++c) {
        if (*c != '%')
            continue;
        ++c;
        // A doubled percent sign prints itself and takes no argument.
        if (*c == '%')
            continue;
        // Skips flags, width and precision. A star is not skipped, so a width that would need an
        // argument of its own is refused.
        while (*c && (*c == '-' || *c == '+' || *c == ' ' || *c == '#' || *c == '.' || (*c >= '0' && *c <= '9')))
            ++c;
        ++conversions;
        const uint32_t k = *c;
        fitting = (kind == REAL && (k == 'f' || k == 'g' || k == 'e')) || (kind == WHOLE && (k == 'd' || k == 'i')) ||
            (kind == TEXT && k == 's');
        // A format ending inside a conversion leaves c on the terminator; the loop's own increment
        // would step past it.
        if (!*c)
            break;
    }
    return conversions == 1 && fitting;
}

const uint32_t* formatOf(int which)
{
    StringTable* strings = Application::stringTable();
    const uint32_t* format = strings ? strings->translateVariable(kStatVariables[which]) : nullptr;
    if (format && fits(format, kKinds[which]))
        return format;
    // Without a wording the figure stands alone.
    static const uint32_t kReal[] = {'%', '.', '1', 'f', 0};
    static const uint32_t kWhole[] = {'%', 'd', 0};
    static const uint32_t kText[] = {'%', 's', 0};
    return kKinds[which] == REAL ? kReal : (kKinds[which] == WHOLE ? kWhole : kText);
}

// Physical memory not in use: the phone's textures share it.
int64_t availableMemory()
{
    // sysconf gives -1 for a value it cannot tell, which becomes 0 here. The cast comes before the
    // product so that it is computed in 64 bits.
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : 0;
}

gfxRenderer* rendererOf(EngineWindow* window)
{
    return window ? window->renderControl().renderer() : nullptr;
}

}  // namespace

void enClientLocalFull::createStats(uiHierarchy* ui)
{
    const char* file = getStatsDialogFile();
    uiDialog* dialog = (ui && file && *file) ? ui->loadDialog(file) : nullptr;
    if (!dialog)
        return;
    // Hidden before it is shown, so the overlay starts out of sight until toggleStats() is called.
    dialog->setVisible(0);
    if (!ui->showDialog(file))
        return;
    // Set only once the dialog is up; the other methods take a null pointer to mean there is no
    // overlay.
    m_statsDialog = dialog;
    m_fps = 0.0f;
    // The wordings are read once: a missing one is warned about once, not
    // every frame.
    for (int i = 0; i < STAT_COUNT; ++i) {
        // A dialog may lack some of the widgets: the slot is then null and updateStats() passes
        // over it.
        m_statWidgets[i] = static_cast<uiTextWidget*>(Object::find(dialog, &uiTextWidget::s_type, kStatNames[i], 0));
        m_statFormats[i].clear();
        if (m_statWidgets[i])
            for (const uint32_t* c = formatOf(i); *c; ++c)
                m_statFormats[i].push_back(*c);
        // Ends the copied text, and gives even a missing widget's format one element.
        m_statFormats[i].push_back(0);
    }
    updateStats();
}

int enClientLocalFull::toggleStats()
{
    if (!m_statsDialog)
        return 0;
    m_statsDialog->setVisible(m_statsDialog->isVisible() ? 0 : 1);
    return 1;
}

void enClientLocalFull::updateStats()
{
    gfxRenderer* renderer = rendererOf(getWindow());
    const gfxRenderStats* stats = renderer ? renderer->stats() : nullptr;
    // Hidden, the overlay has nothing to show.
    if (!gfxSubsystem::s_instance() || !stats || !m_statsDialog || !m_statsDialog->isVisible())
        return;
    // An average of zero, before any frame is measured, keeps the previous figure instead of
    // dividing by it. With a time scale of 1, an average of 0.02 seconds gives 50.
    const float average = frameTimer().averageFrameTime();
    if (average != 0.0f)
        m_fps = frameTimer().timeScale() / average;
    char available[64];
    char used[64];
    ps_formatThousands(availableMemory(), available, sizeof(available));
    ps_formatThousands(renderer->textureMemory(), used, sizeof(used));
    for (int i = 0; i < STAT_COUNT; ++i) {
        uiTextWidget* widget = m_statWidgets[i];
        const uint32_t* format = m_statFormats[i].data();
        if (!widget)
            continue;
        // The casts matter: the arguments are variadic, so each must have exactly the type its
        // format was checked for.
        switch (i) {
        case STAT_FPS: widget->setTextfW(format, static_cast<double>(m_fps)); break;
        case STAT_VERTS: widget->setTextfW(format, static_cast<int>(stats->vertices)); break;
        case STAT_POLYS: widget->setTextfW(format, static_cast<int>(stats->triangles)); break;
        case STAT_POLYS_PER_SEC: widget->setTextfW(format, static_cast<double>(stats->trianglesPerSecond)); break;
        case STAT_SG_RENDER: widget->setTextfW(format, static_cast<int>(stats->renderTime)); break;
        case STAT_TX_AVAIL: widget->setTextfW(format, available); break;
        default: widget->setTextfW(format, used); break;
        }
    }
}

// Returns 1 whenever there is a renderer to ask, even if it turned the request down; 0 means there
// is none.
int enClientLocalFull::requestScreenshot()
{
    gfxRenderer* renderer = rendererOf(getWindow());
    if (!renderer)
        return 0;
    renderer->requestScreenshot();
    // The renderer may ignore the request, so it is asked whether one is now pending.
    m_screenshotAsked = renderer->screenshotRequested();
    if (!m_screenshotAsked)
        logInfo("enClientLocal: screenshots are off (\"Screenshots\" in the \"Graphics\" preferences)\f");
    // Remembers the screenshot before this one, so that noteScreenshot() can tell when a new one
    // has been made.
    m_lastScreenshot = renderer->lastScreenshot();
    return 1;
}

// Meant to be called repeatedly after a request: it does nothing until the renderer's last
// screenshot differs from the remembered one.
void enClientLocalFull::noteScreenshot()
{
    if (!m_screenshotAsked)
        return;
    const gfxRenderer* renderer = rendererOf(getWindow());
    const char* last = renderer ? renderer->lastScreenshot() : "";
    if (m_lastScreenshot == last)
        return;
    // Ends the wait, so each request is logged once.
    m_screenshotAsked = false;
    m_lastScreenshot = last;
    logInfo("enClientLocal: screenshot ^B%s^^\f", last);
}
