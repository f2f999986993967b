// zyn-host: an image-acquisition host for the ZYN_GEV plug-in. It loads the
// plug-in with dlopen the way a host application does, creates a device on
// a virtual camera of the virtual IP engine with ZYN_Load, and drives the
// device's interface: streaming, capture and conversion, numbered
// parameters, serial ports, PLC, timers, counters and the host callbacks.
//
//   zyn-host [COMMAND] [OPTIONS]      (no command: stream a few hundred frames)
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"
#include "HostSession.h"
#include "Output.h"

namespace zynhost {

namespace {

// Matches the whole name, case included, by walking the command table in order. An unknown name
// gives null, which Main turns into exit status 2.
const Command* FindCommand(const std::string& name) {
    for (const Command* command : Commands()) {
        if (name == command->name) return command;
    }
    return nullptr;
}

// Joins the names of the commands whose network flag is set, in table order. The separator is
// added only once the string holds something, so the list has no leading comma.
std::string NetworkCommandNames() {
    std::string names;
    for (const Command* command : Commands()) {
        if (command->network) names += (names.empty() ? "" : ", ") + std::string(command->name);
    }
    return names;
}

void PrintHelp() {
    std::printf(
        "Usage: zyn-host [COMMAND] [OPTIONS]\n"
        "Loads the ZYN_GEV plug-in as a host application does, against a virtual camera of\n"
        "the virtual IP engine or a GigE Vision device, and drives the device interface.\n"
        "Without a command it streams 300 frames with a live progress line.\n\nCommands:\n");
    // The list is read from the same table that FindCommand searches, so a command added there
    // appears in the help without a change here.
    for (const Command* command : Commands()) {
        std::printf("  %-9s %s\n", command->name, command->summary);
    }
    std::printf(
        "\n'zyn-host COMMAND --help' (or 'zyn-host help COMMAND') describes a command and its\n"
        "options.\n\n"
        "Options of every command that reaches a camera (plug-in and camera):\n");
    PrintOptions(SessionOptions());
    std::printf("\nOptions of the network (commands %s):\n", NetworkCommandNames().c_str());
    PrintOptions(NetworkOptions());
    std::printf(
        "\nNumbers are decimal or 0x-hexadecimal. With ZYN_VIRTUAL_CAMERAS naming a camera\n"
        "file, the cameras come from that file (--mac or --ip chooses one; default: the\n"
        "first). Normal output goes to standard output, errors to standard error; the exit\n"
        "status is 0 on success, 1 when a call or the camera failed, 2 for a bad command line.\n");
}

// The session options are only named here, to keep the page short. The network table is printed in
// full, but only for a command whose network flag is set.
void PrintCommandHelp(const Command& command) {
    std::printf("Usage: zyn-host %s\n%s\n", command.synopsis, command.details);
    if (!command.options.empty()) {
        std::printf("\nOptions:\n");
        PrintOptions(command.options);
    }
    std::printf(
        "\nOptions of every command that reaches a camera (see 'zyn-host --help'): --plugin,\n"
        "--debug, --settings-dir, --model, --camera-id, --mac, --ip, --width, --height, --bits,\n"
        "--colour, --fps and more.\n");
    if (command.network) {
        std::printf("\nOptions of the network:\n");
        PrintOptions(NetworkOptions());
    }
}

int Main(int argc, char** argv) {
    // The command is the first word; without one the demo runs, taking the
    // stream command's options.
    const Command* command = nullptr;
    int first = 1;
    // "help" is handled before the table lookup, so it needs no entry of its own. Alone it prints
    // the general page.
    if (argc > 1 && std::strcmp(argv[1], "help") == 0) {
        if (argc == 2) {
            PrintHelp();
            return 0;
        }
        const Command* asked = FindCommand(argv[2]);
        if (asked == nullptr || argc > 3) {
            std::fprintf(stderr, "zyn-host: help: no command '%s' (see zyn-host help)\n", argv[2]);
            return 2;
        }
        PrintCommandHelp(*asked);
        return 0;
    }
    // A first argument starting with '-' is an option, not a command. "zyn-host --fps 10"
    // therefore leaves command null and parses from index 1, while "zyn-host capture --fps 10"
    // parses from index 2.
    if (argc > 1 && argv[1][0] != '-') {
        command = FindCommand(argv[1]);
        if (command == nullptr) {
            std::fprintf(stderr, "zyn-host: unknown command '%s' (see zyn-host --help)\n", argv[1]);
            return 2;
        }
        first = 2;
    }
    // chosen is a valid command in both cases, but command stays null when none was typed. Later
    // code needs that difference to pick the demo and the general help.
    const Command& chosen = command != nullptr ? *command : kStreamCommand;
    // The accepted options are gathered in a copy, so the command's own table stays unchanged.
    // Network options join only for network commands; elsewhere they are not in the list given to
    // Parse.
    std::vector<OptionSpec> options(chosen.options.begin(), chosen.options.end());
    options.insert(options.end(), SessionOptions().begin(), SessionOptions().end());
    if (chosen.network) {
        options.insert(options.end(), NetworkOptions().begin(), NetworkOptions().end());
    }

    Arguments arguments;
    try {
        arguments.Parse(argc, argv, first, options);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "zyn-host: %s (see zyn-host %s--help)\n", error.what(),
                     command != nullptr ? (std::string(command->name) + " ").c_str() : "");
        return 2;
    }
    // Only the param command may keep plain words. The test compares addresses, so it relies on
    // the table and this line naming the same kParamCommand object.
    if (!arguments.Positionals().empty() && &chosen != &kParamCommand) {
        std::fprintf(stderr,
                     "zyn-host: unexpected word '%s' (the command comes first; see zyn-host "
                     "--help)\n",
                     arguments.Positionals().front().c_str());
        return 2;
    }
    // Help is looked up after parsing and the word check, so a command line that fails either one
    // ends with status 2 even if it contains --help.
    if (arguments.Has("--help")) {
        if (command != nullptr) {
            PrintCommandHelp(*command);
        } else {
            PrintHelp();
        }
        return 0;
    }

    // Installed only once the command line is accepted, just before the command runs; the help and
    // usage paths return without it.
    InstallInterruptHandler();
    try {
        return command != nullptr ? command->run(arguments) : RunDemo(arguments);
    } catch (const UsageError& error) {
        // A command can still reject a value while it runs. Catching UsageError ahead of the
        // general handler keeps that at status 2 instead of 1.
        std::fprintf(stderr, "zyn-host: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        // Standard output may be buffered. Flushing it first keeps the progress already printed
        // ahead of the error when both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "zyn-host: %s\n", error.what());
        return 1;
    }
}

}  // namespace

// The array is static, so the returned span stays valid after the call. Its order is the order in
// which the help lists the commands.
std::span<const Command* const> Commands() {
    static const Command* const kCommands[] = {
        &kStreamCommand, &kCaptureCommand, &kParamCommand,   &kFormatCommand,  &kSerialCommand,
        &kPlcCommand,    &kTimerCommand,   &kCounterCommand, &kEventsCommand,  &kInfoCommand,
        &kModelsCommand, &kListCommand,    &kRecordCommand,  &kDisplayCommand,
    };
    return kCommands;
}

}  // namespace zynhost

int main(int argc, char** argv) { return zynhost::Main(argc, argv); }
