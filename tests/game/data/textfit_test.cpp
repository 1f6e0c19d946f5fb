// Every text of every shipped dialog stays inside what frames it: a
// button's face, the panel it is written on, at least the screen; with the
// texts the game puts in at run time, in English and in French, at the
// tablet's and the phone's screens. A text that runs over its box is named
// with both rectangles.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/str.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/application.h"
#include "engine/platform/stringtable.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uicontrol.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uilist.h"
#include "engine/ui/uimenu.h"
#include "engine/ui/uiscrollbar.h"
#include "engine/ui/uitextentry.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gamesavegamenotice.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/game/data/dialogfixture.h"

namespace {

// The gold rim of a box's art is drawn a few pixels inside its edge: a
// text keeps clear of it sideways and may just touch it above and below.
const float kRimX = 8.0f, kRimY = 4.0f;
// How far in from its edge a panel's art draws its rim.
const float kPanelRim = 12.0f;
// How far a text keeps from a panel's rim sideways, and a face from any
// side: a text that runs up to the rim, or a button standing on it, looks
// squeezed in. A text's box holds blank space above and below its letters,
// the margin it keeps there: its box may reach the rim's inner edge.
const float kPanelMargin = 12.0f;
const float kFaceMargin = 4.0f;
// A panel is framed art of this size at least outside the controls;
// smaller framed art is a box.
const float kPanelSize = 96.0f;

struct Rect {
    float x0, y0, x1, y1;
    bool contains(const Rect& r) const { return r.x0 >= x0 && r.y0 >= y0 && r.x1 <= x1 && r.y1 <= y1; }
    bool holds(float x, float y) const { return x >= x0 && y >= y0 && x <= x1 && y <= y1; }
    float area() const { return (x1 - x0) * (y1 - y0); }
    bool meets(const Rect& r) const { return r.x0 < x1 && x0 < r.x1 && r.y0 < y1 && y0 < r.y1; }
    Rect inset(float d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
};

std::string str(const Rect& r)
{
    std::ostringstream out;
    out << "[" << r.x0 << ", " << r.y0 << " .. " << r.x1 << ", " << r.y1 << "]";
    return out.str();
}

// A rectangle of a widget's own space carried into the dialog's.
Rect inDialog(uiWidget* widget, uiDialog* dialog, const float* r)
{
    float m[16];
    widget->getMatrixToAncestor(dialog, m);
    Rect out = {1e9f, 1e9f, -1e9f, -1e9f};
    for (int corner = 0; corner < 4; ++corner) {
        const float x = corner & 1 ? r[2] : r[0], y = corner & 2 ? r[3] : r[1];
        const float dx = m[0] * x + m[4] * y + m[12], dy = m[1] * x + m[5] * y + m[13];
        out = {std::min(out.x0, dx), std::min(out.y0, dy), std::max(out.x1, dx), std::max(out.y1, dy)};
    }
    return out;
}

// Where a text is drawn in its dialog. A wrapped line wider than the wrap
// width, one long word, runs past it where the text's justification puts it.
Rect drawnIn(uiTextWidget* text, uiDialog* dialog)
{
    float own[4] = {0.0f, 0.0f, text->textWidth(), text->textHeight()};
    const float over = text->maxLineWidth() - own[2];
    if (over > 0.0f) {
        const int8_t justify = text->justify();
        own[0] -= justify == UI_ANCHOR_CENTER ? over / 2 : justify == UI_ANCHOR_LEFT ? 0.0f : over;
        own[2] += justify == UI_ANCHOR_CENTER ? over / 2 : justify == UI_ANCHOR_LEFT ? over : 0.0f;
    }
    return inDialog(text, dialog, own);
}

// The drawn art of a widget's first visible background, whole.
uiBackground* backgroundOf(uiWidget* widget)
{
    for (const ObjectNode* n = widget->firstChildNode(); n; n = n->next) {
        if (!n->child || !n->child->getType()->isA(&uiBackground::s_type))
            continue;
        uiBackground* back = static_cast<uiBackground*>(n->child);
        const float* b = back->bounds();
        if (back->isVisible() && b[2] > b[0] && b[3] > b[1])
            return back;
    }
    return nullptr;
}

void collect(Object* root, const objType* type, std::vector<Object*>* out)
{
    for (const ObjectNode* n = root->firstChildNode(); n; n = n->next) {
        if (!n->child)
            continue;
        if (n->child->getType()->isA(type))
            out->push_back(n->child);
        collect(n->child, type, out);
    }
}

// Whether the widget and each ancestor up to the dialog are shown.
bool shownIn(uiWidget* widget, uiDialog* dialog)
{
    for (Object* o = widget; o && o != dialog; o = o->getParent()) {
        uiWidget* w = uiWidget::asWidget(o);
        if (w && !w->isVisible())
            return false;
    }
    return true;
}

// The control a widget belongs to, or null.
Object* controlOf(Object* o, uiDialog* dialog)
{
    Object* found = nullptr;
    for (; o && o != dialog; o = o->getParent())
        if (o->getType()->isA(&uiControl::s_type))
            found = o;
    return found;
}

bool isAncestor(Object* a, Object* b)
{
    for (; b; b = b->getParent())
        if (a == b)
            return true;
    return false;
}

// Framed art outside the controls, large enough to hold other widgets.
bool isPanel(Object* widget, uiDialog* dialog, const Rect& art)
{
    return !controlOf(widget, dialog) && art.x1 - art.x0 >= kPanelSize && art.y1 - art.y0 >= kPanelSize;
}

// Where a text may lie on drawn art: inside a box's rim, or clear of a
// panel's rim by the margin.
Rect roomFor(const Rect& art, bool panel)
{
    const float x = panel ? kPanelRim + kPanelMargin : kRimX, y = panel ? kPanelRim : kRimY;
    return {art.x0 + x, art.y0 + y, art.x1 - x, art.y1 - y};
}

// The room for texts on a widget's drawn art, when it has any.
bool artOf(uiWidget* widget, uiDialog* dialog, Rect* out)
{
    uiBackground* back = backgroundOf(widget);
    if (!back)
        return false;
    const Rect art = inDialog(back, dialog, back->bounds());
    *out = roomFor(art, isPanel(widget, dialog, art));
    return true;
}

std::string fullName(Object* o)
{
    char path[256];
    return o->getFullName(path, sizeof(path));
}

// A widget's drawn art: a panel (a large frame) or a box (a control's face,
// a small framed field).
struct Art {
    uiWidget* widget;
    Rect rect;
    bool panel;
};

std::vector<Art> artIn(uiDialog* dialog)
{
    std::vector<Art> out;
    std::vector<Object*> widgets;
    collect(dialog, &uiWidget::s_type, &widgets);
    for (Object* o : widgets) {
        uiWidget* w = static_cast<uiWidget*>(o);
        uiBackground* back = backgroundOf(w);
        if (!back || !shownIn(w, dialog) || o->getType()->isA(&uiBackground::s_type))
            continue;
        const Rect r = inDialog(back, dialog, back->bounds());
        out.push_back({w, r, isPanel(o, dialog, r)});
    }
    return out;
}

// A texel of a recorded image texture as red, green, blue and alpha;
// false when unknown.
bool texelAt(const gfxTexture* texture, float s, float t, int rgba[4])
{
    const auto* image = dynamic_cast<const RecordingImageTexture*>(texture);
    if (!image || image->desc().format != GFX_TEXTURE_FORMAT_RGBA)
        return false;
    const int x = static_cast<int>(s * image->desc().width), y = static_cast<int>(t * image->desc().height);
    for (const RecordingImageTexture::Write& w : image->writes) {
        if (w.level != 0 || x < w.rect[0] || x > w.rect[2] || y < w.rect[1] || y > w.rect[3])
            continue;
        const size_t i = (size_t(y - w.rect[1]) * size_t(w.rect[2] - w.rect[0] + 1) + size_t(x - w.rect[0])) * 4;
        if (i + 3 >= w.pixels.size())
            return false;
        for (int c = 0; c < 4; ++c)
            rgba[c] = w.pixels[i + size_t(c)];
        return true;
    }
    return false;
}

// The texel in the middle of a background's centre piece; false when unknown.
bool centreTexel(uiBackground* back, int rgba[4])
{
    const gfxFrameListNodeDesc* desc = static_cast<const gfxFrameListNodeDesc*>(back->getSceneNodeDesc());
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    const gfxSprite* sprite = gfx && gfx->spriteFactory() ? gfx->spriteFactory()->get(desc->sprite) : nullptr;
    const gfxSpriteFrame* frame =
        sprite ? sprite->frame(desc->anim, back->cells()[uiBackground::CENTER].subAnim, desc->frame) : nullptr;
    gfxTexture* texture = frame ? sprite->frameTexture(frame) : nullptr;
    if (!texture)
        return false;
    // A texture is written to the device when first drawn; nothing draws here.
    texture->uploadPending();
    return texelAt(texture, 0.5f * (frame->rect[0] + frame->rect[2]), 0.5f * (frame->rect[1] + frame->rect[3]), rgba);
}

// The alpha in the middle of a background's centre piece, or -1 unknown.
int centreAlpha(uiBackground* back)
{
    int rgba[4];
    return centreTexel(back, rgba) ? rgba[3] : -1;
}

// Widgets the game never shows at once (the dialog, two names): each pair
// is checked only in the states the game puts the dialog in.
const char* const kNeverTogether[][3] = {
    // The menu of a game without "Exit level" has the shorter panel.
    {"gamemenu.ui", "Panel_NoExit", "Button_Exit_Level"},
    // A level's intro shows its wins and losses, or the shorter panel without them.
    {"levelintro.ui", "Frame_Stats", "Frame_Brief"},
    // How to play: "Continue" from the help, or "Play" and "Don't show again" before a game.
    {"help.ui", "Button_Continue", "Button_Start"},
    {"help.ui", "Button_Continue", "Button_DoNotShow"},
    // The Game Center panel shows one of its parts.
    {"mainmenu.ui", "Login", "LoggedIn"},
    {"mainmenu.ui", "Login", "LoggedOut"},
    {"mainmenu.ui", "LoggedIn", "LoggedOut"},
    {"mainmenu.ui", "Syncing", "SyncComplete"},
    {"mainmenu.ui", "Syncing", "SyncFailed"},
    {"mainmenu.ui", "SyncComplete", "SyncFailed"},
};

// Parts the game shows at run time that a dialog without the game keeps
// hidden (the dialog, the part's path): shown for the checks.
const char* const kShownByTheGame[][2] = {
    // A locked map's lock and what opens it.
    {"mapselect.ui", "...Locked"},
};

void showWhatTheGameShows(uiDialog* dialog, const std::string& file)
{
    for (const auto& part : kShownByTheGame)
        if (file == part[0])
            if (Object* o = Object::find(dialog, &uiWidget::s_type, part[1], 0))
                static_cast<uiWidget*>(o)->setVisible(1);
}

bool named(Object* o, const char* name)
{
    for (; o; o = o->getParent())
        if (std::strcmp(o->getName(), name) == 0)
            return true;
    return false;
}

bool neverTogether(const std::string& file, Object* a, Object* b)
{
    for (const auto& pair : kNeverTogether)
        if (file == pair[0] && ((named(a, pair[1]) && named(b, pair[2])) || (named(a, pair[2]) && named(b, pair[1]))))
            return true;
    return false;
}

// What frames a text: the face of the control or framed widget it lies in;
// else the smallest framed widget of the dialog holding the text's middle;
// the screen at least.
Rect boxOf(uiTextWidget* text, const Rect& drawn, uiDialog* dialog, const std::string& file, std::string* name)
{
    Rect art;
    for (Object* o = text->getParent(); o && o != dialog; o = o->getParent()) {
        uiWidget* w = uiWidget::asWidget(o);
        if (w && artOf(w, dialog, &art)) {
            *name = o->getName();
            return art;
        }
    }
    Rect best = {0, 0, 1024, 768};
    *name = "the screen";
    std::vector<Object*> framed;
    collect(dialog, &uiWidget::s_type, &framed);
    const float mx = 0.5f * (drawn.x0 + drawn.x1), my = 0.5f * (drawn.y0 + drawn.y1);
    for (Object* o : framed) {
        uiWidget* w = static_cast<uiWidget*>(o);
        if (!w->isVisible() || o->getType()->isA(&uiTextWidget::s_type) || neverTogether(file, text, w) ||
            !artOf(w, dialog, &art))
            continue;
        if (art.holds(mx, my) && art.area() < best.area()) {
            best = art;
            *name = o->getName();
        }
    }
    return best;
}

std::string utf8(const uint32_t* text)
{
    std::string out;
    for (; text && *text; ++text) {
        char bytes[8];
        out.append(bytes, static_cast<size_t>(strEncodeUtf8(*text, bytes)));
    }
    return out;
}

std::u32string utf32(const uint32_t* text)
{
    return text ? std::u32string(reinterpret_cast<const char32_t*>(text)) : std::u32string();
}

// The texts the game writes into a dialog at run time: each entry is one
// text (a string key, formatted with two numbers when it has any, or a
// text shown as it is) for a widget path.
struct RunTimeText {
    const char* dialog;
    const char* path;
    const char* key;
    const char* plain;
};

const RunTimeText kRunTime[] = {
    // The results' titles of the modes sharing a dialog, their records and figures.
    {"levelcomplete.ui", "Title", "PRACTICE_TITLE", nullptr},
    {"levelcomplete.ui", "Title", "GAUNTLET_TITLE", nullptr},
    {"practicecomplete.ui", "Title", "GAUNTLET_TITLE", nullptr},
    {"practicecomplete.ui", "Title", "PRACTICE_TITLE", nullptr},
    {"levelcomplete.ui", "Record", "PHRASE_OBEST", nullptr},
    {"levelcomplete.ui", "Level_Name", "PHRASE_STAGE", nullptr},
    {"levelcomplete.ui", "Level_Score", nullptr, "12,345,678"},
    {"practicecomplete.ui", "Level_Name", "PHRASE_STAGE", nullptr},
    {"survivalcomplete.ui", "Record", "PHRASE_OBEST", nullptr},
    {"survivalcomplete.ui", "Level_Score", nullptr, "12,345,678"},
    {"bonuscomplete.ui", "Level_Name", "PHRASE_STAGE", nullptr},
    {"bonuscomplete.ui", "Level_Score", nullptr, "12,345,678"},
    // The saved game's question names its mode.
    {"continue.ui", "Title", "CONTINUE_TITLE", nullptr},
    {"continue.ui", "Title", "CONTINUE_TITLE_GAUNTLET", nullptr},
    {"continue.ui", "Title", "CONTINUE_TITLE_SURVIVAL", nullptr},
    {"continue.ui", "Title", "CONTINUE_TITLE_PRACTICE", nullptr},
    {"continue.ui", "Title", "CONTINUE_TITLE_CHALLENGE", nullptr},
    {"continue.ui", "Text_Level_Name", "PHRASE_STAGE", nullptr},
    {"continue.ui", "Text_Score", nullptr, "12,345,678"},
    // Leaving a game tells a visitor, or a player whose save cannot be read,
    // that it is not kept.
    {"quitgame.ui", "Text_Hint", "QUIT_HINT_VISITOR", nullptr},
    {"quitgame.ui", "Text_Hint", "QUIT_HINT_UNREADABLE", nullptr},
    // A save refused over one that cannot be read names that cause.
    {"savegame_error.ui", "Text_Hint", "SAVE_ERROR_UNREADABLE_HINT", nullptr},
    // Victory offers the next difficulty.
    {"gamewon.ui", "...Text_Next", "GAMEWIN_NEXT_MEDIUM", nullptr},
    {"gamewon.ui", "...Text_Next", "GAMEWIN_NEXT_HARD", nullptr},
    {"gamewon.ui", "...Text_Next", "GAMEWIN_NEXT_CHALLENGE", nullptr},
    // The achievements earned, counted under the leaderboard.
    {"leaderboard.ui", "...Text_Achievements", "GAMECENTER_ACHIEVEMENTS", nullptr},
    // How far each difficulty has come.
    {"difficulty.ui", "...Completed_Easy", "PHRASE_COMPLETE", nullptr},
    // The in-game menu's sound switch.
    {"gamemenu.ui", "...Caption", "Turn Sound Off", nullptr},
    {"gamemenu.ui", "...Caption", "Turn Sound On", nullptr},
    // The player's figures, the longest map names as the nemesis.
    {"profile_stats.ui", "Value_Score", nullptr, "1,234,567,890"},
    {"profile_stats.ui", "Value_Time", nullptr, "99d:23h:59m:59s"},
    {"profile_stats.ui", "Value_Accuracy", nullptr, "100%"},
    {"profile_stats.ui", "Value_Treasure", nullptr, "100%"},
    {"profile_stats.ui", "Value_Progress", nullptr, "100%"},
    {"profile_stats.ui", "Value_Nemesis", "STATS_NEMESIS_NONE", nullptr},
    {"profile_stats.ui", "Value_Nemesis", "PHRASE_UNKNOWN", nullptr},
    {"profile_stats.ui", "Value_Nemesis", "STATS_MAP_CAVERN", nullptr},
    {"profile_stats.ui", "Value_Nemesis", "STATS_MAP_TEMPLE", nullptr},
};

// Each rank's name, where the game names the player's rank.
std::vector<RunTimeText> runTimeTexts()
{
    std::vector<RunTimeText> all(std::begin(kRunTime), std::end(kRunTime));
    static const char* const kRanks[] = {"RANK_01", "RANK_02", "RANK_03", "RANK_04", "RANK_05", "RANK_06", "RANK_07",
        "RANK_08", "RANK_09", "RANK_10", "RANK_11", "RANK_12"};
    for (const char* dialog : {"mainmenu.ui", "rankup.ui"})
        for (const char* rank : kRanks)
            all.push_back({dialog, "...Text_Rank", rank, nullptr});
    // Every proverb on every result that draws one.
    static const char* const kProverbs[] = {"PROVERB_01", "PROVERB_02", "PROVERB_03", "PROVERB_04", "PROVERB_05",
        "PROVERB_06", "PROVERB_07", "PROVERB_08", "PROVERB_09", "PROVERB_10", "PROVERB_11", "PROVERB_12", "PROVERB_13",
        "PROVERB_14", "PROVERB_15", "PROVERB_16", "PROVERB_17", "PROVERB_18", "PROVERB_19", "PROVERB_20"};
    for (const char* dialog : {"levelcomplete.ui", "practicecomplete.ui", "bonuscomplete.ui", "survivalcomplete.ui"})
        for (const char* proverb : kProverbs)
            all.push_back({dialog, "Proverb", proverb, nullptr});
    // Every stage's caption on both stage maps.
    for (const char* dialog : {"stagemap_adventure.ui", "stagemap_challenge.ui"})
        for (const char* stage :
            {"STAGE_CAPTION_TEMPLE", "STAGE_CAPTION_CAVERN", "STAGE_CAPTION_LAGOON", "STAGE_CAPTION_VOLCANO"})
            all.push_back({dialog, "...Text_StageName", stage, nullptr});
    // The strip's notice of each file of the player's that cannot be read,
    // for every reason, with a name of the longest a player may take.
    static std::deque<std::string> s_notices;
    s_notices.clear();
    for (const char* path : {"game.prefs.gvf", "profiles.gvf", "profiles/1.gvf", "savegames/adventure_zarvo_2/1.sav",
             "gamecenter.txt", "notices.gvf"})
        for (int error : {EACCES, EISDIR, ENOENT, EIO})
            for (const char* owner : {"", "WWWWWWWWWWWWWWWWWWWWWWWW"}) {
                s_notices.push_back(gameSaveGameNotice::s_unreadableMessage({path, error, owner}));
                all.push_back({"savegame_notice.ui", "Text", nullptr, s_notices.back().c_str()});
            }
    // Two share the strip, one a line: the two longest together.
    std::vector<std::string> longest(s_notices.begin(), s_notices.end());
    std::sort(
        longest.begin(), longest.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    s_notices.push_back(longest[0] + "\n" + longest[1]);
    all.push_back({"savegame_notice.ui", "Text", nullptr, s_notices.back().c_str()});
    // The strip's notice of a player's damaged file, and Game Center's of
    // who plays, with names of the longest: each alone on its box.
    const std::string widest(24, 'W');
    for (ProfileFile::Kind kind : {ProfileFile::PROFILE, ProfileFile::PROFILE_PARTLY_KEPT}) {
        s_notices.push_back(
            gameSaveGameNotice::s_damageMessage({kind, "profiles/1.gvf", "profiles/1.gvf.damaged", widest, 0}));
        all.push_back({"savegame_notice.ui", "Text", nullptr, s_notices.back().c_str()});
    }
    for (const char* key : {"GAMECENTER_NAMED", "GAMECENTER_WELCOME"}) {
        std::string text = utf8(Application::stringTable()->translate(key));
        for (const char* mark : {"{alias}", "{name}"})
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, std::strlen(mark), widest);
        s_notices.push_back(text);
        all.push_back({"gamecenter_named.ui", "Text", nullptr, s_notices.back().c_str()});
    }
    return all;
}

// Two texts of one row, a label and its value, keep this much apart.
const float kRowGap = 16.0f;

// The texts a dialog shows on the screen: not empty, laid out, not parked
// off the screen, with their drawn rectangles.
std::vector<std::pair<uiTextWidget*, Rect>> shownTexts(uiDialog* dialog)
{
    std::vector<std::pair<uiTextWidget*, Rect>> out;
    std::vector<Object*> texts;
    collect(dialog, &uiTextWidget::s_type, &texts);
    for (Object* o : texts) {
        uiTextWidget* text = static_cast<uiTextWidget*>(o);
        if (!shownIn(text, dialog) || utf32(text->displayText()).empty() || !(text->textWidth() > 0.0f))
            continue;
        const Rect drawn = drawnIn(text, dialog);
        if (drawn.x1 <= 0 || drawn.y1 <= 0 || drawn.x0 >= 1024 || drawn.y0 >= 768)
            continue;
        out.push_back({text, drawn});
    }
    return out;
}

// A caption keeps clear of its button's ends, where the face curves into
// its rim, and fills at most this share of the face's height: a caption
// from edge to edge looks squeezed in.
const float kCaptionSide = 14.0f;
const float kCaptionFill = 0.6f;

// Captions that fill their control's face.
void captionsFillingFaces(uiDialog* dialog, const std::string& where, std::vector<std::string>* out)
{
    for (const auto& [text, drawn] : shownTexts(dialog)) {
        if (!controlOf(text, dialog))
            continue;
        for (Object* o = text->getParent(); o && o != dialog; o = o->getParent()) {
            uiWidget* w = uiWidget::asWidget(o);
            uiBackground* back = w ? backgroundOf(w) : nullptr;
            if (!back)
                continue;
            const Rect face = inDialog(back, dialog, back->bounds());
            if (drawn.x0 - face.x0 < kCaptionSide || face.x1 - drawn.x1 < kCaptionSide ||
                drawn.y1 - drawn.y0 > kCaptionFill * (face.y1 - face.y0))
                out->push_back(where + " " + fullName(text) + " \"" + utf8(text->displayText()) + "\" " + str(drawn) +
                    " fills the face of " + fullName(o) + " " + str(face));
            break;
        }
    }
}

// Texts outside the controls that stand on one row (their lines overlap by
// more than half the lower one's height) and come closer than the row gap:
// a value drawn over its label, or run into it.
void rowsRunTogether(uiDialog* dialog, const std::string& file, const std::string& where, std::vector<std::string>* out)
{
    const std::vector<std::pair<uiTextWidget*, Rect>> texts = shownTexts(dialog);
    for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = i + 1; j < texts.size(); ++j) {
            uiTextWidget *a = texts[i].first, *b = texts[j].first;
            const Rect &ra = texts[i].second, &rb = texts[j].second;
            if (controlOf(a, dialog) || controlOf(b, dialog) || isAncestor(a, b) || isAncestor(b, a) ||
                neverTogether(file, a, b))
                continue;
            const float overlap = std::min(ra.y1, rb.y1) - std::max(ra.y0, rb.y0);
            if (overlap <= 0.5f * std::min(ra.y1 - ra.y0, rb.y1 - rb.y0))
                continue;
            const float gap = std::max(ra.x0, rb.x0) - std::min(ra.x1, rb.x1);
            if (gap < kRowGap)
                out->push_back(where + " " + fullName(a) + " \"" + utf8(a->displayText()) + "\" " + str(ra) + " and " +
                    fullName(b) + " \"" + utf8(b->displayText()) + "\" " + str(rb) + " run together on one row");
        }
    }
}

