// Pixel conversion.
//
// Sources: every pixel type of imaging/PixelFormats.h (Mono 8 to 16 bits, the
// four Bayer orders at 8, 10 and 12 bits, RGB8Packed, BGR8Packed and the
// SDK's RGB16/RGB24/RGB32). Destinations: RGB16, RGB24, RGB32, Mono8 and
// BayerBG8.
//
// ConvertReference (ConvertReference.cpp) defines every result: demosaic,
// the channel tables of the attached RGB filter, the destination encoding.
// The vector kernels give the same bytes faster for the colour destinations
// of Mono, Bayer and 3-byte RGB sources; the best one the processor runs is
// chosen once. The tables are rebuilt only when the filter's settings or the
// source depth change, and with them their integer form, which the kernels
// use where it gives every entry of the tables. A Mono source into Mono8 is
// copied (8 bits) or shifted down to 8 bits without the filter.
//
// Large images are converted in bands of rows on the converter's threads
// (the constructor's count; -1: the processors the process may use, at most
// 8), the caller's thread doing one band. The lock covers only the
// converter's settings and tables: conversions on different threads run at
// the same time.
#include <algorithm>
#include <memory>
#include <mutex>

#include "imaging/BandPool.h"
#include "imaging/ConvertKernels.h"
#include "stream/BufferAccess.h"
#include "zynsdk/PvImageProcessing.h"

using zynsdk::imaging::BandPool;
using zynsdk::imaging::ChannelTables;
using zynsdk::imaging::ConvertJob;
using zynsdk::imaging::Encoding;
using zynsdk::imaging::FilterSettings;
using zynsdk::imaging::Kernel;
using zynsdk::pixel::Format;
using zynsdk::pixel::Layout;

namespace {

// Bands are worth a thread from this many pixels each.
constexpr uint64_t kBandPixels = 256 * 1024;
constexpr uint32_t kAutoThreadsLimit = 8;
constexpr uint32_t kThreadsLimit = 64;

bool IsDestination(PvPixelType type) {
    return type == PvPixelTypes::RGB16 || type == PvPixelTypes::RGB24 ||
           type == PvPixelTypes::RGB32 || type == PvPixelTypes::Mono8 ||
           type == PvPixelTypes::BayerBG8;
}

Encoding EncodingOf(PvPixelType type) {
    if (type == PvPixelTypes::RGB24) return Encoding::RGB24;
    if (type == PvPixelTypes::RGB32) return Encoding::RGB32;
    if (type == PvPixelTypes::RGB16) return Encoding::RGB16;
    if (type == PvPixelTypes::Mono8) return Encoding::Luma;
    return Encoding::BayerBG;
}

struct Bands {
    const ConvertJob* job;  // null: a Mono to Mono8 copy
    const Format* format;
    const uint8_t* src;
    uint8_t* dst;
    uint32_t width;
    uint32_t height;
    uint32_t rowsPerBand;
    Kernel kernel;

    static void Run(void* context, uint32_t band) {
        const auto& b = *static_cast<const Bands*>(context);
        const uint32_t y0 = band * b.rowsPerBand;
        const uint32_t y1 = std::min(b.height, y0 + b.rowsPerBand);
        if (y0 >= y1) return;
        if (b.job == nullptr) {
            zynsdk::imaging::MonoToMono8(*b.format, b.src, size_t{y0} * b.width,
                                         size_t{y1} * b.width, b.dst);
        } else {
            zynsdk::imaging::ConvertWith(b.kernel, *b.job, y0, y1);
        }
    }
};

}  // namespace

struct PvBufferConverter::Impl {
    std::mutex mutex;  // guards the settings and the tables, not a conversion
    PvBayerFilterType bayerFilter = PvBayerFilterSimple;
    PvFilterRGB* rgbFilter = nullptr;
    uint32_t threads = 1;
    // The tables in force; a conversion keeps the ones it started with.
    std::shared_ptr<const ChannelTables> tables;
    BandPool pool;
};

PvBufferConverter::PvBufferConverter(int32_t maxNumberOfThreads) : impl_(new Impl) {
    impl_->threads =
        maxNumberOfThreads > 0
            ? std::min<uint32_t>(static_cast<uint32_t>(maxNumberOfThreads), kThreadsLimit)
            : std::min(zynsdk::imaging::UsableProcessors(), kAutoThreadsLimit);
}

PvBufferConverter::~PvBufferConverter() { delete impl_; }

