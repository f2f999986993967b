// The identifier table of SetParameter and GetParameter and the small
// routines of the rows that need logic.
#include "ParameterTable.h"

#include <zynplatform/Platform.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "CameraModels.h"
#include "ColourValues.h"
#include "ParameterDispatch.h"

namespace zyn::parameters {

namespace {

constexpr uint32_t kMinWidth = 8;

// ---------------------------------------------------------------------------
// Image region (0 to 3). All arithmetic is done in 64 bits on the unsigned
// host value, so a value near 2^32, or a stored width above the maximum,
// never gives a negative or wrapped size or offset.
// ---------------------------------------------------------------------------

// Writes the region feature; while acquisition runs it is stopped around the
// change and started again, which re-sizes the pipeline. The feature's result
// is not reported, but a value the IP engine refused is not stored: the
// region members must describe the frames the camera actually sends.
template <typename Store>
void ChangeRegion(ParameterDispatch& dispatch, const char* feature, uint32_t value, Store store) {
    CZYNSPECDEVICE& host = dispatch.Areas().host;
    const bool running = dispatch.Areas().stream.acquisition.load() != 0;
    if (running) host.StopCapture();
    const int result = dispatch.SetFeatureValue(feature, value);
    if (result == 0 || result == ZYN_NO_FEATURE) store(static_cast<int>(value));
    if (running) host.StartCapture();
}

// Width: at least 8, at most the maximum, a multiple of 8. A maximum below 8
// (a broken camera list entry) still allows 8.
uint32_t RegionWidth(uint32_t value, int maxWidth) {
    const int64_t limit = std::max<int64_t>(kMinWidth, maxWidth & ~int64_t{7});
    return static_cast<uint32_t>(std::clamp<int64_t>(value, kMinWidth, limit) & ~int64_t{7});
}

// Height: at least 1, at most the maximum; even unless the camera is
// monochrome (a Bayer image needs whole pairs of lines, so at least 2).
uint32_t RegionHeight(uint32_t value, int maxHeight, bool monochrome) {
    const int64_t limit = std::max<int64_t>(1, maxHeight);
    int64_t height = std::clamp<int64_t>(value, 1, limit);
    if (!monochrome) {
        height &= ~int64_t{1};
        if (height < 2) height = std::min<int64_t>(2, limit);
    }
    return static_cast<uint32_t>(height);
}

// Offset: as asked, but the window must stay inside the maximum; even.
uint32_t RegionOffset(uint32_t value, int size, int maxSize) {
    const int64_t room =
        std::max<int64_t>(0, int64_t{maxSize} - std::max<int64_t>(0, int64_t{size}));
    return static_cast<uint32_t>(std::min<int64_t>(value, room) & ~int64_t{1});
}

int SetImageWidth(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    ChangeRegion(dispatch, "Width", RegionWidth(value, dispatch.Areas().format.MaxWidth()),
                 [&](int width) { dispatch.Areas().stream.width = width; });
    return 0;
}

int SetImageHeight(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    const bool monochrome = dispatch.Areas().format.BayerRGBMode().load() == 4;
    ChangeRegion(dispatch, "Height",
                 RegionHeight(value, dispatch.Areas().format.MaxHeight(), monochrome),
                 [&](int height) { dispatch.Areas().stream.height = height; });
    return 0;
}

int SetImageOffsetX(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    ChangeRegion(
        dispatch, "OffsetX",
        RegionOffset(value, dispatch.Areas().stream.width, dispatch.Areas().format.MaxWidth()),
        [&](int offset) { dispatch.OffsetX() = offset; });
    return 0;
}

int SetImageOffsetY(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    ChangeRegion(
        dispatch, "OffsetY",
        RegionOffset(value, dispatch.Areas().stream.height, dispatch.Areas().format.MaxHeight()),
        [&](int offset) { dispatch.OffsetY() = offset; });
    return 0;
}

// ---------------------------------------------------------------------------
// Pixel format (14, 301).
// ---------------------------------------------------------------------------
int SetBitMode(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    dispatch.Areas().format.BitMode() = static_cast<int>(std::min<uint32_t>(value, 23));
    dispatch.Areas().maps.SetColorMode();
    return 0;
}

// A camera without "PixelFormat" reads the stored bit mode; one whose format
// could not be read (not reachable) reports that, and nothing is written.
int GetBitMode(ParameterDispatch& dispatch, uint32_t, uint32_t* value) {
    const int read = dispatch.Areas().format.ReadPixelFormat();
    if (read != 0 && read != ZYN_NO_FEATURE) return read;
    *value = static_cast<uint32_t>(dispatch.Areas().format.BitMode().load());
    return 0;
}

int SetBayerMode(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    char text[255];
    zyn::DeviceLog::FormatText(text, "%u", value);
    zyn::platform::OutputDebugStringA(text);
    dispatch.Areas().format.BayerRGBMode() =
        (value <= 3 || value == 5) ? static_cast<int>(value) : 4;
    dispatch.Areas().maps.SetColorMode();
    return 0;
}

int GetBayerMode(ParameterDispatch& dispatch, uint32_t, uint32_t* value) {
    *value = static_cast<uint32_t>(dispatch.Areas().format.BayerRGBMode().load());
    return 0;
}

// ---------------------------------------------------------------------------
// Main display (100, 201 to 206) and windows (510, 900).
// ---------------------------------------------------------------------------
int SetBayerFilter(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    dispatch.Areas().colour.SetBayerFilter(
        value == 0 ? 1 : static_cast<int>(std::min<uint32_t>(value, 2)));
    dispatch.Areas().display.SetMainBayerFilter(
        static_cast<PvBayerFilterType>(dispatch.Areas().colour.BayerFilter()));
    return 0;
}

int GetBayerFilter(ParameterDispatch& dispatch, uint32_t, uint32_t* value) {
    const bool colour = IsColourModel(dispatch.Areas().link.CameraType()) &&
                        dispatch.Areas().format.BayerRGBMode().load() != 4;
    *value = colour ? static_cast<uint32_t>(dispatch.Areas().colour.BayerFilter()) : 0;
    return 0;
}

int SetDisplayGeometry(ParameterDispatch& dispatch, uint32_t id, uint32_t value) {
    dispatch.Areas().display.StoredGeometry(id) = static_cast<int>(value);
    return 0;
}

int GetDisplayGeometry(ParameterDispatch& dispatch, uint32_t id, uint32_t* value) {
    *value = static_cast<uint32_t>(dispatch.Areas().display.StoredGeometry(id).load());
    return 0;
}

int SetDisplayEnable(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    dispatch.Areas().display.SetDisplayEnable(static_cast<int>(value != 0));
    return 0;
}

int GetDisplayEnable(ParameterDispatch& dispatch, uint32_t, uint32_t* value) {
    *value = static_cast<uint32_t>(dispatch.Areas().display.DisplayEnable());
    return 0;
}

int SetDisplayParent(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    dispatch.Areas().display.SetDisplayParent(value);
    dispatch.Areas().display.OpenMainDisplay();
    return 0;
}

int GetDisplayParent(ParameterDispatch& dispatch, uint32_t, uint32_t* value) {
    *value = static_cast<uint32_t>(dispatch.Areas().display.DisplayParent());
    return 0;
}

int SetFeatureBrowser(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    if (value == 1) dispatch.Areas().display.OpenGenWindow();
    if (value == 0) dispatch.Areas().display.ShutGenWindow();
    return 0;
}

int SetTerminalWindow(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    if (value == 1) dispatch.Areas().display.OpenTerminalWindow();
    if (value == 0) dispatch.Areas().display.ShutTerminalWindow();
    return 0;
}

// ---------------------------------------------------------------------------
// Pipeline (300) and camera head (701).
// ---------------------------------------------------------------------------
// The pipeline's buffer count: at least one buffer, or nothing streams; at
// most 256, so that a stray value cannot make the next acquisition start
// allocate gigabytes (256 buffers already hold over 2 s of a 100 frames/s
// camera). Other counts give 18 and keep the count as it was.
constexpr uint32_t kMinBufferCount = 1;
constexpr uint32_t kMaxBufferCount = 256;

int SetBufferCount(ParameterDispatch& dispatch, uint32_t, uint32_t value) {
    if (value < kMinBufferCount || value > kMaxBufferCount) return ZYN_INVALID_ARGUMENT;
    dispatch.Areas().stream.bufferCount = value;
    return 0;
}

int GetBufferCount(ParameterDispatch& dispatch, uint32_t, uint32_t* value) {
    *value = dispatch.Areas().stream.bufferCount;
    return 0;
}

int GetFirmwareRev(ParameterDispatch& dispatch, uint32_t, uint32_t* value) {
    *value = static_cast<uint32_t>(dispatch.Areas().link.FirmwareRev());
    return 0;
}

// ---------------------------------------------------------------------------
// Colour processing (303 to 305, 333 to 335).
// ---------------------------------------------------------------------------
std::atomic<double>& GainOf(ParameterDispatch& dispatch, uint32_t id) {
    zyn::colour::ColourProcessing& colour = dispatch.Areas().colour;
    return id == 303 ? colour.GainR() : id == 304 ? colour.GainG() : colour.GainB();
}

std::atomic<int>& ColourOffsetOf(ParameterDispatch& dispatch, uint32_t id) {
    zyn::colour::ColourProcessing& colour = dispatch.Areas().colour;
    return id == 333 ? colour.OffsetR() : id == 334 ? colour.OffsetG() : colour.OffsetB();
}

// A gain in hundredths: a gain that was set or stored in hundredths reads
// back unchanged, a measured gain truncates toward zero (see
// GainToHundredths). A gain that the settings file made negative gives its
// 32-bit two's complement; an absurd one gives 0, never an undefined
// conversion.
uint32_t Hundredths(double gain) {
    const double hundredths = gain * 100.0;
    if (!(hundredths > -2147483648.0 && hundredths < 2147483647.0)) return 0;
    return static_cast<uint32_t>(zyn::colour::GainToHundredths(gain));
}

int SetGain(ParameterDispatch& dispatch, uint32_t id, uint32_t value) {
    if (value > zyn::colour::kMaxGainHundredths) return ZYN_INVALID_ARGUMENT;
    GainOf(dispatch, id) = value / 100.0;
    return dispatch.Areas().colour.ApplyColorFilter();
}

int GetGain(ParameterDispatch& dispatch, uint32_t id, uint32_t* value) {
    *value = Hundredths(GainOf(dispatch, id).load());
    return 0;
}

int SetColourOffset(ParameterDispatch& dispatch, uint32_t id, uint32_t value) {
    if (value > 510) return ZYN_INVALID_ARGUMENT;
    ColourOffsetOf(dispatch, id) = static_cast<int>(value) - 255;
    return dispatch.Areas().colour.ApplyColorFilter();
}

int GetColourOffset(ParameterDispatch& dispatch, uint32_t id, uint32_t* value) {
    *value = static_cast<uint32_t>(ColourOffsetOf(dispatch, id).load() + 255);
    return 0;
}

// ---------------------------------------------------------------------------
// The table. Identifier 700 is handled as 29 before the look-up.
// ---------------------------------------------------------------------------
using S = SetAction;
using G = GetAction;
constexpr Outcome kZero = Outcome::Zero;
constexpr Outcome kPassed = Outcome::Passed;

// clang-format off
constexpr ParameterRow kRows[] = {
    // Image region.
    {.ids = {0}, .set = S::Routine, .setRoutine = SetImageWidth,
     .get = G::Feature, .feature = "Width"},
    {.ids = {1}, .set = S::Routine, .setRoutine = SetImageHeight,
     .get = G::Feature, .feature = "Height"},
    {.ids = {2}, .set = S::Routine, .setRoutine = SetImageOffsetX,
     .get = G::Feature, .feature = "OffsetX"},
    {.ids = {3}, .set = S::Routine, .setRoutine = SetImageOffsetY,
     .get = G::Feature, .feature = "OffsetY"},

    // Sensor registers of family B: the map's result on set, 0 on get.
    {.ids = {{4, 7}, {10, 13}, {15, 20}, 30, {34, 36}, {70, 73}, 614, 903, 904},
     .set = S::FamilyB, .setResult = kPassed, .get = G::FamilyB},
    {.ids = {8, 9}},

    // Bit mode.
    {.ids = {14}, .set = S::Routine, .setRoutine = SetBitMode,
     .get = G::Routine, .getRoutine = GetBitMode, .getResult = kPassed},

    // Head registers of family A: 0 on set and on get.
    {.ids = {{21, 29}, {38, 40}, 53, {308, 311}, {324, 326}, 330, {400, 403}, {411, 414},
             {420, 424}, {430, 435}, 606, {608, 611}, {800, 803}, 901, 902},
     .set = S::FamilyA, .get = G::FamilyA},
    // ... except these, which a get ignores.
    {.ids = {50, 51, 74}, .set = S::FamilyA},
    {.ids = {607}, .get = G::FamilyA},

    {.ids = {37}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .feature = "GrbCh0AcqCfgPixelBusDataPortMapping", .minValue = 0, .maxValue = 5},

    // Main display.
    {.ids = {100}, .set = S::Routine, .setRoutine = SetBayerFilter,
     .get = G::Routine, .getRoutine = GetBayerFilter},
    {.ids = {101}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .feature = "GrbCh0AcqCfgInvertPixelData"},
    {.ids = {102}, .get = G::WriteZero},
    {.ids = {{201, 204}}, .set = S::Routine, .setRoutine = SetDisplayGeometry,
     .get = G::Routine, .getRoutine = GetDisplayGeometry},
    {.ids = {205}, .set = S::Routine, .setRoutine = SetDisplayEnable,
     .get = G::Routine, .getRoutine = GetDisplayEnable},
    {.ids = {206}, .set = S::Routine, .setRoutine = SetDisplayParent,
     .get = G::Routine, .getRoutine = GetDisplayParent},

    // Pipeline and colour mode.
    {.ids = {300}, .set = S::Routine, .setRoutine = SetBufferCount, .setResult = kPassed,
     .get = G::Routine, .getRoutine = GetBufferCount},
    {.ids = {301}, .set = S::Routine, .setRoutine = SetBayerMode,
     .get = G::Routine, .getRoutine = GetBayerMode},

    // Colour gains in hundredths: above 1600 gives 18.
    {.ids = {{303, 305}}, .set = S::Routine, .setRoutine = SetGain, .setResult = kPassed,
     .get = G::Routine, .getRoutine = GetGain},

    // Grabber features.
    {.ids = {306}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .feature = "GrbCh0TrigCfgFrameToSkip"},
    {.ids = {307}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .feature = "GrbCh0TrigCfgContinuousPipeCount"},
    {.ids = {320}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .feature = "DecimationHorizontal", .minValue = 1, .maxValue = 15},
    {.ids = {321}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .feature = "DecimationVertical", .minValue = 1, .maxValue = 15},

    // Stream statistics, read only.
    {.ids = {327}, .get = G::StreamFeature, .feature = "BandwidthAverage"},
    {.ids = {328}, .get = G::StreamFeature, .feature = "LostPacket"},
    {.ids = {329}, .get = G::StreamFeature, .feature = "ExpectedResend"},

    // Colour offsets biased by 255: above 510 gives 18.
    {.ids = {{333, 335}}, .set = S::Routine, .setRoutine = SetColourOffset, .setResult = kPassed,
     .get = G::Routine, .getRoutine = GetColourOffset},

    // Pixel bus features.
    {.ids = {500}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .feature = "DeviceScanType"},
    {.ids = {501}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .getResult = kPassed, .feature = "PixelBusDataValidEnabled"},
    {.ids = {502}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .getResult = kPassed, .feature = "PixelBusDataValidPolarity"},
    {.ids = {503}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .getResult = kPassed, .feature = "PixelBusLineValidPolarity"},
    {.ids = {504}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .getResult = kPassed, .feature = "PixelBusFrameValidPolarity"},
    {.ids = {505}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .getResult = kPassed, .feature = "PixelBusLineValidEdgeSensitivity"},
    {.ids = {506}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .getResult = kPassed, .feature = "PixelBusFrameValidEdgeSensitivity"},
    {.ids = {507, 513}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .getResult = kPassed, .feature = "PixelBusFrameValidFunctionSelect"},
    {.ids = {508, 514}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .getResult = kPassed, .feature = "PixelBusLineValidFunctionSelect"},
    {.ids = {509}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .feature = "PlcNumberOfDelayers"},
    {.ids = {510}, .set = S::Routine, .setRoutine = SetFeatureBrowser},
    {.ids = {511}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .getResult = kPassed, .feature = "PixelBusClockPresent"},
    {.ids = {512}, .set = S::Feature, .setResult = kPassed, .get = G::Feature,
     .feature = "SensorDigitizationTaps"},

    // Refused on set.
    {.ids = {600}, .set = S::Refuse},
    {.ids = {701}, .set = S::Refuse, .get = G::Routine, .getRoutine = GetFirmwareRev},

    {.ids = {900}, .set = S::Routine, .setRoutine = SetTerminalWindow},
};
// clang-format on

// Every identifier belongs to one row at most.
constexpr bool NoIdentifierInTwoRows() {
    for (size_t a = 0; a < std::size(kRows); ++a)
        for (size_t b = a + 1; b < std::size(kRows); ++b)
            for (const IdRange& x : kRows[a].ids.Ranges())
                for (const IdRange& y : kRows[b].ids.Ranges())
                    if (x.first <= y.last && y.first <= x.last) return false;
    return true;
}
static_assert(NoIdentifierInTwoRows(), "an identifier is listed in two rows");

// Rows that act name what they act with.
constexpr bool RowsAreComplete() {
    for (const ParameterRow& row : kRows) {
        const bool needsFeature =
            row.set == S::Feature || row.get == G::Feature || row.get == G::StreamFeature;
        if (needsFeature && row.feature == nullptr) return false;
        if ((row.set == S::Routine) != (row.setRoutine != nullptr)) return false;
        if ((row.get == G::Routine) != (row.getRoutine != nullptr)) return false;
    }
    return true;
}
static_assert(RowsAreComplete(), "a row lacks its feature or routine");

}  // namespace

const ParameterRow* FindParameterRow(uint32_t id) {
    for (const ParameterRow& row : kRows)
        if (row.ids.Contains(id)) return &row;
    return nullptr;
}

std::span<const ParameterRow> ParameterRows() { return kRows; }

// The colour column of the model table. 513 is the colour version of the
// tap-based 512 head (its Bayer phase is read from head register 7, like
// 502's): counting it monochrome would make parameter 100 read 0 on a colour
// head, and ConvertImage would then treat its raw frames as monochrome.
bool IsColourModel(int cameraType) {
    const zyn::camerahead::CameraModel* const model = zyn::camerahead::FindModel(cameraType);
    return model != nullptr && model->colour;
}

}  // namespace zyn::parameters
