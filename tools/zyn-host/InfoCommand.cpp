// info: what the driver identified (camera ID, firmware, model code) and
// the image format. models: the camera heads the driver supports.
#include <cstdint>
#include <string>

#include "Commands.h"
#include "HostSession.h"
#include "ModelList.h"
#include "Output.h"
#include "ResultText.h"

namespace zynhost {

namespace {

// Turns one parameter read into printable text: the decimal value when the call returns ZYN_OK,
// otherwise a question mark with the result in brackets. A failed read therefore still fills its
// place in the report and does not stop the command.
std::string ParameterText(CZYNSPECDEVICE& device, uint32_t id) {
    uint32_t value = 0;
    const int32_t result = device.GetParameter(id, &value);
    return result == ZYN_OK ? std::to_string(value) : "? (" + ResultText(result) + ")";
}

// Prints as much as can be read, then reports success through the exit status. Only the firmware
// read and the camera ID count: a failed image or pixel format parameter shows as "?" in its line
// but still leaves the status at 0.
int RunInfo(const Arguments& arguments) {
    HostSession session(arguments);
    CZYNSPECDEVICE& device = session.Device();
    const int modelCode = device.GetCameraType();
    // Starts at 0 because the value is printed even when the read fails; the result text beside it
    // tells a real 0 from a failed read.
    uint32_t firmware = 0;
    const int32_t firmwareResult = device.GetParameter(701, &firmware);
    const Identity identity = Identify(device);
    const int32_t cameraId = identity.cameraId;
    const std::string& reply = identity.reply;

    Say("model code     %d (GetCameraType, slot 0)\n", modelCode);
    Say("firmware       %s (GetParameter 701 -> %s)\n", Hex4(firmware).c_str(),
        ResultText(firmwareResult).c_str());
    // Tested before the cast below, since the "no answer" value -1 would become 0xFFFFFFFF as an
    // unsigned number.
    if (cameraId >= 0) {
        Say("camera ID      %s (serial port 0, request C1 1D 1A: reply %s)\n",
            Hex4(static_cast<uint32_t>(cameraId)).c_str(), reply.c_str());
    } else {
        Say("camera ID      ? (serial port 0, request C1 1D 1A: reply %s)\n", reply.c_str());
    }
    // A model code that is not in the table gives null, and the line is left out without affecting
    // the exit status.
    if (const CameraModel* model = FindModelByCode(modelCode)) {
        Say("register maps  family A %s, family B %s%s\n", NameOf(model->familyA),
            NameOf(model->familyB), model->colour ? "; a colour model" : "");
    }
    // Each ParameterText result is a temporary that lives until the end of the whole statement, so
    // c_str() is valid only inside this call. C++ does not fix the order in which the four reads
    // run.
    Say("image          %s x %s, offset %s, %s (parameters 0 to 3)\n",
        ParameterText(device, 0).c_str(), ParameterText(device, 1).c_str(),
        ParameterText(device, 2).c_str(), ParameterText(device, 3).c_str());
    // The first two values come through the plug-in's parameters, the last from the camera's own
    // feature, so the two views can be compared. Over the network the last one reads "(not read)".
    Say("pixel format   bit mode %s, colour mode %s (parameters 14, 301); camera \"PixelFormat\" "
        "%s\n",
        ParameterText(device, 14).c_str(), ParameterText(device, 301).c_str(),
        session.CurrentEntryName("PixelFormat").c_str());
    Say("Bayer filter   %s (parameter 100; 0 on monochrome cameras)\n",
        ParameterText(device, 100).c_str());
    // The interface's answers above are the command's result.
    return firmwareResult == ZYN_OK && cameraId >= 0 ? 0 : 1;
}

int RunModels(const Arguments& arguments) {
    if (!arguments.Positionals().empty()) throw UsageError("models takes no further words");
    Say("Camera heads of the driver: the camera ID the head answers gives the model code,\n"
        "which chooses the register maps. --model CODE gives a virtual camera the first ID\n"
        "of the model; --camera-id ID any ID (one outside the table makes ZYN_Load refuse).\n\n");
    // The column widths must match those of the row format in the loop.
    Say("  %-9s %-6s %-6s %-6s %s\n", "camera ID", "model", "map A", "map B", "colour");
    // One row per camera ID, so a model shared by several heads appears once for each of them.
    for (const CameraHead& head : CameraHeads()) {
        const CameraModel& model = *head.model;
        Say("  %-9s %-6d %-6s %-6s %s\n", Hex4(head.cameraId).c_str(), model.modelCode,
            NameOf(model.familyA), NameOf(model.familyB), model.colour ? "yes" : "no");
    }
    return 0;
}

}  // namespace

const Command kInfoCommand = {
    "info",
    "info [camera options]",
    "camera ID, firmware revision and model code the driver identified; image format",
    "Loads the device and prints what identification found: the model code (GetCameraType),\n"
    "the firmware revision (GetParameter 701) and the camera ID, asked of the camera head on\n"
    "serial port 0 with the register protocol's ID request; then the image region and pixel\n"
    "format. Try --model 601, or --camera-id 0x0045 for a head the driver refuses.",
    {},
    RunInfo,
    true,
};

const Command kModelsCommand = {
    "models",
    "models",
    "list the camera IDs and model codes a virtual camera can take",
    "Prints the camera-ID table of the driver with the register maps of each model. Needs no\n"
    "camera.",
    {},
    RunModels,
};

}  // namespace zynhost
