// Colour processing: the channel gains and offsets pushed into the SDK's RGB
// filter (and persisted), the gamma curve and lookup table, the one-shot
// white-balance request, and the conversion of host images between pixel
// layouts.
#include <zynplatform/Platform.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Allocation.h"
#include "ColourProcessing.h"
#include "ColourValues.h"

namespace zyn::colour {

namespace {

// Bytes of a width x height image of that pixel type (bits per pixel from the
// type code, rounded up to whole bytes).
uint64_t ImageBytes(uint32_t width, uint32_t height, PvPixelType type) {
    return (uint64_t{width} * height * PvGetPixelBitCount(type) + 7) / 8;
}

// The Bayer order of a colour mode at 8, 10 or 12 bits; 0 for other modes.
PvPixelType BayerOrder(int bayerMode, int bits) {
    static constexpr PvPixelType kOrders[4][3] = {
        // 8 bits, 10 bits, 12 bits
        {PvPixelTypes::BayerGB8, PvPixelTypes::BayerGB10, PvPixelTypes::BayerGB12},  // 0 GB
        {PvPixelTypes::BayerGR8, PvPixelTypes::BayerGR10, PvPixelTypes::BayerGR12},  // 1 GR
        {PvPixelTypes::BayerRG8, PvPixelTypes::BayerRG10, PvPixelTypes::BayerRG12},  // 2 RG
        {PvPixelTypes::BayerBG8, PvPixelTypes::BayerBG10, PvPixelTypes::BayerBG12},  // 3 BG
    };
    if (bayerMode < 0 || bayerMode > 3) return PvPixelTypes::Undefined;
    return kOrders[bayerMode][bits == 8 ? 0 : bits == 10 ? 1 : 2];
}

// Pixel type of a ConvertImage source by its bits per pixel, the camera's
// colour mode and its current pixel format.
//
// 10 and 12 bits are read in the camera's own Bayer order (GR when the mode
// names none) and as Mono10/Mono12 on a monochrome camera: reading every
// camera's 10- and 12-bit frames in GR order swapped red and blue on GB, RG
// and BG heads and demosaiced monochrome ones. A depth of more than 8 bits
// that is the depth of the camera's current pixel format (16 for the 10-,
// 12- and 16-bit formats as frames carry them, 24 for RGB8Packed) is read as
// that format. 25 still asks for packed RGB.
PvPixelType SourcePixelType(uint32_t bitsPerPixel, int bayerMode, PvPixelType cameraFormat) {
    switch (bitsPerPixel) {
        case 10:
        case 12: {
            const int bits = static_cast<int>(bitsPerPixel);
            if (bayerMode == 4) return bits == 10 ? PvPixelTypes::Mono10 : PvPixelTypes::Mono12;
            const PvPixelType order = BayerOrder(bayerMode, bits);
            if (order != PvPixelTypes::Undefined) return order;
            return bits == 10 ? PvPixelTypes::BayerGR10 : PvPixelTypes::BayerGR12;
        }
        case 25:  // packed RGB is asked for as 25, not 24
            return PvPixelTypes::RGB8Packed;
        default:
            break;
    }
    if (bitsPerPixel > 8 && cameraFormat != PvPixelTypes::Undefined &&
        PvGetPixelBitCount(cameraFormat) == bitsPerPixel) {
        return cameraFormat;
    }
    const PvPixelType order = BayerOrder(bayerMode, 8);
    return order != PvPixelTypes::Undefined ? order : PvPixelTypes::Mono8;
}

// Pixel type of a ConvertImage destination by its bits per pixel (outside
// the copy path's 8 to 15) and the camera's colour mode.
PvPixelType DestinationPixelType(uint32_t bitsPerPixel, int bayerMode) {
    switch (bitsPerPixel) {
        case 16:
            return PvPixelTypes::RGB16;
        case 24: {
            const bool colour = (bayerMode >= 0 && bayerMode <= 3) || bayerMode == 5;
            return colour ? PvPixelTypes::RGB24 : PvPixelTypes::Mono8;
        }
        case 32:
            return PvPixelTypes::RGB32;
        default:
            return PvPixelTypes::BayerBG8;
    }
}

// Channel k of a gain table: k x gain, truncated toward zero, kept in 0..255.
uint8_t GainEntry(int k, double gain) {
    const double value = k * gain;
    if (!(value > 0.0)) return 0;  // also NaN
    if (value >= 255.0) return 255;
    return static_cast<uint8_t>(value);
}

}  // namespace

ColourProcessing::ColourProcessing(CZYNSPECDEVICE& host, zyn::display::DisplayWindows& display,
                                   SettingWriter writeSetting, const std::atomic<int>& bayerRGBMode,
                                   const std::atomic<int>& curPixelFormat)
    : m_Host(host),
      m_Display(display),
      m_WriteSetting(std::move(writeSetting)),
      m_iBayerRGBMode(bayerRGBMode),
      m_iCurPixelFormat(curPixelFormat),
      // A buffer object that cannot be made stays null.
      m_pConvertBuffer1(zyn::MakeOrNull<PvBuffer>()),
      m_pConvertBuffer2(zyn::MakeOrNull<PvBuffer>()) {
    for (int i = 0; i < 256; ++i) m_byLut[i] = static_cast<uint8_t>(i);
}

void ColourProcessing::ReleaseBuffers() {
    m_pConvertBuffer1.reset();
    m_pConvertBuffer2.reset();
    m_pConvertOutput.reset();
    m_nConvertOutputSize = 0;
}

bool ColourProcessing::ServeWhiteBalance(PvBuffer& buffer, double& red, double& green,
                                         double& blue) {
    int requested = 1;
    if (!m_bWhiteBalanceOnce.compare_exchange_strong(requested, 0)) return false;
    m_FilterRGB.WhiteBalance(&buffer);
    red = m_FilterRGB.GetGainR();
    green = m_FilterRGB.GetGainG();
    blue = m_FilterRGB.GetGainB();
    m_dGainR = red;
    m_dGainG = green;
    m_dGainB = blue;
    return true;
}

int ColourProcessing::ApplyColorFilter() {
    const double gainR = m_dGainR;
    const double gainG = m_dGainG;
    const double gainB = m_dGainB;
    m_FilterRGB.SetGainR(gainR);
    m_FilterRGB.SetGainG(gainG);
    m_FilterRGB.SetGainB(gainB);
    m_FilterRGB.SetOffsetR(m_iOffsetR);
    m_FilterRGB.SetOffsetG(m_iOffsetG);
    m_FilterRGB.SetOffsetB(m_iOffsetB);

    m_Converter.SetRGBFilter(&m_FilterRGB);
    m_Display.SetRGBFilter(&m_FilterRGB);

    // A gain that came from hundredths is written back as the same number.
    m_WriteSetting("AWB", "RGAIN", GainToHundredths(gainR));
    m_WriteSetting("AWB", "GGAIN", GainToHundredths(gainG));
    m_WriteSetting("AWB", "BGAIN", GainToHundredths(gainB));
    return 0;
}

void ColourProcessing::BuildGammaTable(uint8_t* table, float gamma) {
    if (table == nullptr) return;
    for (int k = 0; k < 256; ++k) {
        // The input of entry k is (k + 1) / 256, so entry 255 is always 255.
        const float x = static_cast<float>((k + 1) * 0.00390625);
        const float y = static_cast<float>(std::pow(static_cast<double>(x), gamma));
        double v = static_cast<double>(y) * 255.0 + 0.5;
        if (!(v >= 0.0)) v = 0.0;  // also NaN (a NaN gamma)
        if (v > 255.0) v = 255.0;
        table[k] = static_cast<uint8_t>(v);
    }
}

int32_t ColourProcessing::SetLookupTable(uint8_t* table, int32_t mode) {
    if (table == nullptr) return ZYN_INVALID_ARGUMENT;
    m_iLutMode = mode;
    if (mode == 1) std::memcpy(m_byLut, table, sizeof(m_byLut));
    ApplyColorFilter();
    return 0;
}

int32_t ColourProcessing::SetGamma(float gamma, int32_t enable) {
    m_fGamma = gamma;
    m_iLutMode = enable;
    BuildGammaTable(m_byLut, gamma);
    ApplyColorFilter();
    return 0;
}

int32_t ColourProcessing::GetGamma(float* gamma, int32_t* enable) const {
    if (gamma == nullptr || enable == nullptr) return ZYN_INVALID_ARGUMENT;
    *enable = m_iLutMode;
    *gamma = m_fGamma;
    return 0;
}

int32_t ColourProcessing::GetGainTables(uint8_t* red, uint8_t* green, uint8_t* blue) const {
    if (red == nullptr || green == nullptr || blue == nullptr) return ZYN_INVALID_ARGUMENT;
    const double gainR = m_dGainR;
    const double gainG = m_dGainG;
    const double gainB = m_dGainB;
    for (int i = 0; i < 256; ++i) {
        red[i] = GainEntry(i, gainR);
        green[i] = GainEntry(i, gainG);
        blue[i] = GainEntry(i, gainB);
    }
    return 0;
}

int32_t ColourProcessing::RequestWhiteBalance() {
    // The grab thread measures the next acquired frame.
    m_bWhiteBalanceOnce = 1;
    return 0;
}

int32_t ColourProcessing::ConvertImage(FrameInfo* source, FrameInfo* destination,
                                       int32_t bayerQuality) {
    if (source == nullptr || destination == nullptr) return 0;

    uint32_t bayerFilter = 0;
    m_Host.GetParameter(100, &bayerFilter);  // through the interface
    const bool colourCamera = bayerFilter != 0;
    if (destination->BitsPerPixel == 0) destination->BitsPerPixel = colourCamera ? 24 : 8;

    // Copy path. A destination without memory of its own is treated as one
    // too small: it takes the source record and points at the source pixels.
    if (destination->BitsPerPixel >= 8 && destination->BitsPerPixel <= 15) {
        if (source->Size > destination->Size || destination->Data == nullptr) {
            *destination = *source;
            return 0;
        }
        if (source->Size != 0) {
            if (source->Data == nullptr) return ZYN_INVALID_ARGUMENT;
            std::memmove(destination->Data, source->Data, source->Size);
        }
        destination->Width = source->Width;
        destination->Height = source->Height;
        destination->BlockId = source->BlockId;
        destination->Size = source->Size;
        destination->BitsPerPixel = source->BitsPerPixel;
        return 0;
    }

    // Conversion path. The output is sized from the image being converted
    // and the destination type's real depth (1 to 7 bits give one byte per
    // pixel), so the converter never writes past the memory it is given;
    // and the source must hold the image it describes.
    const int bayerMode = m_iBayerRGBMode;
    const PvPixelType sourceType =
        SourcePixelType(source->BitsPerPixel, bayerMode,
                        static_cast<PvPixelType>(static_cast<uint32_t>(m_iCurPixelFormat.load())));
    const PvPixelType destinationType = DestinationPixelType(destination->BitsPerPixel, bayerMode);
    const uint32_t width = source->Width;
    const uint32_t height = source->Height;
    const uint64_t sourceBytes = ImageBytes(width, height, sourceType);
    const uint64_t neededBytes = ImageBytes(width, height, destinationType);
    if (width == 0 || height == 0 || source->Data == nullptr || source->Size < sourceBytes ||
        neededBytes > UINT32_MAX) {
        return ZYN_INVALID_ARGUMENT;
    }
    const auto needed = static_cast<uint32_t>(neededBytes);

    uint8_t* output = destination->Data;
    uint32_t capacity = destination->Size;
    if (destination->Data == nullptr || needed > destination->Size) {
        const bool hostMemory = destination->Data != nullptr;
        if (m_pConvertOutput == nullptr || m_nConvertOutputSize < needed) {
            const bool first = m_pConvertOutput == nullptr;
            zyn::platform::OutputDebugStringA(
                hostMemory ? (first ? "\nPixCVT Case 3\n" : "\nPixCVT Case 4\n")
                           : (first ? "\nPixCVT Case 1\n" : "\nPixCVT Case 2\n"));
            m_pConvertOutput.reset();  // the old contents are not kept
            m_pConvertOutput = zyn::MakeBytesOrNull(needed);
            m_nConvertOutputSize = m_pConvertOutput != nullptr ? needed : 0;
            if (m_pConvertOutput == nullptr)
                return static_cast<int32_t>(PvResult::NOT_ENOUGH_MEMORY);
        }
        destination->Data = m_pConvertOutput.get();
        output = m_pConvertOutput.get();
        capacity = m_nConvertOutputSize;
    }
    if (m_pConvertBuffer1 == nullptr || m_pConvertBuffer2 == nullptr) {
        return static_cast<int32_t>(PvResult::NOT_ENOUGH_MEMORY);
    }

    m_pConvertBuffer1->Attach(source->Data, width, height, sourceType, source->Size);
    m_pConvertBuffer2->Attach(output, width, height, destinationType, capacity);

    m_iBayerFilter = bayerQuality > 0 ? 2 : 1;
    m_Converter.SetBayerFilter(static_cast<PvBayerFilterType>(m_iBayerFilter));

    const PvResult result =
        m_Converter.Convert(m_pConvertBuffer1.get(), m_pConvertBuffer2.get(), true);

    destination->Width = m_pConvertBuffer2->GetWidth();
    destination->Height = m_pConvertBuffer2->GetHeight();
    destination->BlockId = static_cast<uint32_t>(m_pConvertBuffer2->GetID());
    destination->Size = m_pConvertBuffer2->GetSize();

    m_pConvertBuffer1->Detach();
    m_pConvertBuffer2->Detach();
    return static_cast<int32_t>(result.GetCode());
}

}  // namespace zyn::colour