// The dialogs in the language each test is run with.
class TextFitTest : public DataTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        measureArt();
    }

    std::string language() const override { return GetParam(); }

    // Texts of the dialog that run over their boxes, one line each.
    std::vector<std::string> overflows(
        uiDialog* dialog, const std::string& file, const std::string& layout, int* measured)
    {
        std::vector<std::string> out;
        std::vector<Object*> texts;
        collect(dialog, &uiTextWidget::s_type, &texts);
        for (Object* o : texts) {
            uiTextWidget* text = static_cast<uiTextWidget*>(o);
            if (utf32(text->displayText()).empty() || !(text->textWidth() > 0.0f))
                continue;
            ++*measured;
            const Rect drawn = drawnIn(text, dialog);
            // A map scrolled aside or a text parked off the screen shows nothing.
            if (drawn.x1 <= 0 || drawn.y1 <= 0 || drawn.x0 >= 1024 || drawn.y0 >= 768)
                continue;
            std::string name;
            const Rect box = boxOf(text, drawn, dialog, file, &name);
            if (!box.contains(drawn)) {
                char path[256];
                out.push_back(layout + " " + o->getFullName(path, sizeof(path)) + " \"" + utf8(text->displayText()) +
                    "\" " + str(drawn) + " outside " + name + " " + str(box));
            }
        }
        return out;
    }

    // Every shipped dialog at the tablet's and the phone's screens, with its
    // own texts and then with each text the game puts in at run time; the
    // count of dialogs shown.
    int eachDialog(const std::function<void(uiDialog*, const std::string& file, const std::string& where)>& check)
    {
        const struct {
            const char* name;
            float size[2];
        } layouts[] = {{"tablet", {1024, 768}}, {"phone", {480, 320}}};
        int count = 0;
        const std::vector<std::string> files = dialogFiles();
        const std::vector<RunTimeText> runTime = runTimeTexts();
        for (const auto& layout : layouts) {
            h->setScreenSize(layout.size);
            for (const std::string& path : files) {
                const std::string file = path.substr(path.rfind('/') + 1);
                uiDialog* dialog = showDialog(path);
                EXPECT_NE(nullptr, dialog) << path;
                if (!dialog)
                    continue;
                std::vector<const RunTimeText*> variants = {nullptr};
                for (const RunTimeText& t : runTime)
                    if (file == t.dialog)
                        variants.push_back(&t);
                for (const RunTimeText* t : variants) {
                    if (t)
                        put(dialog, *t);
                    for (int i = 0; i < 3; ++i)
                        frame(1.0f / 30.0f);
                    showWhatTheGameShows(dialog, file);
                    check(dialog, file, language() + " " + layout.name + " " + file);
                }
                if (file == "controls.ui") {
                    EXPECT_EQ(utf8(Application::stringTable()->translate("CONTROLS_TITLE")), shown(dialog, "Title"))
                        << "the dialogs show the language's texts";
                }
                ++count;
                h->hideDialog(path.c_str());
                frame();
            }
        }
        return count;
    }

    // The faults found, each once, one a line.
    static std::string report(const std::vector<std::string>& faults, const char* what)
    {
        std::vector<std::string> lines;
        for (const std::string& line : faults)
            if (std::find(lines.begin(), lines.end(), line) == lines.end())
                lines.push_back(line);
        std::string all = std::to_string(lines.size()) + " " + what + ":\n";
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }

    static void put(Object* dialog, const RunTimeText& t)
    {
        std::vector<Object*> found;
        if (t.path[0] == '.') {
            collect(dialog, &uiTextWidget::s_type, &found);
            found.erase(std::remove_if(found.begin(), found.end(),
                            [&](Object* o) { return std::strcmp(o->getName(), t.path + 3) != 0; }),
                found.end());
        } else if (Object* one = Object::find(dialog, &uiTextWidget::s_type, t.path, 0)) {
            found.push_back(one);
        }
        ASSERT_FALSE(found.empty()) << t.dialog << " has no " << t.path;
        for (Object* o : found) {
            uiTextWidget* text = static_cast<uiTextWidget*>(o);
            if (t.plain) {
                text->showTextUtf8(t.plain);
                continue;
            }
            const uint32_t* format = Application::stringTable()->translate(t.key);
            ASSERT_NE(nullptr, format) << t.key;
            if (std::u32string(reinterpret_cast<const char32_t*>(format)).find(U'%') != std::u32string::npos)
                text->setTextfW(format, 25, 11);
            else
                text->setTranslatedText(t.key);
        }
    }
};

