/*
 * Checks the event scheduler from the outside: when events fire, in what order, and what survives
 * cancel, clear, save and load. Each test schedules events, moves time with update(), and compares
 * what the callback recorded in Fired with what is still linked in the scheduler's list. Ids are
 * handed out from 0 in scheduling order, so several tests expect literal ids. Cancelled events
 * stay linked, with kind -1, until the next update, and they are saved and loaded like the others.
 */
#include "game/server/gamescheduler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Callback target that logs firings in order. The scheduler pointer is dereferenced when
// clearInside is set, so a Fired with that flag must also point at a live scheduler; one that just
// records can leave it null.
struct Fired {
    gameScheduler* scheduler = nullptr;
    std::vector<int32_t> ids;
    std::vector<int32_t> kinds;
    bool clearInside = false;
};

void onEvent(void* data, gameSchedulerEvent* event)
{
    Fired* fired = static_cast<Fired*>(data);
    fired->ids.push_back(event->id);
    fired->kinds.push_back(event->kind);
    if (fired->clearInside)
        fired->scheduler->clear();
}

// Walks the intrusive list without changing it, so a cancelled event that has not been unlinked
// yet shows up as -1.
std::vector<int32_t> pendingKinds(const gameScheduler& s)
{
    std::vector<int32_t> kinds;
    for (const gameSchedulerEvent* e = s.getFirstEvent(); e; e = e->next)
        kinds.push_back(e->kind);
    return kinds;
}

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override
    {
        fired.scheduler = &scheduler;
        scheduler.setCallback(onEvent, &fired);
    }
    gameScheduler scheduler;
    Fired fired;
};

TEST_F(Scheduler, TriggerZeroFiresAtTheNextUpdateOnce)
{
    const int32_t id = scheduler.schedule(1, 0.0f, 0.0f);
    scheduler.update(0.0f);
    scheduler.update(0.5f);
    EXPECT_EQ(fired.ids, (std::vector<int32_t> {id}));
    EXPECT_TRUE(pendingKinds(scheduler).empty());
}

TEST_F(Scheduler, StrikesFireAsTheirTimesPass)
{
    for (int i = 0; i < 10; ++i)
        scheduler.schedule(2, 0.4f * i, 0.0f);
    // The steps add up to 0.1, 0.3, 0.9, 1.9 and 3.9 seconds, against triggers at 0, 0.4, 0.8 and
    // so on up to 3.6. The third step therefore passes 0.4 and 0.8 together and must fire ids 1
    // and 2 in that order.
    struct Step {
        float seconds;
        std::vector<int32_t> ids;  // ids fired by this update
    } steps[] = {{0.1f, {0}}, {0.2f, {}}, {0.6f, {1, 2}}, {1.0f, {3, 4}}, {2.0f, {5, 6, 7, 8, 9}}};
    for (const Step& step : steps) {
        fired.ids.clear();
        scheduler.update(step.seconds);
        EXPECT_EQ(fired.ids, step.ids) << "update by " << step.seconds;
    }
    EXPECT_TRUE(pendingKinds(scheduler).empty());
}

TEST_F(Scheduler, CancelThenRescheduleLeavesOnlyTheNewEvent)
{
    scheduler.schedule(1, 5.0f, 0.0f);
    scheduler.schedule(2, 5.0f, 0.0f);
    scheduler.cancel(1);
    const int32_t fresh = scheduler.schedule(1, 5.0f, 0.0f);
    // Cancelling keeps the node and overwrites its kind, so the new kind 1 event is appended
    // behind it instead of reusing its place. The next update unlinks the -1 without firing it.
    EXPECT_EQ(pendingKinds(scheduler), (std::vector<int32_t> {-1, 2, 1}));
    scheduler.update(0.1f);
    EXPECT_EQ(pendingKinds(scheduler), (std::vector<int32_t> {2, 1}));
    EXPECT_EQ(scheduler.getFirstEvent()->next->id, fresh);
    EXPECT_TRUE(fired.ids.empty());
}

