/*
 * Describes the driver's numbered parameters in one constant table: which part of the driver or
 * camera a number acts on, and what its values mean. Listings walk the rows in order, a lookup
 * finds the row that covers a single number, and a switch turns the row's place into the short
 * word that is printed. The table is only descriptive: nothing here calls the driver or checks a
 * value against the ranges in the texts. As the data never changes, the spans and pointers handed
 * out stay valid for the whole run and can be read from several threads without a lock.
 */
#include "ParameterTable.h"

namespace zynhost {

namespace {

using P = ParameterPlace;

// Rows ascend and do not overlap; keep it so when adding one, because listings print them as they
// stand and a lookup takes the first match. In a row for several numbers the text names them in
// order: 70 to 73 are width, height, column start and row start, so 72 is the column start. Some
// values are scaled: a gain of 150 in 303 means 1.50, and an offset of 265 in 333 means 10 above
// none. The codes given for 14 and 301 must agree with the tables in PixelModes.cpp.
constexpr ParameterInfo kParameters[] = {
    {0, 0, P::Region, "image width: 8 to the model's maximum, multiple of 8 (\"Width\")"},
    {1, 1, P::Region, "image height: 1 to the maximum, even unless monochrome (\"Height\")"},
    {2, 2, P::Region, "image x offset, even, kept inside the maximum width (\"OffsetX\")"},
    {3, 3, P::Region, "image y offset, kept inside the maximum height (\"OffsetY\")"},
    {4, 5, P::HeadB, "sensor mode fields (map B1: bits 1-0 and 3-2 of register 13), 0..2"},
    {6, 6, P::HeadB, "sensor odd/even switch: odd and even values select two read-out settings"},
    {7, 7, P::HeadB, "family B identifier without a map row: SetParameter answers 18"},
    {8, 9, P::Ignored, "accepted and ignored"},
    {10, 10, P::HeadB, "family B identifier without a map row: SetParameter answers 18"},
    {11, 12, P::HeadB, "sensor level values (ranges per map, e.g. B1: 0..16 and 0..64)"},
    {13, 13, P::HeadB, "sensor timing value (e.g. B1: 1..480, B4: up to 66744)"},
    {14, 14, P::PixelFormat, "bit mode: 2 = 8 bits, 0 = 10 bits, 3 = 12 bits, 10 = 16 bits (mono)"},
    {15, 18, P::HeadB, "family B identifiers without a map row: SetParameter answers 18"},
    {19, 19, P::HeadB, "sensor level value 0..255 (maps B1 to B3, register 0x48)"},
    {20, 20, P::HeadB, "family B identifier without a map row: SetParameter answers 18"},
    {21, 21, P::HeadA, "camera-head value (one register, whole 32-bit value)"},
    {22, 25, P::HeadA, "per-tap camera-head values (tap chosen with parameter 40)"},
    {26, 26, P::HeadA, "camera-head mode bits (set only)"},
    {27, 27, P::HeadA, "family A identifier without a map row: does nothing"},
    {28, 28, P::HeadA, "per-tap camera-head value (tap chosen with parameter 40)"},
    {29, 29, P::HeadA, "camera-head value (16 bits, or 32 bits over two registers); 700 alike"},
    {30, 30, P::HeadB, "sensor mode bit (B1: bit 4 of register 13; B5: read-out order)"},
    {34, 34, P::HeadB, "sensor mode bit (B1: bit 5 of register 13; B5: read-out order)"},
    {35, 36, P::HeadB, "sensor switch bits (B1: register 0xAF); slots 57 and 56 toggle them"},
    {37, 37, P::Feature,
     "pixel-bus data port mapping 0..5 (\"GrbCh0AcqCfgPixelBusDataPortMapping\")"},
    {38, 38, P::HeadA, "camera-head output depth or mode (range per map)"},
    {39, 39, P::HeadA, "tap mode"},
    {40, 40, P::HeadA, "tap select: 1, 2, 4 or 8 (which tap the per-tap values address)"},
    {50, 50, P::HeadA, "head mode: 0 = mode 4; 1..3 = source value - 1, then mode 1"},
    {51, 51, P::HeadA, "head mode: 1..3 = source value - 1, then mode 2 (400 ms pause)"},
    {53, 53, P::HeadA, "head mode register 0xFF00, 0..3"},
    {70, 73, P::HeadB, "sensor window: width, height, column start, row start"},
    {74, 74, P::HeadA, "one-shot head command: a non-zero value writes 1 (set only)"},
    {100, 100, P::Colour, "Bayer filter of the display converter, 1 or 2; reads 0 on mono cameras"},
    {101, 101, P::Feature, "invert pixel data (\"GrbCh0AcqCfgInvertPixelData\")"},
    {102, 102, P::Ignored, "accepted and ignored; reads 0"},
    {201, 202, P::Display, "main display position x, y"},
    {203, 204, P::Display, "main display width, height"},
    {205, 205, P::Display, "live display on (non-zero) or off"},
    {206, 206, P::Display, "parent window of the main display; opens the display"},
    {300, 300, P::Pipeline, "pipeline buffer count 1..256, used at the next acquisition start"},
    {301, 301, P::PixelFormat,
     "colour mode: 0 Bayer GB, 1 GR, 2 RG, 3 BG, 4 monochrome, 5 packed RGB"},
    {303, 305, P::Colour, "white-balance gain red, green, blue in hundredths, 0..1600"},
    {306, 306, P::Feature, "frames to skip (\"GrbCh0TrigCfgFrameToSkip\")"},
    {307, 307, P::Feature, "continuous pipe count (\"GrbCh0TrigCfgContinuousPipeCount\")"},
    {308, 309, P::HeadA, "per-tap window width (even, 2..max) and height (1..max)"},
    {310, 311, P::HeadA, "per-tap values, at most 96 (read back masked with 0x7F)"},
    {320, 321, P::Feature,
     "decimation horizontal, vertical 1..15 (\"DecimationHorizontal\", \"DecimationVertical\")"},
    {324, 325, P::HeadA, "camera-head switches, 0 or 1 (324 set only)"},
    {326, 326, P::HeadA, "camera-head period: a model constant divided by the value"},
    {327, 327, P::Stream, "stream bandwidth average (\"BandwidthAverage\", read only)"},
    {328, 328, P::Stream, "lost packets (\"LostPacket\", read only)"},
    {329, 329, P::Stream, "expected resends (\"ExpectedResend\", read only)"},
    {330, 330, P::HeadA, "camera-head mode value, at most 2 on most maps"},
    {333, 335, P::Colour, "colour offset red, green, blue, biased by 255: 0..510 (255 = none)"},
    {400, 403, P::HeadA, "camera-head settings of map A6 (models 227, 228)"},
    {411, 414, P::HeadA, "camera-head switches of map A6, 0 or 1"},
    {420, 424, P::HeadA, "camera-head settings of map A6 (a switch and four window limits)"},
    {430, 435, P::HeadA, "camera-head settings of map A6 (six values with their ranges)"},
    {500, 500, P::Feature, "scan type: 0 area scan, 1 line scan (\"DeviceScanType\")"},
    {501, 501, P::Feature, "pixel-bus data valid enabled (\"PixelBusDataValidEnabled\")"},
    {502, 504, P::Feature, "pixel-bus data, line, frame valid polarity (0 high, 1 low)"},
    {505, 506, P::Feature, "pixel-bus line, frame valid edge sensitivity (0 rising, 1 falling)"},
    {507, 507, P::Feature, "pixel-bus frame valid function (\"PixelBusFrameValidFunctionSelect\")"},
    {508, 508, P::Feature, "pixel-bus line valid function (\"PixelBusLineValidFunctionSelect\")"},
    {509, 509, P::Feature, "number of PLC delayers (\"PlcNumberOfDelayers\")"},
    {510, 510, P::Window, "feature browser window: 1 opens, 0 closes"},
    {511, 511, P::Feature, "pixel-bus clock present (\"PixelBusClockPresent\")"},
    {512, 512, P::Feature, "sensor digitisation taps (\"SensorDigitizationTaps\")"},
    {513, 513, P::Feature, "as 507"},
    {514, 514, P::Feature, "as 508"},
    {600, 600, P::Refused, "refused on set (26); ignored on get"},
    {606, 606, P::HeadA, "camera-head mode value 0..2 (map A5)"},
    {607, 607, P::HeadA, "camera-head status register (get only)"},
    {608, 609, P::HeadA, "camera-head mode bits (several maps share one register)"},
    {610, 610, P::HeadA, "family A identifier without a map row: does nothing"},
    {611, 611, P::HeadA, "camera-head switch, 0 or 1"},
    {614, 614, P::HeadB, "family B identifier without a map row: SetParameter answers 18"},
    {700, 700, P::HeadA, "the same as 29"},
    {701, 701, P::Device, "firmware revision of the camera head (read only; set answers 26)"},
    {800, 803, P::HeadA, "camera-head values (maps A2 to A5)"},
    {900, 900, P::Window, "IP-engine serial terminal window: 1 opens, 0 closes"},
    {901, 902, P::HeadA, "camera-head periods: 1 000 000 divided by the value (map A3)"},
    {903, 904, P::HeadB, "sensor mode bits of register 7 (map B5), 0 or 1"},
};

}  // namespace

// The span takes its length from the array, so a new row shows up in the listing without a count
// to update.
std::span<const ParameterInfo> Parameters() { return kParameters; }

// Returns a pointer into the table, which the caller must not free. Null is an ordinary answer for
// a number in a gap, such as 31 to 33 or 52, and callers have to test for it.
const ParameterInfo* FindParameter(uint32_t id) {
    for (const ParameterInfo& row : kParameters) {
        // Both ends belong to the row: 23 matches the row 22 to 25, and for a row of one number
        // the test amounts to equality.
        if (id >= row.first && id <= row.last) return &row;
    }
    return nullptr;
}

// The words appear in the "where" column of the parameter listing, and the legend printed by List
// explains them by the same spelling, so a word changed here has to be changed there too.
const char* PlaceName(ParameterPlace place) {
    // There is no default branch, so compilers that warn about unhandled enumerators can point
    // here when a place is added.
    switch (place) {
        // Used by 0 to 3. Setting one of these interrupts a running acquisition, unlike the places
        // that only hold driver state.
        case P::Region:
            return "region";
        // The letter names the register map family. The two families answer differently: a head A
        // set reports 0 in any case, so only reading back tells whether it took effect, while
        // sensor B reports a refusal as 18.
        case P::HeadA:
            return "head A";
        case P::HeadB:
            return "sensor B";
        case P::PixelFormat:
            return "format";
        case P::Feature:
            return "feature";
        // Used by 327 to 329, which are counters and averages to read, not settings.
        case P::Stream:
            return "stream";
        case P::Display:
            return "display";
        case P::Colour:
            return "colour";
        case P::Pipeline:
            return "pipeline";
        case P::Window:
            return "window";
        // Used by 701 alone. It refuses a set with 26 just as 600 does, but stands apart from the
        // refused place because it can be read.
        case P::Device:
            return "device";
        case P::Refused:
            return "refused";
        // Numbers such as 8, 9 and 102 have rows of their own although they do nothing, so they
        // show up in the listing, while numbers without a row are covered by its opening sentence.
        case P::Ignored:
            return "ignored";
    }
    // Reached only by a value that is no enumerator, for example from a cast; the result can still
    // be printed.
    return "?";
}

}  // namespace zynhost
