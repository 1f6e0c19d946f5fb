/*
 * Checks how an inpContext gathers items and how their bindings are saved and loaded. Contexts are
 * filled call by call, or by a declare callback for the one with static lifetime, and small
 * helpers flatten the linked items and bindings into string vectors that EXPECT_EQ can compare and
 * print. For the file tests a context must hold its items before serializeIn() reads, because the
 * file's groups are matched to items by name.
 */
#include "engine/input/inpcontext.h"

#include <string>
#include <vector>

#include "engine/platform/gvfileiter.h"
#include "tests/engine/input/inputfixture.h"

namespace {

std::vector<std::string> itemNames(const inpContext& context)
{
    std::vector<std::string> out;
    for (const inpItem* item = context.items(); item; item = item->next)
        out.push_back(item->name);
    return out;
}

// The first binding is a member of the item and only later ones hang off next, so the result has
// at least one entry, an empty string if no text was given. The item must not be null, which
// findItem() can return.
std::vector<std::string> bindingTexts(const inpItem* item)
{
    std::vector<std::string> out;
    for (const inpBinding* b = &item->binding; b; b = b->next)
        out.push_back(b->text);
    return out;
}

const inpItem* findItem(const inpContext& context, const std::string& name)
{
    for (const inpItem* item = context.items(); item; item = item->next)
        if (name == item->name)
            return item;
    return nullptr;
}

// Writes or reads the context's bindings inside "Input" of the file, as mode says.
int serializeIn(const std::string& path, int mode, inpContext* context)
{
    // The result is -1 if the file or its group can't be opened or saved, otherwise what
    // serializeBindings() returned, so a test can tell 0 for a missing context group from a failed
    // file.
    GVFileIter cursor(path.c_str(), mode);
    if (!cursor.isLoaded() && cursor.load(1) != 1)
        return -1;
    if (!cursor.beginGroup("Input"))
        return -1;
    const int result = context->serializeBindings(&cursor);
    cursor.endGroup();
    // Only a write has to be saved, and this happens after the group is closed. Success is save()
    // handing back WRITE.
    if (mode == GVFileIter::WRITE && cursor.save(0) != GVFileIter::WRITE)
        return -1;
    return result;
}

class InpContextTest : public InputTest { };

TEST_F(InpContextTest, ItemsStackNewestFirstAndLaterCallsApplyToTheNewest)
{
    inpContext context(0, "Keys", nullptr);
    EXPECT_EQ(nullptr, inpContext::setItemTarget(&context, &context)) << "no items yet";
    inpContext::addBinding(&context, "Keyboard.A");  // nothing to add to

    inpContext::addAction(&context, "First", "First item", recordButton, "Keyboard.1", 0);
    inpContext::addAction(&context, "Second", nullptr, recordButton, "Keyboard.2", 0);
    inpContext::addAction(&context, "Third", nullptr, recordButton, nullptr, 2);
    EXPECT_EQ((std::vector<std::string> {"Third", "Second", "First"}), itemNames(context));

    // The third has an empty first binding, which the first added text fills.
    inpContext::addBinding(&context, "Keyboard.Escape");
    inpContext::addBinding(&context, "Keyboard.Shift+Keyboard.Tab");
    EXPECT_EQ((std::vector<std::string> {"Keyboard.Escape", "Keyboard.Shift+Keyboard.Tab"}),
        bindingTexts(findItem(context, "Third")));
    EXPECT_EQ((std::vector<std::string> {"Keyboard.2"}), bindingTexts(findItem(context, "Second")));

    int target = 0;
    inpItem* third = inpContext::setItemTarget(&context, &target);
    ASSERT_NE(nullptr, third);
    EXPECT_STREQ("Third", third->name);
    EXPECT_EQ(&target, third->target);
    EXPECT_EQ(&context, third->context);
    EXPECT_EQ(2, third->flags);
    // Nothing resolves this context, so the bindings hold only their text and the indices still
    // read -1, for a chord as well as for a plain key.
    for (const inpBinding* b = &third->binding; b; b = b->next)
        EXPECT_EQ((std::vector<int> {-1, -1, -1, -1}),
            (std::vector<int> {b->modifierDevice, b->modifierInput, b->device, b->input}));
}

TEST_F(InpContextTest, LongNamesAreCut)
{
    // Both lengths exceed the limits: of 80 characters 63 stay in a context name and 31 in an item
    // name, and of 300 characters 255 stay in a binding text.
    const std::string longName(80, 'n');
    const std::string longText(300, 't');
    inpContext context(0, longName.c_str(), nullptr);
    inpContext::addAction(&context, longName.c_str(), nullptr, recordButton, longText.c_str(), 0);
    EXPECT_EQ(std::string(63, 'n'), context.name());
    EXPECT_EQ(std::string(31, 'n'), context.items()->name);
    EXPECT_EQ(std::string(255, 't'), context.items()->binding.text);
}

// Declared ahead because the context takes the function as an argument while the function's body
// refers to the context.
void declareClient();
inpContext g_client(1, "enClientLocal", nullptr, declareClient);

void declareClient()
{
    inpContext::addAction(&g_client, "ToggleStats", "Toggle Stats", recordButton, "Keyboard.F2", 0);
    inpContext::addBinding(&g_client, "Controller.LeftShoulder+Controller.Y");
    inpContext::addAction(&g_client, "ScreenShot", "Screen Shot", recordButton, "Keyboard.PrintScreen", 0);
    inpContext::addTouches(&g_client, "Touches", nullptr, recordTouches, "Touch.Touches", inpItem::FIXED);
}

TEST_F(InpContextTest, DeclaredContextsJoinTheProcessListAndDeclareRebuildsItems)
{
    bool listed = false;
    for (inpContext* c = inpContext::s_first(); c; c = c->next())
        listed = listed || c == &g_client;
    EXPECT_TRUE(listed);
    EXPECT_FALSE(g_client.isRuntime());
    EXPECT_EQ(1, g_client.priority());

    g_client.declare();
    g_client.declare();  // a second run replaces the items, it does not add to them
    EXPECT_EQ((std::vector<std::string> {"Touches", "ScreenShot", "ToggleStats"}), itemNames(g_client));
    // The context outlives the test, so its items are dropped here and not left for whichever test
    // uses it next.
    g_client.clearItems();
    EXPECT_EQ(nullptr, g_client.items());
}

TEST_F(InpContextTest, BindingsRoundTripThroughThePreferencesFile)
{
    g_client.declare();
    ASSERT_EQ(1, serializeIn(prefsPath(), GVFileIter::WRITE, &g_client));
    const std::string written = readPrefs();
    EXPECT_NE(std::string::npos, written.find("inpContext enClientLocal")) << written;
    EXPECT_NE(std::string::npos, written.find("inpItem ToggleStats")) << written;
    EXPECT_NE(std::string::npos, written.find("\"Controller.LeftShoulder+Controller.Y\"")) << written;
    EXPECT_EQ(std::string::npos, written.find("Touches")) << "fixed items stay out of the file";

    // The player rebinds the first and adds a third; the code's second stays.
    std::string edited = written;
    const std::string f2 = "\"Keyboard.F2\"";
    // Binding_3 lands directly below the rebound value, not at the end of the group, yet the
    // expected list has Home third: the number decides, not the position. If the F2 text were not
    // found, replace() would throw std::out_of_range.
    edited.replace(edited.find(f2), f2.size(), "\"Keyboard.F3\"\r\n      Binding_3 = \"Keyboard.Home\"");
    writePrefs(edited);

    // Puts the code's bindings back first, so the F3 and Home expected below can only come from
    // the file.
    g_client.declare();
    ASSERT_EQ(1, serializeIn(prefsPath(), GVFileIter::READ, &g_client));
    EXPECT_EQ((std::vector<std::string> {"Keyboard.F3", "Controller.LeftShoulder+Controller.Y", "Keyboard.Home"}),
        bindingTexts(findItem(g_client, "ToggleStats")));
    EXPECT_EQ((std::vector<std::string> {"Keyboard.PrintScreen"}), bindingTexts(findItem(g_client, "ScreenShot")));
    g_client.clearItems();
}

TEST_F(InpContextTest, ReadingStopsAtTheFirstMissingNumber)
{
    // Binding_2 is absent, so Binding_3 is not reached and Keyboard.O alone replaces the code's
    // Keyboard.Enter.
    writePrefs("Input\r\n{\r\n  inpContext Keys\r\n  {\r\n    inpItem Open\r\n    {\r\n"
               "      Binding_1 = \"Keyboard.O\"\r\n      Binding_3 = \"Keyboard.P\"\r\n    }\r\n  }\r\n}\r\n");
    inpContext context(0, "Keys", nullptr);
    inpContext::addAction(&context, "Open", nullptr, recordButton, "Keyboard.Enter", 0);
    inpContext::addAction(&context, "Close", nullptr, recordButton, "Keyboard.Escape", 0);
    ASSERT_EQ(1, serializeIn(prefsPath(), GVFileIter::READ, &context));
    EXPECT_EQ((std::vector<std::string> {"Keyboard.O"}), bindingTexts(findItem(context, "Open")));
    EXPECT_EQ((std::vector<std::string> {"Keyboard.Escape"}), bindingTexts(findItem(context, "Close")))
        << "an item without a group keeps its bindings";

    inpContext other(0, "Other", nullptr);
    inpContext::addAction(&other, "Open", nullptr, recordButton, "Keyboard.Enter", 0);
    EXPECT_EQ(0, serializeIn(prefsPath(), GVFileIter::READ, &other)) << "no group for the context";
}

TEST_F(InpContextTest, AContextOfFixedItemsWritesNoGroup)
{
    // The only item is FIXED, so there is nothing to write. The call still returns 1, and not even
    // an empty group with the context's name may appear.
    inpContext context(0, "Fixed", nullptr);
    inpContext::addTouches(&context, "Touches", nullptr, recordTouches, "Touch.Touches", inpItem::FIXED);
    ASSERT_EQ(1, serializeIn(prefsPath(), GVFileIter::WRITE, &context));
    EXPECT_EQ(std::string::npos, readPrefs().find("Fixed")) << readPrefs();
}

}  // namespace