TEST_P(TextFitTest, EveryDialogsTextsStayInsideTheirBoxesOnTheTabletAndThePhone)
{
    std::vector<std::string> faults;
    int texts = 0;
    const int measured = eachDialog([&](uiDialog* dialog, const std::string& file, const std::string& where) {
        for (const std::string& line : overflows(dialog, file, where, &texts))
            faults.push_back(line);
    });
    EXPECT_GE(measured, 2 * 40) << "every dialog at both screens";
    EXPECT_GE(texts, 2 * 300) << "texts laid out in their fonts";
    EXPECT_TRUE(faults.empty()) << report(faults, "texts run over their boxes");
}

TEST_P(TextFitTest, NoCaptionFillsItsButtonEdgeToEdge)
{
    std::vector<std::string> faults;
    eachDialog([&](uiDialog* dialog, const std::string&, const std::string& where) {
        captionsFillingFaces(dialog, where, &faults);
    });
    EXPECT_TRUE(faults.empty()) << report(faults, "captions fill their buttons");
}

// Rows are laid out in every language.
class RowTest : public TextFitTest { };

TEST_P(RowTest, EveryRowKeepsItsValueClearOfItsLabel)
{
    std::vector<std::string> faults;
    eachDialog([&](uiDialog* dialog, const std::string& file, const std::string& where) {
        rowsRunTogether(dialog, file, where, &faults);
    });
    EXPECT_TRUE(faults.empty()) << report(faults, "rows run together");
}

