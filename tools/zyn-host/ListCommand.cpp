// list: every camera the driver can open, each loaded once through the
// plug-in to show what the driver identifies on it: the virtual cameras (of
// ZYN_VIRTUAL_CAMERAS, else the one the options make) and, with --network,
// the GigE Vision devices found by the transport's discovery.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "DaemonProcess.h"
#include "HostSession.h"
#include "ModelList.h"
#include "NetworkDevices.h"
#include "Output.h"
#include "ResultText.h"

namespace zynhost {

namespace {

// Rows of both kinds are gathered before any camera is opened. MAC and address select the camera
// to load; model and serial come from the configuration or from discovery, so they stand beside
// what the driver itself identifies.
struct Row {
    std::string kind;  // "virtual" or "network"
    std::string ip;
    std::string mac;
    std::string model;
    std::string serial;
};

// Loads the camera through the plug-in and prints its row; false when the
// driver could not open it.
bool PrintRow(const PluginLibrary& plugin, bool debug, int32_t packetSize, const Row& row) {
    // The loaded device is local to this call, so it is destroyed before RunList turns to the next
    // row.
    LoadedDevice loaded(plugin, debug, row.mac, row.ip, packetSize);
    std::string identified = "not opened: ZYN_Load failed";
    bool ok = false;
    if (loaded.device() != nullptr) {
        const Identity identity = Identify(*loaded.device());
        // A negative camera ID is shown as "?". The row still counts as opened, because only a
        // null device makes this function return false.
        const std::string id =
            identity.cameraId >= 0 ? Hex4(static_cast<uint32_t>(identity.cameraId)) : "?";
        identified = "model code " + std::to_string(identity.modelCode) + ", camera ID " + id;
        ok = true;
    }
    Say("%-8s %-15s %-17s %-22s %-12s %s\n", row.kind.c_str(), row.ip.c_str(), row.mac.c_str(),
        row.model.c_str(), row.serial.c_str(), identified.c_str());
    return ok;
}

// Collects the virtual cameras first, then those found by discovery, and only then prints the
// table, opening one row after the other. The order matters: discovery results are compared with
// the virtual cameras already present, and the discovery variable has to be set before the search
// reads it.
int RunList(const Arguments& arguments) {
    const bool debug = arguments.Has("--debug");
    const auto packetSize =
        static_cast<int32_t>(arguments.Integer("--packet-size", 1440, 0, 65535));
    const bool network = arguments.Has("--network");
    // Checked before the plug-in is loaded or a camera is made, so nothing has to be undone.
    if (network && !HaveNetworkTransport()) {
        throw std::runtime_error(
            "--network: this build has no GigE transport (the SDK was built without Aravis)");
    }
    zynsdk::virt::CameraConfig config = ConfigFromOptions(arguments);
    PrepareEnvironment(arguments);
    PluginLibrary plugin(arguments.Text("--plugin"));

    std::vector<Row> rows;
    std::vector<std::shared_ptr<zynsdk::virt::VirtualCamera>> made;
    // A file named in the variable takes the place of the camera made from the options. A load
    // error is only reported, and the cameras that are present afterwards are still listed.
    if (const char* file = std::getenv("ZYN_VIRTUAL_CAMERAS"); file != nullptr && *file != '\0') {
        std::string error;
        zynsdk::virt::LoadCamerasFromFile(file, &error);
        if (!error.empty()) Complain("zyn-host: ZYN_VIRTUAL_CAMERAS: %s\n", error.c_str());
        // The file has been read at this point; later reads of the environment in this process no
        // longer find it.
        unsetenv("ZYN_VIRTUAL_CAMERAS");
    } else if (!network) {
        // The camera the other commands make with these options.
        if (auto camera = zynsdk::virt::AddCamera(config)) made.push_back(camera);
    }
    for (const auto& camera : zynsdk::virt::Cameras()) {
        const zynsdk::virt::CameraConfig& c = camera->Config();
        const CameraModel* model = FindModelById(c.cameraId);
        rows.push_back({"virtual", c.ip, c.mac,
                        model != nullptr ? "model " + std::to_string(model->modelCode)
                                         : "ID " + Hex4(c.cameraId),
                        "-"});
    }

    // Declared outside the block below so that the daemon object lives until RunList returns. The
    // rows found through it are opened only in the loop further down.
    std::unique_ptr<DaemonProcess> daemon;
    std::string places;
    if (network) {
        // Either option asks for the daemon, and both have an effect here only together with
        // --network.
        if (arguments.Has("--daemon") || arguments.Has("--gevd")) {
            const std::string program = GevdProgram(arguments);
            daemon = std::make_unique<DaemonProcess>(program, DaemonCameraDescription(config));
            // The final 0 keeps a value the user has already set. Otherwise the search goes to the
            // address of the daemon's camera.
            setenv("ZYN_GEV_DISCOVERY", config.ip.c_str(), 0);
            Say("daemon   %s (process %d)\n", program.c_str(), static_cast<int>(daemon->Pid()));
        }
        // The two empty strings leave the search unfiltered by MAC or address. The places searched
        // come back in the third argument, for the closing line.
        for (const NetworkDevice& device : DiscoverDevices("", "", places)) {
            if (zynsdk::virt::FindCamera(device.mac)) continue;  // one of ours, listed
            rows.push_back({"network", device.ip, device.mac,
                            device.manufacturer + " " + device.model,
                            device.serial.empty() ? "-" : device.serial});
        }
    }

    Say("%-8s %-15s %-17s %-22s %-12s %s\n", "where", "address", "MAC", "model", "serial",
        "the driver identifies");
    int failed = 0;
    for (const Row& row : rows) {
        // A camera that cannot be opened does not stop the others; the count decides the message
        // and the exit status.
        if (!PrintRow(plugin, debug, packetSize, row)) ++failed;
    }
    if (network) {
        Say("(GigE Vision devices looked for in ZYN_GEV_DISCOVERY: %s)\n", places.c_str());
    }
    // Removes just the camera made from the options; those loaded from the file are not in this
    // list.
    for (const auto& camera : made) zynsdk::virt::RemoveCamera(camera->Config().mac);
    if (failed != 0) Complain("zyn-host: %d cameras could not be opened\n", failed);
    return failed != 0 ? 1 : 0;
}

}  // namespace

const Command kListCommand = {
    "list",
    "list [--network [--daemon]] [camera options]",
    "list the cameras the driver can open, with what it identifies on each",
    "Prints one line per camera: where it is (virtual: the in-process virtual IP engine;\n"
    "network: a GigE Vision device found by the transport's discovery, in the places\n"
    "ZYN_GEV_DISCOVERY names, loopback by default), its address, MAC, model and serial\n"
    "number, and the model code and camera ID the driver identifies when it opens it\n"
    "(ZYN_Load, then the head's answer to the camera-ID request on serial port 0). The\n"
    "virtual cameras are those of the ZYN_VIRTUAL_CAMERAS file, else the one the options\n"
    "make. --network adds the devices of the network; --daemon first serves the camera of\n"
    "the options from a zyn-gevd child. Any command then takes a camera by --mac or --ip.\n"
    "Exit status 1 when a camera could not be opened.",
    {},
    RunList,
    true,
};

}  // namespace zynhost
