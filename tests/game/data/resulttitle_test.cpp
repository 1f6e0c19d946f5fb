// The result dialogs' titles glow for as long as the dialog shows; the glow
// holds neither the entrance open nor anything in the scene graph once the
// dialog is gone.
#include <string>

#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/ui/uitextwidget.h"
#include "tests/engine/scene/passcount.h"
#include "tests/game/data/dialogfixture.h"

namespace {

TEST_F(DataTest, AResultDialogsTitleGlowsWhileShownAndGoesWithTheDialog)
{
    // The last dialog on the screen stays until another is shown.
    ASSERT_NE(nullptr, showDialog("data/scripts/interface/game.ui"));
    // The hierarchy keeps the names it is given until it acts on them.
    for (const char* path : {"data/scripts/interface/levelcomplete.ui", "data/scripts/interface/rankup.ui",
             "data/scripts/interface/highscorenew.ui", "data/scripts/interface/gamewon.ui",
             "data/scripts/interface/challengeunlocked.ui"}) {
        SCOPED_TRACE(path);
        const int nodesBefore = liveNodes();
        uiDialog* dialog = showDialog(path);
        ASSERT_NE(nullptr, dialog);
        Object* title = Object::find(dialog, &uiTextWidget::s_type, "Title", 0);
        ASSERT_NE(nullptr, title);

        dialog->playEffect("TransIn", "Transition");
        int frames = 0;
        while (dialog->countEffectTag("Transition", 1) && frames < 60) {
            frame(1.0f / 30.0f);
            ++frames;
        }
        EXPECT_LE(frames, 13) << "the entrance ends within its own length";
        EXPECT_EQ(1, static_cast<objEffectBase*>(title)->isEffectPlaying("Idle", 0));
        const gfxSceneNode* titleNode = m_gfx->sceneGraph()->node(static_cast<objScene*>(title)->getSceneNode());
        EXPECT_EQ(1, passesUnder(titleNode));
        EXPECT_EQ(1, passesUnder(m_gfx->sceneGraph()->node(dialog->getSceneNode()))) << "the title's pass only";
        const gfxSceneNode* pass = titleNode ? titleNode->firstChild : nullptr;
        ASSERT_NE(nullptr, pass);
        const int32_t texture = static_cast<const gfxRenderTargetDesc*>(pass->desc)->texture;

        dialog->playEffect("TransOut", "Transition");
        for (int i = 0; i < 30; ++i)
            frame(1.0f / 30.0f);
        EXPECT_EQ(0, dialog->countEffectTag("Transition", 1));
        ASSERT_EQ(1, h->hideDialog(path));
        frame();
        EXPECT_EQ(nodesBefore, liveNodes()) << "a node outlived the dialog";
        EXPECT_EQ(0, static_cast<objEffectBase*>(title)->isEffectPlaying("Idle", 1));
        if (texture != -1) {
            EXPECT_EQ(0, m_gfx->resourceManager()->getReferenceCount(texture)) << "the pass's texture outlived it";
        }
    }
}

}  // namespace