// The map select's lock text is white: over a map of any colour (sand,
// water, snow) it reads only on a dark shade drawn over the map's picture.
TEST_P(TextFitTest, TheLockTextLiesOnADarkShadeOverTheMap)
{
    uiDialog* dialog = showDialog("data/scripts/interface/mapselect.ui");
    ASSERT_NE(nullptr, dialog);
    for (int i = 0; i < 3; ++i)
        frame(1.0f / 30.0f);
    showWhatTheGameShows(dialog, "mapselect.ui");
    Object* preview = Object::find(dialog, &uiWidget::s_type, "...Level_Preview", 0);
    auto* text = static_cast<uiTextWidget*>(Object::find(dialog, &uiTextWidget::s_type, "...Text_Locked", 0));
    ASSERT_NE(nullptr, preview);
    ASSERT_NE(nullptr, text);
    ASSERT_GT(text->textWidth(), 0.0f);
    const Rect drawn = drawnIn(text, dialog);
    // In drawing order: what comes after the preview, outside it, lies over the map.
    std::vector<Object*> widgets;
    collect(dialog, &uiWidget::s_type, &widgets);
    const auto previewAt = std::find(widgets.begin(), widgets.end(), preview);
    std::string seen;
    bool shaded = false;
    for (auto it = previewAt; it != widgets.end(); ++it) {
        if (!(*it)->getType()->isA(&uiBackground::s_type) || isAncestor(preview, *it))
            continue;
        auto* back = static_cast<uiBackground*>(*it);
        if (!shownIn(back, dialog) || !inDialog(back, dialog, back->bounds()).contains(drawn))
            continue;
        int rgba[4];
        if (!centreTexel(back, rgba))
            continue;
        seen += " " + fullName(back) + " (" + std::to_string(rgba[0]) + " " + std::to_string(rgba[1]) + " " +
            std::to_string(rgba[2]) + " " + std::to_string(rgba[3]) + ")";
        // Most of the map hidden, and what covers it dark: the white reads.
        if (rgba[3] >= 170 && std::max({rgba[0], rgba[1], rgba[2]}) <= 64)
            shaded = true;
    }
    EXPECT_TRUE(shaded) << "\"" << utf8(text->displayText()) << "\" " << str(drawn)
                        << " over the map without a dark shade; art over it:" << (seen.empty() ? " none" : seen);
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, testing::Values("english", "french"));
INSTANTIATE_TEST_SUITE_P(Languages, RowTest, testing::Values("english", "french"));