PvResult PvBufferConverter::SetBayerFilter(PvBayerFilterType filter) {
    if (filter != PvBayerFilterSimple && filter != PvBayerFilter3X3) {
        return PvResult::INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->bayerFilter = filter;
    return PvResult::OK;
}

PvBayerFilterType PvBufferConverter::GetBayerFilter() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->bayerFilter;
}

PvResult PvBufferConverter::SetRGBFilter(PvFilterRGB* filter) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->rgbFilter = filter;
    return PvResult::OK;
}

PvFilterRGB* PvBufferConverter::GetRGBFilter() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->rgbFilter;
}

bool PvBufferConverter::IsConversionSupported(PvPixelType source, PvPixelType destination) const {
    return zynsdk::pixel::Find(source) != nullptr && IsDestination(destination);
}

PvResult PvBufferConverter::Convert(const PvBuffer* source, PvBuffer* destination,
                                    bool reallocIfNeeded) {
    if (source == nullptr || destination == nullptr || source == destination) {
        return PvResult::INVALID_PARAMETER;
    }
    const PvPixelType sourceType = source->GetPixelType();
    const PvPixelType destinationType = destination->GetPixelType();
    const Format* format = zynsdk::pixel::Find(sourceType);
    if (format == nullptr || !IsDestination(destinationType)) {
        return PvResult::INVALID_DATA_FORMAT;
    }
    const uint32_t width = source->GetWidth();
    const uint32_t height = source->GetHeight();
    const uint64_t sourceBytes = zynsdk::pixel::ImageBytes(width, height, sourceType);
    if (source->GetDataPointer() == nullptr || width == 0 || height == 0 ||
        source->GetSize() < sourceBytes) {
        return PvResult::INVALID_PARAMETER;
    }
    const uint64_t needed = zynsdk::pixel::ImageBytes(width, height, destinationType);
    if (destination->GetAllocatedSize() < needed) {
        if (destination->IsAttached() || !reallocIfNeeded) return PvResult::BUFFER_TOO_SMALL;
        const PvResult allocated = destination->Alloc(width, height, destinationType);
        if (allocated.IsFailure()) return allocated;
    }
    const uint8_t* src = source->GetDataPointer();
    uint8_t* dst = destination->GetDataPointer();
    const auto srcBegin = reinterpret_cast<uintptr_t>(src);
    const auto dstBegin = reinterpret_cast<uintptr_t>(dst);
    if (srcBegin < dstBegin + needed && dstBegin < srcBegin + sourceBytes) {
        return PvResult::INVALID_PARAMETER;  // the images overlap
    }

    const bool monoCopy = destinationType == PvPixelTypes::Mono8 && format->layout == Layout::Mono;
    std::shared_ptr<const ChannelTables> tables;
    PvBayerFilterType filter;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        filter = impl_->bayerFilter;
        if (!monoCopy) {
            const FilterSettings settings = impl_->rgbFilter != nullptr
                                                ? zynsdk::imaging::ReadFilter(*impl_->rgbFilter)
                                                : FilterSettings{};
            if (impl_->tables == nullptr || !impl_->tables->Matches(settings, format->sampleBits)) {
                auto fresh = std::make_shared<ChannelTables>();
                fresh->Prepare(settings, format->sampleBits);
                impl_->tables = std::move(fresh);
            }
            tables = impl_->tables;
        }
    }

    ConvertJob job{};
    if (!monoCopy) {
        job = ConvertJob{format,
                         filter == PvBayerFilter3X3,
                         src,
                         width,
                         height,
                         EncodingOf(destinationType),
                         {(*tables)[0], (*tables)[1], (*tables)[2]},
                         tables->Integer(),
                         dst};
    }
    const uint64_t pixels = uint64_t{width} * height;
    const auto count = static_cast<uint32_t>(
        std::clamp<uint64_t>(pixels / kBandPixels, 1, std::min(impl_->threads, height)));
    Bands bands{
        monoCopy ? nullptr : &job,    format, src, dst, width, height, (height + count - 1) / count,
        zynsdk::imaging::BestKernel()};
    impl_->pool.Run(impl_->threads, count, &Bands::Run, &bands);

    zynsdk::BufferAccess::SetImage(*destination, width, height, destinationType,
                                   static_cast<uint32_t>(needed));
    zynsdk::BufferAccess::SetFrameInfo(*destination, source->GetID(), source->GetBlockID(),
                                       source->GetTimestamp(), source->GetMissingPacketCount(),
                                       source->GetOperationResult());
    return PvResult::OK;
}
