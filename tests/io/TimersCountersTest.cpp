// Timers and counters through the host interface against the virtual IP
// engine, whose timer and counter features keep their values per selected
// unit.
//
// The engine's enumerations (entry = value): TimerSelector Timer1..Timer4
// 0..3; TimerTriggerSource Off 2, Continuous 3, PLC_Q 4, Line0..Line3 5..8;
// TimerTriggerActivation RisingEdge 1, FallingEdge 2, AnyEdge 3, LevelHigh 4,
// LevelLow 5; CounterSelector Counter1..Counter4 0..3; the counter event and
// reset sources Off 0, Line0..Line3 1..4, FrameValid 5, LineValid 6,
// Timer1End..Timer4End 16..19, SoftwareSignal 258; CounterResetActivation
// RisingEdge 0, FallingEdge 1, AnyEdge 2, LevelHigh 3, LevelLow 4.
#include <climits>
#include <string>
#include <vector>

#include "IoTestSupport.h"

namespace zyn::test {
namespace {

using TimersCountersTest = IoTest;

// Passes timer and counter records through the host calls and checks the recorded writes, the
// result codes and the records read back. A set call writes the selector first and then the five
// settings, while a get call writes only the selector and reads the settings of that unit. The
// selector has to come first because the engine keeps separate values per unit. Trigger codes of a
// timer are translated on the way in but not on the way out, so a timer does not read back as it
// was set; counter fields are engine entry values in both directions.
TimerConfig Timer(uint32_t duration, uint32_t delay, uint32_t granularity, int32_t source,
                  int32_t activation) {
    return TimerConfig{duration, delay, granularity, source, activation};
}

// Also serves to show that a refused call left the caller's record alone, so a field added to the
// record must be compared here too, or a change to it would go unseen.
bool operator==(const TimerConfig& a, const TimerConfig& b) {
    return a.DurationRaw == b.DurationRaw && a.DelayRaw == b.DelayRaw &&
           a.GranularityFactor == b.GranularityFactor && a.TriggerSource == b.TriggerSource &&
           a.TriggerActivation == b.TriggerActivation;
}

// Compares member by member, so any padding bytes in the record have no influence. The refusal and
// round-trip tests for counters rest on it.
bool operator==(const CounterConfig& a, const CounterConfig& b) {
    return a.EventSource == b.EventSource && a.DecrementEventSource == b.DecrementEventSource &&
           a.ResetActivation == b.ResetActivation && a.ResetSource == b.ResetSource &&
           a.Duration == b.Duration;
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

TEST_F(TimersCountersTest, SetTimerSelectsByNameAndWritesTheFeaturesInOrder) {
    // The index counts from zero, so 2 selects Timer3. Source code 1 becomes Continuous and
    // activation code 4 becomes LevelLow.
    TimerConfig config = Timer(1000, 20, 3, 1, 4);
    EXPECT_EQ(Host()->SetTimer(2, &config), 0);
    const std::vector<FeatureWrite> expected = {{"TimerSelector", "Timer3"},
                                                {"TimerDurationRaw", "1000"},
                                                {"TimerDelayRaw", "20"},
                                                {"TimerGranularityFactor", "3"},
                                                {"TimerTriggerSource", "Continuous"},
                                                {"TimerTriggerActivation", "LevelLow"}};
    EXPECT_EQ(FeatureWrites(), expected);
}

TEST_F(TimersCountersTest, TimerIndexUsesItsLowByteAndRefusesAbove3) {
    struct Case {
        int32_t index;
        int32_t result;
        const char* selected;  // null: nothing written
    };
    // The low byte decides: 259 is 0x103 and selects Timer4, 260 gives 4 and -1 gives 255, both
    // above 3 and refused with 18.
    const Case cases[] = {{0, 0, "Timer1"},   {1, 0, "Timer2"},   {3, 0, "Timer4"},
                          {259, 0, "Timer4"}, {256, 0, "Timer1"}, {4, 18, nullptr},
                          {260, 18, nullptr}, {255, 18, nullptr}, {-1, 18, nullptr}};
    for (const Case& c : cases) {
        // Both directions share the index rule, so each case runs through SetTimer and GetTimer
        // with a fresh record and an empty write list.
        for (bool set : {true, false}) {
            camera_->ClearRecord();
            TimerConfig config = Timer(5, 6, 7, 0, 0);
            const TimerConfig before = config;
            const int32_t result =
                set ? Host()->SetTimer(c.index, &config) : Host()->GetTimer(c.index, &config);
            EXPECT_EQ(result, c.result) << (set ? "SetTimer " : "GetTimer ") << c.index;
            const std::vector<FeatureWrite> writes = FeatureWrites();
            if (c.selected == nullptr) {
                // The index is checked before anything is sent, so not even the selector appears
                // in the record.
                EXPECT_TRUE(writes.empty()) << c.index;
                EXPECT_TRUE(config == before) << "GetTimer " << c.index << " touched the record";
            } else {
                ASSERT_FALSE(writes.empty()) << c.index;
                EXPECT_EQ(writes.front(), FeatureWrite("TimerSelector", c.selected)) << c.index;
                // Setting writes the selector and five settings; reading needs the selector alone.
                EXPECT_EQ(writes.size(), set ? 6u : 1u) << c.index;
            }
        }
    }
}

TEST_F(TimersCountersTest, EveryTriggerActivationCodeWritesItsEntry) {
    struct Case {
        int32_t code;
        const char* entry;
    };
    // Host codes are not the engine's values: 4 writes LevelLow, which the engine holds as 5.
    // Codes outside 0..4, negative ones included, end up as AnyEdge.
    const Case cases[] = {{0, "RisingEdge"}, {1, "LevelHigh"},  {2, "RisingEdge"},
                          {3, "AnyEdge"},    {4, "LevelLow"},   {5, "AnyEdge"},
                          {-1, "AnyEdge"},   {1000, "AnyEdge"}, {INT32_MIN, "AnyEdge"}};
    for (const Case& c : cases) {
        camera_->ClearRecord();
        TimerConfig config = Timer(1, 1, 1, 1, c.code);
        EXPECT_EQ(Host()->SetTimer(0, &config), 0);
        const std::vector<FeatureWrite> writes = FeatureWrites();
        ASSERT_EQ(writes.size(), 6u) << "code " << c.code;
        // The activation is the last of the six writes, so back() picks it.
        EXPECT_EQ(writes.back(), FeatureWrite("TimerTriggerActivation", c.entry))
            << "code " << c.code;
    }
}

TEST_F(TimersCountersTest, OnlyTriggerSourceCode1WritesContinuous) {
    struct Case {
        int32_t code;
        const char* entry;
    };
    // Any code but 1 in this list gives PLC_Q, even 3, which is the engine's own value for
    // Continuous.
    const Case cases[] = {{1, "Continuous"}, {0, "PLC_Q"},  {2, "PLC_Q"},
                          {3, "PLC_Q"},      {-1, "PLC_Q"}, {INT32_MAX, "PLC_Q"}};
    for (const Case& c : cases) {
        camera_->ClearRecord();
        TimerConfig config = Timer(1, 1, 1, c.code, 0);
        EXPECT_EQ(Host()->SetTimer(1, &config), 0);
        const std::vector<FeatureWrite> writes = FeatureWrites();
        ASSERT_EQ(writes.size(), 6u) << "code " << c.code;
        // Index 4 is the trigger source, after the selector, duration, delay and granularity.
        EXPECT_EQ(writes[4], FeatureWrite("TimerTriggerSource", c.entry)) << "code " << c.code;
    }
}

TEST_F(TimersCountersTest, GetTimerGivesTheDeviceEntryValuesOfEachTimer) {
    // Both timers are set before either is read, so a get call that skipped its selection would
    // return the values of the other one.
    TimerConfig first = Timer(1000, 20, 3, 1, 4);      // Continuous, LevelLow
    TimerConfig last = Timer(0xFFFFFFFF, 7, 9, 0, 3);  // PLC_Q, AnyEdge
    ASSERT_EQ(Host()->SetTimer(0, &first), 0);
    ASSERT_EQ(Host()->SetTimer(3, &last), 0);

    TimerConfig read{};
    EXPECT_EQ(Host()->GetTimer(0, &read), 0);
    EXPECT_EQ(read.DurationRaw, 1000u);
    EXPECT_EQ(read.DelayRaw, 20u);
    EXPECT_EQ(read.GranularityFactor, 3u);
    EXPECT_EQ(read.TriggerSource, 3);      // the device's "Continuous", not host code 1
    EXPECT_EQ(read.TriggerActivation, 5);  // the device's "LevelLow", not host code 4

    EXPECT_EQ(Host()->GetTimer(259, &read), 0);
    // The record still holds the first timer's values, so all five fields must be overwritten.
    // Source code 0 was written as PLC_Q and returns as 4; AnyEdge is 3 on both sides. The index
    // 259 has low byte 3.
    EXPECT_TRUE(read == Timer(0xFFFFFFFF, 7, 9, 4, 3));
}

TEST_F(TimersCountersTest, TimerFeaturesTheDeviceLacksAreSkippedAndReadAsZero) {
    // Takes away one setting but keeps the selector, whose absence would fail the call instead.
    camera_->RemoveFeature("TimerDelayRaw");
    TimerConfig config = Timer(11, 12, 13, 1, 1);
    EXPECT_EQ(Host()->SetTimer(1, &config), 0);
    std::vector<std::string> expected = {"TimerSelector", "TimerDurationRaw",
                                         "TimerGranularityFactor", "TimerTriggerSource",
                                         "TimerTriggerActivation"};
    EXPECT_EQ(WrittenNames(), expected);

    // Filled with 99 so that the missing delay must be stored as 0 and cannot simply keep what the
    // caller had.
    TimerConfig read = Timer(99, 99, 99, 99, 99);
    EXPECT_EQ(Host()->GetTimer(1, &read), 0);
    // Source code 1 comes back as Continuous = 3 and activation code 1 as LevelHigh = 4.
    EXPECT_TRUE(read == Timer(11, 0, 13, 3, 4));
}

// ---------------------------------------------------------------------------
// Counters
// ---------------------------------------------------------------------------

TEST_F(TimersCountersTest, SetCounterSelectsByValueAndWritesTheFeaturesInOrder) {
    // These numbers go to the engine untranslated: 5 is FrameValid, 16 Timer1End, 3 LevelHigh and
    // 19 Timer4End. The selector likewise takes the index 2 as the entry value of Counter3.
    CounterConfig config{5, 16, 3, 19, 0xFFFFFFFF};
    EXPECT_EQ(Host()->SetCounter(2, &config), 0);
    const std::vector<FeatureWrite> expected = {{"CounterSelector", "Counter3"},
                                                {"CounterEventSource", "FrameValid"},
                                                {"CounterDecrementEventSource", "Timer1End"},
                                                {"CounterResetActivation", "LevelHigh"},
                                                {"CounterResetSource", "Timer4End"},
                                                {"CounterDuration", "4294967295"}};
    EXPECT_EQ(FeatureWrites(), expected);
}

TEST_F(TimersCountersTest, CounterDurationIsZeroExtended) {
    struct Case {
        uint32_t duration;
        const char* written;
    };
    // The top bit is what matters: widened with its sign, 0xFFFFFFFF would be written as -1 and
    // 0x80000000 as -2147483648.
    const Case cases[] = {
        {0xFFFFFFFF, "4294967295"}, {0x80000000, "2147483648"}, {0, "0"}, {12345, "12345"}};
    for (const Case& c : cases) {
        camera_->ClearRecord();
        CounterConfig config{0, 0, 0, 0, c.duration};
        EXPECT_EQ(Host()->SetCounter(1, &config), 0);
        const std::vector<FeatureWrite> writes = FeatureWrites();
        ASSERT_EQ(writes.size(), 6u);
        EXPECT_EQ(writes.back(), FeatureWrite("CounterDuration", c.written));
        // The nines are no tested duration, so the value compared below must come from the device.
        CounterConfig read{9, 9, 9, 9, 9};
        EXPECT_EQ(Host()->GetCounter(1, &read), 0);
        EXPECT_EQ(read.Duration, c.duration);
    }
}

TEST_F(TimersCountersTest, GetCounterStoresTheLowByteOfEachEntryValue) {
    struct Case {
        const char* feature;
        // A pointer to member pairs each feature with the record byte it fills, so one loop can
        // check all three sources.
        uint8_t CounterConfig::*field;
    };
    const Case cases[] = {{"CounterEventSource", &CounterConfig::EventSource},
                          {"CounterDecrementEventSource", &CounterConfig::DecrementEventSource},
                          {"CounterResetSource", &CounterConfig::ResetSource}};
    for (const Case& c : cases) {
        CounterConfig config{0, 0, 0, 0, 0};
        ASSERT_EQ(Host()->SetCounter(1, &config), 0);  // counter 2 is the one selected
        // Planted on the device directly, because a byte in the host's record cannot carry 258.
        DeviceFeature(c.feature)->StoreEnumValue(EntryValue(c.feature, "SoftwareSignal"));
        // Guards the expected result: 258 is 0x102, so its low byte is 2. A missing entry would
        // give -1 and make the check below meaningless.
        ASSERT_EQ(EntryValue(c.feature, "SoftwareSignal"), 258);
        CounterConfig read{9, 9, 9, 9, 9};
        EXPECT_EQ(Host()->GetCounter(1, &read), 0);
        // Only the field of this case is compared; the other sources were set to 0 above.
        EXPECT_EQ(read.*c.field, 2) << c.feature;
    }
}

TEST_F(TimersCountersTest, EachCounterKeepsItsOwnSettings) {
    // The two records differ in every field, and both are stored before the first read, so
    // mixed-up counters cannot go unnoticed.
    CounterConfig first{1, 2, 4, 16, 100};
    CounterConfig last{6, 0, 1, 19, 0xFFFFFFFF};
    ASSERT_EQ(Host()->SetCounter(0, &first), 0);
    ASSERT_EQ(Host()->SetCounter(3, &last), 0);
    CounterConfig read{};
    EXPECT_EQ(Host()->GetCounter(0, &read), 0);
    // The whole record comes back equal, since counter values are not translated and these sources
    // all fit in a byte.
    EXPECT_TRUE(read == first);
    EXPECT_EQ(Host()->GetCounter(259, &read), 0);  // low byte 3
    EXPECT_TRUE(read == last);
}

TEST_F(TimersCountersTest, ACounterTheSelectorRefusesFailsTheCallAndTouchesNoCounter) {
    // The engine has Counter1..Counter4 (0..3): low bytes 4 and 9 name none.
    // The call used to go on with the counter selected before and report 0.
    CounterConfig selected{1, 1, 1, 1, 7};
    ASSERT_EQ(Host()->SetCounter(2, &selected), 0);
    // The low bytes are 9, 4 and 255, all beyond the last entry value 3.
    for (int32_t index : {9, 260, 255}) {
        camera_->ClearRecord();
        // Every setting is a valid entry, so the index is the only possible reason for the
        // refusal.
        CounterConfig config{6, 6, 4, 6, 99};
        EXPECT_EQ(Host()->SetCounter(index, &config), 18) << index;
        // The refused selector write leaves no entry either, and none of the five settings follows
        // it.
        EXPECT_TRUE(FeatureWrites().empty()) << index;
        CounterConfig read{9, 9, 9, 9, 9};
        const CounterConfig before = read;
        EXPECT_EQ(Host()->GetCounter(index, &read), 18) << index;
        EXPECT_TRUE(read == before) << "GetCounter " << index << " touched the record";
    }
    CounterConfig read{};
    // Counter 3 was the one selected before the refused calls, so it is the one that would have
    // taken their values, such as the duration 99.
    EXPECT_EQ(Host()->GetCounter(2, &read), 0);
    EXPECT_TRUE(read == selected) << "counter 3 was changed through a refused index";
}

TEST_F(TimersCountersTest, ADeviceWithoutTheSelectorFailsTheCallWith16385) {
    // A selector that is missing gives 16385, unlike one that is present but refuses the index,
    // which gives 18.
    camera_->RemoveFeature("CounterSelector");
    camera_->RemoveFeature("TimerSelector");
    CounterConfig counter{1, 1, 1, 1, 7};
    EXPECT_EQ(Host()->SetCounter(0, &counter), 16385);
    EXPECT_EQ(Host()->GetCounter(0, &counter), 16385);
    TimerConfig timer = Timer(1, 2, 3, 1, 1);
    const TimerConfig before = timer;
    EXPECT_EQ(Host()->SetTimer(0, &timer), 16385);
    EXPECT_EQ(Host()->GetTimer(0, &timer), 16385);
    EXPECT_TRUE(timer == before);
    // The settings themselves still exist on the device, yet none is written when no unit can be
    // selected.
    EXPECT_TRUE(FeatureWrites().empty());
}

TEST_F(TimersCountersTest, NullRecordsGive18AndWriteNothing) {
    // Index 0 is valid in all four calls, so the result 18 can come only from the null record.
    EXPECT_EQ(Host()->SetCounter(0, nullptr), 18);
    EXPECT_EQ(Host()->GetCounter(0, nullptr), 18);
    EXPECT_EQ(Host()->SetTimer(0, nullptr), 18);
    EXPECT_EQ(Host()->GetTimer(0, nullptr), 18);
    // The pointer is tested before the selection, so the selector stays as it was.
    EXPECT_TRUE(FeatureWrites().empty());
}

TEST_F(TimersCountersTest, TimersAndCountersDoNotConsultTheDeviceLostFlag) {
    // With the same flag set, the PLC control bit calls return 102; the four calls here go through
    // to the device.
    device_->Link().DeviceLost() = 1;
    TimerConfig timer = Timer(1, 2, 3, 1, 0);
    CounterConfig counter{0, 0, 0, 0, 1};
    EXPECT_EQ(Host()->SetTimer(0, &timer), 0);
    EXPECT_EQ(Host()->GetTimer(0, &timer), 0);
    EXPECT_EQ(Host()->SetCounter(0, &counter), 0);
    EXPECT_EQ(Host()->GetCounter(0, &counter), 0);
    // Six writes for each set call and one selector write for each get call, 14 in all, prove that
    // the calls did reach the device.
    EXPECT_EQ(FeatureWrites().size(), 6u + 1u + 6u + 1u);
    device_->Link().DeviceLost() = 0;
}

}  // namespace
}  // namespace zyn::test