float middleX(const Rect& r)
{
    return 0.5f * (r.x0 + r.x1);
}

float middleY(const Rect& r)
{
    return 0.5f * (r.y0 + r.y1);
}

// A row of every list the game fills at run time, as the game adds it.
void fillLists(uiDialog* dialog)
{
    std::vector<Object*> lists;
    collect(dialog, &uiList::s_type, &lists);
    for (Object* o : lists) {
        std::vector<Object*> items;
        collect(o, &uiListItem::s_type, &items);
        if (items.empty() && !o->getType()->isA(&uiMenu::s_type))
            static_cast<uiList*>(o)->addItemUtf8("1.  Player  12,345", 1, nullptr);
    }
}

// The faults of layout beyond texts: a control's face (or a small framed
// field) over a panel's rim or over another face, a text across a rim, a
// row (a face at least half its panel's width) off its panel's centre, a
// pop-up list that lets what is under it show through, a centred text drawn
// off the centre, and a text entry's text off its field's middle or its
// caret drawn inside its text.
class LayoutTest : public TextFitTest {
protected:
    // Texts outside the controls that touch framed art lie on its face.
    static void textsAcrossRims(uiDialog* dialog, const std::string& file, const std::string& where,
        const std::vector<Art>& art, std::vector<std::string>* out)
    {
        std::vector<Object*> texts;
        collect(dialog, &uiTextWidget::s_type, &texts);
        for (Object* o : texts) {
            uiTextWidget* text = static_cast<uiTextWidget*>(o);
            if (!shownIn(text, dialog) || utf32(text->displayText()).empty() || !(text->textWidth() > 0.0f) ||
                controlOf(o, dialog))
                continue;
            const Rect drawn = drawnIn(text, dialog);
            for (const Art& box : art)
                if (!controlOf(box.widget, dialog) && box.rect.meets(drawn) &&
                    !roomFor(box.rect, box.panel).contains(drawn) && !neverTogether(file, o, box.widget))
                    out->push_back(where + " " + fullName(o) + " \"" + utf8(text->displayText()) + "\" " + str(drawn) +
                        " across the rim of " + fullName(box.widget) + " " + str(box.rect));
        }
    }

