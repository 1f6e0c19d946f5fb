// A save that fails during play tells the player once, with a strip on the
// screen, while the old save stays whole. The failure is injected into the
// save writer as the disk would report it (no room left).
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/runtime/object.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gamesavegamenotice.h"
#include "game/server/gamemessage.h"
#include "game/server/gameserver_zarvo_savegame_file.h"
#include "tests/engine/platform/temporaryfiles.h"
#include "tests/game/client/gameclientfixture.h"

namespace {

long noRoomLeft(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SaveGameNoticeTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeDialog("savegame_notice.ui", "SaveNotice", {}, "   uiTextWidget Text\n   {\n   }\n");
        writeServerScript({});
        start();
        m_save = dir + "/game.sav";
        const unsigned char old[] = {'o', 'l', 'd'};
        ASSERT_EQ(SAVE_OK, gameSaveFile::s_replace(m_save.c_str(), old, sizeof(old)));
        step(2);
    }

    void TearDown() override
    {
        gameSaveFile::s_setWriteFunction(nullptr);
        GameClientTest::TearDown();
    }

    // The client's frame with the notice's step, as the game runs it.
    void step(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            gameSaveGameNotice::s_update(hierarchy());
            frame();
        }
    }

    int failedSave()
    {
        const unsigned char fresh[] = {'n', 'e', 'w', '!'};
        gameSaveFile::s_setWriteFunction(noRoomLeft);
        const int result = gameSaveFile::s_replace(m_save.c_str(), fresh, sizeof(fresh));
        gameSaveFile::s_setWriteFunction(nullptr);
        return result;
    }

    uiDialog* notice() const
    {
        return static_cast<uiDialog*>(Object::find(hierarchy(), &uiDialog::s_type, "...SaveNotice", 0));
    }

    std::u32string shownText() const
    {
        uiDialog* dialog = notice();
        Object* text = dialog ? Object::find(dialog, &uiTextWidget::s_type, "...Text", 0) : nullptr;
        const uint32_t* shown = text ? static_cast<uiTextWidget*>(text)->displayText() : nullptr;
        return shown ? std::u32string(reinterpret_cast<const char32_t*>(shown)) : U"";
    }

    std::string m_save;
};

TEST_F(SaveGameNoticeTest, AFailedSaveIsToldOnceAndTheOldSaveStaysWhole)
{
    EXPECT_EQ(nullptr, notice());
    const int shownBefore = gameSaveGameNotice::s_timesShown();
    EXPECT_EQ(SAVE_WRITE_FAILED, failedSave());
    EXPECT_TRUE(gameSaveFile::s_outcome().diskFull);
    step(2);
    ASSERT_NE(nullptr, notice());
    EXPECT_EQ(U"Your progress could not be saved: the disk is full", shownText());
    EXPECT_EQ("old", readAll(m_save));
    EXPECT_TRUE(temporaryFilesOf(m_save).empty());

    // The saves every few seconds keep failing: no second notice.
    step(gameSaveGameNotice::SHOW_FRAMES);
    EXPECT_EQ(nullptr, notice()) << "the strip goes after a few seconds";
    EXPECT_EQ(SAVE_WRITE_FAILED, failedSave());
    step(2);
    EXPECT_EQ(nullptr, notice());
    EXPECT_EQ(shownBefore + 1, gameSaveGameNotice::s_timesShown());
    EXPECT_EQ("old", readAll(m_save));

    // Once a save works again, a new failure is news.
    const unsigned char fresh[] = {'n', 'e', 'w'};
    ASSERT_EQ(SAVE_OK, gameSaveFile::s_replace(m_save.c_str(), fresh, sizeof(fresh)));
    step(2);
    EXPECT_EQ(SAVE_WRITE_FAILED, failedSave());
    step(2);
    EXPECT_NE(nullptr, notice());
    EXPECT_EQ(shownBefore + 2, gameSaveGameNotice::s_timesShown());
    EXPECT_EQ("new", readAll(m_save));
}

}  // namespace
