// The configuration a connection remembers and replays after a
// reconnection: the last write of each feature in the order last written,
// stream and acquisition writes left out, every write replayed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aravis/GevRememberedConfiguration.h"

namespace {

using zynsdk::gev::RememberedConfiguration;
using zynsdk::gev::RememberedWrite;

// Feeds hand-built integer writes to a remembered configuration and checks what a replay hands
// back. Replayed flattens a replay into "name=value" strings, so one vector comparison covers both
// order and values. Tests about failures or about changes made during the replay pass their own
// callback to Replay instead. No device takes part: the PvResult the callback returns plays the
// outcome of the write.
RememberedWrite Integer(const std::string& name, int64_t value) {
    RememberedWrite write;
    write.name = name;
    write.kind = RememberedWrite::Kind::Integer;
    write.integer = value;
    return write;
}

std::vector<std::string> Replayed(const RememberedConfiguration& configuration) {
    std::vector<std::string> made;
    configuration.Replay([&](const RememberedWrite& write) {
        made.push_back(write.name + "=" + std::to_string(write.integer));
        return PvResult(PvResult::OK);
    });
    return made;
}

TEST(RememberedConfigurationTest, ReplaysTheLastWriteOfEachFeatureInTheOrderLastWritten) {
    RememberedConfiguration configuration;
    configuration.Remember(Integer("Width", 640));
    configuration.Remember(Integer("Height", 480));
    // Writing Width again drops the 640 and also moves Width behind Height, so the replay gives
    // Height=480 first and Width=1280 second.
    configuration.Remember(Integer("Width", 1280));
    EXPECT_EQ(Replayed(configuration), (std::vector<std::string>{"Height=480", "Width=1280"}));
}

TEST(RememberedConfigurationTest, StreamAndAcquisitionWritesAreNotRemembered) {
    for (const char* name :
         {"TLParamsLocked", "GevSCPHostPort", "GevSCDA", "GevMCPHostPort", "GevMCDA"}) {
        SCOPED_TRACE(name);
        RememberedConfiguration configuration;
        configuration.Remember(Integer(name, 1));
        // This name shares the GevSCP beginning with a port feature that is left out, yet it must
        // be kept. It also shows that the replay still works and is not merely empty.
        configuration.Remember(Integer("GevSCPSPacketSize", 8192));
        EXPECT_EQ(Replayed(configuration), std::vector<std::string>{"GevSCPSPacketSize=8192"});
    }
}

TEST(RememberedConfigurationTest, EveryWriteIsMadeAndTheFirstFailureIsTheResult) {
    RememberedConfiguration configuration;
    for (const char* name : {"A", "B", "C", "D"}) configuration.Remember(Integer(name, 0));
    std::vector<std::string> made;
    const PvResult result = configuration.Replay([&](const RememberedWrite& write) {
        made.push_back(write.name);
        // B and C fail with different codes, so the result tells the first failure from the last.
        // D comes after both and shows that the replay carries on.
        if (write.name == "B") return PvResult(PvResult::ACCESS_DENIED);
        if (write.name == "C") return PvResult(PvResult::TIMEOUT);
        return PvResult(PvResult::OK);
    });
    EXPECT_EQ(result.GetCode(), PvResult::ACCESS_DENIED);
    EXPECT_EQ(made, (std::vector<std::string>{"A", "B", "C", "D"}));
}

// A replayed write goes through the feature, which remembers it again: the
// replay works on what was remembered when it began.
TEST(RememberedConfigurationTest, AWriteRememberedDuringTheReplayDoesNotDisturbIt) {
    RememberedConfiguration configuration;
    configuration.Remember(Integer("A", 1));
    configuration.Remember(Integer("B", 2));
    std::vector<std::string> made;
    configuration.Replay([&](const RememberedWrite& write) {
        made.push_back(write.name);
        // This changes the configuration while Replay is running. Remembering A moves it behind B,
        // so a replay walking the live list could meet A twice or lose its place.
        configuration.Remember(write);
        return PvResult(PvResult::OK);
    });
    EXPECT_EQ(made, (std::vector<std::string>{"A", "B"}));
    // A and then B were remembered again, which leaves the order as it was and adds no duplicates.
    EXPECT_EQ(Replayed(configuration), (std::vector<std::string>{"A=1", "B=2"}));
}

}  // namespace