    // A face wide enough to be a row stands on its panel's middle.
    static void rowsOffCentre(const std::string& where, const std::vector<Art>& art, std::vector<std::string>* out)
    {
        for (const Art& row : art) {
            const Art* panel = nullptr;
            for (const Art& p : art)
                if (p.panel && &p != &row && p.rect.contains(row.rect) &&
                    (!panel || p.rect.area() < panel->rect.area()))
                    panel = &p;
            if (row.panel || !panel)
                continue;
            const Rect face = panel->rect.inset(kPanelRim);
            if (row.rect.x1 - row.rect.x0 < 0.5f * (face.x1 - face.x0))
                continue;
            if (std::fabs(middleX(row.rect) - middleX(panel->rect)) > 2.0f)
                out->push_back(where + " the row " + fullName(row.widget) + " " + str(row.rect) +
                    " off the centre of " + fullName(panel->widget) + " " + str(panel->rect));
        }
    }

    std::vector<std::string> faults(uiDialog* dialog, const std::string& file, const std::string& where)
    {
        std::vector<std::string> out;
        const std::vector<Art> art = artIn(dialog);
        textsAcrossRims(dialog, file, where, art, &out);
        rowsOffCentre(where, art, &out);
        for (const Art& box : art) {
            if (box.panel)
                continue;
            for (const Art& other : art) {
                // A face inside a panel's own frame lies on that panel too.
                if (&other == &box || !box.rect.meets(other.rect) || isAncestor(box.widget, other.widget) ||
                    (!other.panel && isAncestor(other.widget, box.widget)) ||
                    neverTogether(file, box.widget, other.widget))
                    continue;
                if (other.panel) {
                    // Wholly on the panel's face, clear of its rim, or off the panel.
                    if (!other.rect.inset(kPanelRim + kFaceMargin).contains(box.rect))
                        out.push_back(where + " " + fullName(box.widget) + " " + str(box.rect) + " over the rim of " +
                            fullName(other.widget) + " " + str(other.rect));
                } else if (&other < &box && controlOf(box.widget, dialog) != controlOf(other.widget, dialog) &&
                    !box.rect.contains(other.rect) && !other.rect.contains(box.rect)) {
                    // Faces side by side; a field on a bar lies wholly on it.
                    out.push_back(where + " " + fullName(box.widget) + " " + str(box.rect) + " against " +
                        fullName(other.widget) + " " + str(other.rect));
                }
            }
        }
        std::vector<Object*> pulldowns;
        collect(dialog, &uiPulldownMenu::s_type, &pulldowns);
        for (Object* o : pulldowns) {
            uiMenu* menu = static_cast<uiPulldownMenu*>(o)->menu();
            if (!menu || !dialog->openMenuObject(menu))
                continue;
            for (int i = 0; i < 2; ++i)
                frame(1.0f / 60.0f);
            uiBackground* back = backgroundOf(menu);
            const int alpha = back ? centreAlpha(back) : -1;
            if (alpha < 250)
                out.push_back(where + " the list of " + fullName(o) + " lets what is under it show through (alpha " +
                    std::to_string(alpha) + ")");
            dialog->clearFocus();
            frame();
        }
        std::vector<Object*> texts;
        collect(dialog, &uiTextWidget::s_type, &texts);
        for (Object* o : texts) {
            uiTextWidget* text = static_cast<uiTextWidget*>(o);
            uiWidget* parent = uiWidget::asWidget(o->getParent());
            if (!parent || !shownIn(text, dialog) || !(text->textWidth() > 0.0f) || controlOf(o, dialog))
                continue;
            float m[16];
            parent->getMatrixToAncestor(dialog, m);
            const float x = m[0] * text->position()[0] + m[12];
            if (std::fabs(x - 512.0f) > 0.5f)
                continue;
            const Rect drawn = drawnIn(text, dialog);
            if (std::fabs(0.5f * (drawn.x0 + drawn.x1) - 512.0f) > 2.0f)
                out.push_back(where + " " + fullName(o) + " \"" + utf8(text->displayText()) +
                    "\" placed on the centre, drawn " + str(drawn));
        }
        std::vector<Object*> entries;
        collect(dialog, &uiTextEntry::s_type, &entries);
        for (Object* o : entries) {
            uiTextEntry* entry = static_cast<uiTextEntry*>(o);
            entry->setTextUtf8("Player");
            entry->setFocus(1);
            for (int i = 0; i < 2; ++i)
                frame(1.0f / 60.0f);
            uiTextWidget* text = entry->textWidget();
            uiTextWidget* caret = entry->caretWidget();
            if (text && caret && text->textWidth() > 0.0f && caret->textWidth() > 0.0f) {
                const float t[4] = {0.0f, 0.0f, text->textWidth(), text->textHeight()};
                const float c[4] = {0.0f, 0.0f, caret->textWidth(), caret->textHeight()};
                const Rect typed = inDialog(text, dialog, t), bar = inDialog(caret, dialog, c);
                if (middleX(bar) < typed.x1)
                    out.push_back(
                        where + " " + fullName(o) + ": the caret " + str(bar) + " inside the text " + str(typed));
                // The field: the smallest face under the typed text.
                const Art* field = nullptr;
                for (const Art& box : art)
                    if (!box.panel && box.rect.holds(middleX(typed), middleY(typed)) &&
                        (!field || box.rect.area() < field->rect.area()))
                        field = &box;
                if (!field)
                    out.push_back(where + " " + fullName(o) + ": no field under the text " + str(typed));
                else if (std::fabs(middleY(typed) - middleY(field->rect)) > 3.0f)
                    out.push_back(where + " " + fullName(o) + ": the text " + str(typed) + " off the middle of " +
                        fullName(field->widget) + " " + str(field->rect));
            } else {
                out.push_back(where + " " + fullName(o) + ": no text or caret laid out");
            }
            entry->setFocus(0);
            entry->setTextUtf8("");
        }
        return out;
    }
};

