// PNG files of the image player, through libpng.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "virtual/ImagePlayer.h"

namespace zynsdk::virt {

namespace {

// Owns the file and libpng's structures; libpng reports errors by a long
// jump back into ReadRows, whose frame holds nothing with a destructor.
struct PngReader {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = {};

    // Runs on every return from DecodePng, so its error paths need no cleanup of their own; the
    // null checks cover a reader that got only part of the way.
    ~PngReader() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

void OnError(png_structp png, png_const_charp text) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    // The text is copied because libpng may have built it in a buffer that does not outlive the
    // jump.
    std::snprintf(reader->message, sizeof reader->message, "%s", text != nullptr ? text : "?");
    // libpng requires that an error handler never returns; this lands in the setjmp of whichever
    // function armed it last.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct Shape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;
    size_t rowBytes = 0;
};

// Reads the header (with the transformations that give 8- or 16-bit grey
// or RGB). False when libpng failed or the image is too large.
bool ReadHeader(PngReader& reader, uint64_t budgetBytes, Shape& shape) {
    // The jump target is valid only while this call is active, so ReadRows has to arm its own
    // before calling libpng again.
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_init_io(reader.png, reader.file);
    png_set_sig_bytes(reader.png, 8);
    // Makes png_read_info itself fail on an oversized header, before any row memory is sized from
    // it.
    png_set_user_limits(reader.png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(reader.png, 8u << 20);
    png_read_info(reader.png, reader.info);
    // Expansion turns palettes into RGB, grey below 8 bits into 8 bits and transparency chunks
    // into alpha, which the next call strips. All transformations must be set before
    // png_read_update_info, so that the getters describe the converted rows: a 4-bit palette image
    // reports 3 channels of 8 bits.
    png_set_expand(reader.png);
    png_set_strip_alpha(reader.png);
    png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    shape.width = png_get_image_width(reader.png, reader.info);
    shape.height = png_get_image_height(reader.png, reader.info);
    shape.channels = png_get_channels(reader.png, reader.info);
    shape.bits = png_get_bit_depth(reader.png, reader.info);
    shape.rowBytes = png_get_rowbytes(reader.png, reader.info);
    // The side limit alone would admit 16384 x 16384 = 268435456 pixels, four times
    // kMaxImagePixels. The budget is charged for 16-bit samples whatever the file's depth, so 4000
    // x 3000 RGB costs 72000000 bytes.
    const uint64_t pixels = uint64_t{shape.width} * shape.height;
    if (shape.width == 0 || shape.height == 0 || pixels > kMaxImagePixels ||
        pixels * shape.channels * sizeof(uint16_t) > budgetBytes) {
        std::snprintf(reader.message, sizeof reader.message,
                      "a %u x %u image is larger than the player takes", shape.width, shape.height);
        return false;
    }
    if ((shape.channels != 1 && shape.channels != 3) || (shape.bits != 8 && shape.bits != 16)) {
        std::snprintf(reader.message, sizeof reader.message,
                      "unsupported PNG layout (%u channels of %u bits)", shape.channels,
                      shape.bits);
        return false;
    }
    return true;
}

bool ReadRows(PngReader& reader, png_bytepp rows) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_read_image(reader.png, rows);
    // Reads on to the end of the file's chunks, so an error raised after the last row also fails
    // the image.
    png_read_end(reader.png, nullptr);
    return true;
}

}  // namespace

// Leaves `image` untouched on failure, since it is filled only once all rows have been read.
bool DecodePng(const std::string& path, uint64_t budgetBytes, SourceImage& image,
               std::string& error) {
    PngReader reader;
    reader.file = std::fopen(path.c_str(), "rb");
    if (reader.file == nullptr) {
        error = path + ": cannot read (" + std::strerror(errno) + ")";
        return false;
    }
    // The signature, then the header chunk's length, type, width, height.
    png_byte start[24] = {};
    const size_t got = std::fread(start, 1, sizeof start, reader.file);
    if (got == 0) {
        error = path + ": empty file";
        return false;
    }
    if (got < 8 || png_sig_cmp(start, 0, 8) != 0) {
        error = path + ": not a PNG file";
        return false;
    }
    // A file of 8 to 23 bytes skips this check and is left for libpng to reject.
    if (got == sizeof start) {
        // PNG stores numbers big-endian: bytes 0, 0, 2, 128 give 2 * 256 + 128 = 640.
        auto be32 = [&start](size_t at) {
            return uint32_t{start[at]} << 24 | uint32_t{start[at + 1]} << 16 |
                   uint32_t{start[at + 2]} << 8 | start[at + 3];
        };
        const uint32_t width = be32(16);
        const uint32_t height = be32(20);
        if (width > kMaxImageSide || height > kMaxImageSide) {
            error = path + ": declares " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels, more than the player takes (" + std::to_string(kMaxImageSide) +
                    " a side)";
            return false;
        }
    }
    // Back to just after the signature, the position png_set_sig_bytes(8) announces to libpng.
    if (std::fseek(reader.file, 8, SEEK_SET) != 0) {
        error = path + ": cannot read";
        return false;
    }
    // libpng hands &reader back to OnError, so the reader must stay at this address while png
    // exists.
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnError, OnWarning);
    if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
    if (reader.png == nullptr || reader.info == nullptr) {
        error = path + ": out of memory";
        return false;
    }
    Shape shape;
    if (!ReadHeader(reader, budgetBytes, shape)) {
        error = path + ": " + reader.message;
        return false;
    }
    // The buffers live here rather than in ReadRows, so a jump out of libpng skips no destructor
    // and both are freed on the error return.
    std::vector<png_byte> pixels(shape.rowBytes * shape.height);
    std::vector<png_bytep> rows(shape.height);
    for (uint32_t y = 0; y < shape.height; ++y) rows[y] = pixels.data() + shape.rowBytes * y;
    if (!ReadRows(reader, rows.data())) {
        error = path + ": damaged PNG (" + reader.message + ")";
        return false;
    }
    const size_t count = size_t{shape.width} * shape.height * shape.channels;
    image.width = shape.width;
    image.height = shape.height;
    image.channels = shape.channels;
    image.samples.resize(count);
    for (uint32_t y = 0; y < shape.height; ++y) {
        const png_byte* in = rows[y];
        uint16_t* out = image.samples.data() + size_t{shape.width} * shape.channels * y;
        const size_t n = size_t{shape.width} * shape.channels;
        for (size_t i = 0; i < n; ++i) {
            // 16-bit samples arrive high byte first, so 0x12, 0x34 becomes 0x1234 on any host; an
            // 8-bit 255 becomes 65535, the full range.
            out[i] = shape.bits == 16 ? static_cast<uint16_t>((in[2 * i] << 8) | in[2 * i + 1])
                                      : static_cast<uint16_t>(in[i] * 257u);
        }
    }
    return true;
}

}  // namespace zynsdk::virt