TEST_F(Scheduler, SpecialTriggersRepeatOrWait)
{
    // Negative triggers are modes, not times: -1 fires at each update and stays linked, -2 neither
    // fires nor ages.
    scheduler.schedule(3, -1.0f, 0.0f);
    scheduler.schedule(4, -2.0f, 7.0f);
    for (int i = 0; i < 3; ++i)
        scheduler.update(0.25f);
    EXPECT_EQ(fired.kinds, (std::vector<int32_t> {3, 3, 3}));
    const gameSchedulerEvent* every = scheduler.getFirstEvent();
    // Three updates of 0.25 plus 1 per firing give 3.75.
    EXPECT_FLOAT_EQ(every->elapsed, 3 * 1.25f) << "a repeating event gains 1 each time it fires";
    EXPECT_FLOAT_EQ(every->next->elapsed, 7.0f) << "a waiting event does not age";
}

TEST_F(Scheduler, ClearingFromTheCallbackDropsEverything)
{
    fired.clearInside = true;
    scheduler.schedule(1, 0.0f, 0.0f);
    scheduler.schedule(2, 0.0f, 0.0f);
    scheduler.schedule(3, 9.0f, 0.0f);
    scheduler.update(0.1f);
    // Kind 2 was due in the same update, so the update must notice that its list vanished during
    // the callback instead of following the old next pointer.
    EXPECT_EQ(fired.kinds, (std::vector<int32_t> {1}));
    EXPECT_TRUE(pendingKinds(scheduler).empty());
    EXPECT_EQ(scheduler.schedule(5, 1.0f, 0.0f), 3) << "ids keep counting after a clear";
}

TEST_F(Scheduler, SaveWritesCountThenKindTriggerElapsedLittleEndian)
{
    scheduler.schedule(2, 1.5f, 0.25f);
    scheduler.schedule(1, 9.0f, 0.0f);
    scheduler.cancel(1);
    ASSERT_EQ(scheduler.getSaveSize(), 4u + 2u * 12u);
    // Four spare bytes of 0xAB follow the 28 that save() may use, so a write past getSaveSize()
    // changes buffer[28].
    std::vector<uint8_t> buffer(scheduler.getSaveSize() + 4, 0xAB);
    uint8_t* cursor = buffer.data();
    ASSERT_EQ(scheduler.save(cursor), 1);
    EXPECT_EQ(cursor - buffer.data(), 28);
    const std::vector<uint8_t> expected = {
        2, 0, 0, 0,  // count
        2, 0, 0, 0, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x80, 0x3E,  // 2, 1.5, 0.25
        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x10, 0x41, 0x00, 0x00, 0x00, 0x00,  // cancelled, 9, 0
    };
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 28), expected);
    EXPECT_EQ(buffer[28], 0xAB);

    gameScheduler restored;
    Fired again;
    restored.setCallback(onEvent, &again);
    const uint8_t* in = buffer.data();
    ASSERT_EQ(restored.load(in, buffer.data() + 28), 1);
    EXPECT_EQ(in, buffer.data() + 28);
    EXPECT_EQ(pendingKinds(restored), (std::vector<int32_t> {2, -1}));
    EXPECT_FLOAT_EQ(restored.getFirstEvent()->elapsed, 0.25f);
    // The restored event starts at 0.25, and 0.25 + 1.25 equals its trigger of 1.5 exactly:
    // reaching the trigger is enough to fire.
    restored.update(1.25f);
    EXPECT_EQ(again.kinds, (std::vector<int32_t> {2}));
    EXPECT_TRUE(pendingKinds(restored).empty()) << "the cancelled event goes at the first update";
}

TEST_F(Scheduler, LoadStopsAtTheEndOfTheData)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int result;
        size_t events;
    } cases[] = {
        {{}, 0, 0}, {{0, 0, 0, 0}, 1, 0}, {{0xFF, 0xFF, 0xFF, 0xFF}, 1, 0},  // negative count reads nothing more
        {{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 1},  // second event missing
        {{0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}, 0, 0},  // huge count, short data
    };
    for (const Case& c : cases) {
        gameScheduler s;
        const uint8_t* cursor = c.bytes.data();
        EXPECT_EQ(s.load(cursor, c.bytes.data() + c.bytes.size()), c.result) << c.bytes.size() << " bytes";
        EXPECT_EQ(pendingKinds(s).size(), c.events) << c.bytes.size() << " bytes";
        // Holds on failure too: load() reports 0 but keeps the events read before the data ran
        // out, and its cursor stays within the buffer.
        EXPECT_LE(cursor, c.bytes.data() + c.bytes.size());
    }
}

}  // namespace