TEST_P(LayoutTest, NoFaceOrTextCoversARimRowsStandCentredNoListShowsThroughAndTextsSitWherePlaced)
{
    const struct {
        const char* name;
        float size[2];
    } layouts[] = {{"tablet", {1024, 768}}, {"phone", {480, 320}}};
    std::vector<std::string> found;
    int dialogs = 0;
    const std::vector<std::string> files = dialogFiles();
    for (const auto& layout : layouts) {
        h->setScreenSize(layout.size);
        for (const std::string& path : files) {
            uiDialog* dialog = showDialog(path);
            ASSERT_NE(nullptr, dialog) << path;
            fillLists(dialog);
            for (int i = 0; i < 3; ++i)
                frame(1.0f / 30.0f);
            const std::string file = path.substr(path.rfind('/') + 1);
            showWhatTheGameShows(dialog, file);
            for (const std::string& line : faults(dialog, file, language() + " " + layout.name + " " + file))
                if (std::find(found.begin(), found.end(), line) == found.end())
                    found.push_back(line);
            ++dialogs;
            h->hideDialog(path.c_str());
            frame();
        }
    }
    EXPECT_GE(dialogs, 2 * 40);
    std::string all;
    for (const std::string& line : found)
        all += line + "\n";
    EXPECT_TRUE(found.empty()) << found.size() << " layout faults:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutTest, testing::Values("english", "french"));

// The sliders hold no text: one language shows them.
class SliderTest : public LayoutTest {
protected:
    std::string language() const override { return "english"; }
};

// A slider's knob stays on its track from one end of the range to the other.
TEST_F(SliderTest, EverySlidersKnobStaysOnItsTrack)
{
    std::vector<std::string> found;
    int sliders = 0;
    for (const std::string& path : dialogFiles()) {
        uiDialog* dialog = showDialog(path);
        ASSERT_NE(nullptr, dialog) << path;
        std::vector<Object*> bars;
        collect(dialog, &uiScrollBar::s_type, &bars);
        for (Object* o : bars) {
            uiScrollBar* bar = static_cast<uiScrollBar*>(o);
            uiBackground* track = backgroundOf(bar);
            uiBackground* knob = bar->thumb() ? backgroundOf(bar->thumb()) : nullptr;
            if (!track || !knob)
                continue;
            ++sliders;
            for (const float value : {bar->minimum(), bar->maximum()}) {
                bar->setValue(value);
                for (int i = 0; i < 2; ++i)
                    frame(1.0f / 60.0f);
                const Rect on = inDialog(track, dialog, track->bounds()), at = inDialog(knob, dialog, knob->bounds());
                if (at.x0 < on.x0 || at.x1 > on.x1)
                    found.push_back(fullName(o) + " at " + std::to_string(value) + ": the knob " + str(at) +
                        " past the track " + str(on));
            }
        }
        h->hideDialog(path.c_str());
        frame();
    }
    EXPECT_GE(sliders, 2) << "the sound and the music volume";
    EXPECT_TRUE(found.empty()) << report(found, "knobs off their tracks");
}

}  // namespace
