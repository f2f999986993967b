/*
 * Makes the inputs for the image tests: repeatable pseudo-random pictures, PNG files, raw
 * recordings and a temporary folder to keep them in. Samples are held at 16-bit scale in a
 * SourceImage, and WritePng reduces them to the file's depth. WriteRecording builds its header in
 * memory and hands the bytes to WriteFile. WithDeclaredWidth works on the bytes of a finished PNG,
 * such as ReadFile returns.
 */
#include "ImageFiles.h"

#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zyn::test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zyn-images-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and path_
    // is taken only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

zynsdk::virt::SourceImage MakeImage(uint32_t width, uint32_t height, uint32_t channels,
                                    uint32_t bits, uint32_t seed) {
    zynsdk::virt::SourceImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.samples.resize(size_t{width} * height * channels);
    uint32_t state = seed * 2654435761u + 1;
    for (uint16_t& sample : image.samples) {
        // A linear congruential step with 32-bit wraparound: the same seed gives the same picture
        // on every run. Bits 12 to 27 are used because the lowest bits of such a generator repeat
        // quickly.
        state = state * 1103515245u + 12345u;
        const auto value = static_cast<uint16_t>(state >> 12);
        // For 8 bits 0xABCD becomes 0xABAB, so the high byte WritePng stores is enough to restore
        // the whole sample.
        sample = bits == 16 ? value : static_cast<uint16_t>((value >> 8) * 257u);
    }
    return image;
}

void WritePng(const std::string& path, const zynsdk::virt::SourceImage& image, uint32_t bits,
              bool alpha) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where both structs and the file are released
    // before the throw.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("libpng failed on " + path);
    }
    png_init_io(png, file);
    const int type = image.channels == 1 ? (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                         : (alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB);
    png_set_IHDR(png, info, image.width, image.height, static_cast<int>(bits), type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Alpha follows the image's own channels and is a constant 0x8000, about half opaque, so a
    // reader that blended it would change the samples.
    const uint32_t channels = image.channels + (alpha ? 1 : 0);
    const size_t sampleBytes = bits / 8;
    std::vector<uint8_t> row(size_t{image.width} * channels * sampleBytes);
    for (uint32_t y = 0; y < image.height; ++y) {
        size_t out = 0;
        for (uint32_t x = 0; x < image.width; ++x) {
            for (uint32_t c = 0; c < channels; ++c) {
                const uint16_t value =
                    c < image.channels
                        ? image.samples[(size_t{y} * image.width + x) * image.channels + c]
                        : 0x8000;
                // PNG stores 16-bit samples high byte first; at 8 bits the high byte is the whole
                // sample.
                row[out++] = static_cast<uint8_t>(value >> 8);
                if (sampleBytes == 2) row[out++] = static_cast<uint8_t>(value & 0xFF);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void WriteRecording(const std::string& path, uint32_t width, uint32_t height,
                    const std::string& layout, uint32_t frameBytes,
                    const std::vector<uint8_t>& body) {
    std::vector<uint8_t> bytes(32, 0);
    std::memcpy(bytes.data(), "ZYNFRAME", 8);
    // Four little-endian numbers at offsets 8 to 23, the first being the header's own length. They
    // are written unchecked, so a test can declare a size that does not fit the body.
    const uint32_t numbers[] = {32, width, height, frameBytes};
    for (size_t i = 0; i < 4; ++i) {
        for (size_t b = 0; b < 4; ++b)
            bytes[8 + 4 * i + b] = static_cast<uint8_t>(numbers[i] >> (8 * b));
    }
    // A short layout name stays zero-padded; "gray16be" fills all 8 bytes and has no terminator.
    std::memcpy(bytes.data() + 24, layout.data(), std::min<size_t>(layout.size(), 8));
    bytes.insert(bytes.end(), body.begin(), body.end());
    WriteFile(path, bytes);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> WithDeclaredWidth(std::vector<uint8_t> png, uint32_t width) {
    // Signature (8), IHDR length (4), "IHDR" (4), width at 16, CRC at 29
    // over bytes 12..28.
    for (int b = 0; b < 4; ++b) png[16 + b] = static_cast<uint8_t>(width >> (24 - 8 * b));
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        // Bitwise CRC-32, low bit first: the subtraction yields an all-ones mask when the low bit
        // is set, otherwise zero.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int b = 0; b < 4; ++b) png[29 + b] = static_cast<uint8_t>(crc >> (24 - 8 * b));
    return png;
}

}  // namespace zyn::test
