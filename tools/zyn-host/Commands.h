// The commands of zyn-host. Each command has its own options besides the
// session options (plug-in and virtual camera) and its own help text.
#pragma once

#include <span>

#include "CommandLine.h"

namespace zynhost {

struct Command {
    const char* name;
    const char* synopsis;  // "capture [--output FILE] [--raw FILE]"
    const char* summary;   // one line for the command list
    const char* details;   // paragraphs for the command's --help
    std::span<const OptionSpec> options;
    int (*run)(const Arguments& arguments);
    bool network = false;  // works with --network (takes the network options)
};

// Every command, in the order of the help text.
std::span<const Command* const> Commands();

// The default when no command is given: stream a few hundred frames.
int RunDemo(const Arguments& arguments);

// The commands (each in its own file).
extern const Command kStreamCommand;
extern const Command kCaptureCommand;
extern const Command kParamCommand;
extern const Command kFormatCommand;
extern const Command kSerialCommand;
extern const Command kPlcCommand;
extern const Command kTimerCommand;
extern const Command kCounterCommand;
extern const Command kEventsCommand;
extern const Command kInfoCommand;
extern const Command kModelsCommand;
extern const Command kListCommand;
extern const Command kRecordCommand;
extern const Command kDisplayCommand;

}  // namespace zynhost
