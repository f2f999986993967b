// Results, strings and pixel type names.
#include <cstring>
#include <string>

#include "zynsdk/PvBase.h"

namespace {

// One row of the result code table. The names are string literals, so a pointer taken from a row
// stays valid for the whole run.
struct CodeName {
    uint32_t code;
    const char* name;
};

// Names of the result codes, as GetCodeString gives them.
constexpr CodeName kCodeNames[] = {
    {PvResult::OK, "OK"},
    {PvResult::GENERIC_ERROR, "GENERIC_ERROR"},
    {PvResult::NOT_INITIALIZED, "NOT_INITIALIZED"},
    {PvResult::NOT_CONNECTED, "NOT_CONNECTED"},
    {PvResult::TIMEOUT, "TIMEOUT"},
    {PvResult::INVALID_PARAMETER, "INVALID_PARAMETER"},
    {PvResult::NOT_FOUND, "NOT_FOUND"},
    {PvResult::NOT_SUPPORTED, "NOT_SUPPORTED"},
    {PvResult::BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL"},
    {PvResult::ABORTED, "ABORTED"},
    {PvResult::STATE_ERROR, "STATE_ERROR"},
    {PvResult::OUT_OF_RANGE, "OUT_OF_RANGE"},
    {PvResult::NOT_ENOUGH_MEMORY, "NOT_ENOUGH_MEMORY"},
    {PvResult::CANNOT_OPEN, "CANNOT_OPEN"},
    {PvResult::NETWORK_ERROR, "NETWORK_ERROR"},
    {PvResult::ACCESS_DENIED, "ACCESS_DENIED"},
    {PvResult::INVALID_DATA_FORMAT, "INVALID_DATA_FORMAT"},
    {PvResult::MISSING_PACKETS, "MISSING_PACKETS"},
    {PvResult::WRITE_PROTECTED, "WRITE_PROTECTED"},
};

// One row of the pixel format table, searched by type in one direction and by name in the other.
struct PixelName {
    PvPixelType type;
    const char* name;
};

// GigE Vision pixel format names.
constexpr PixelName kPixelNames[] = {
    {PvPixelTypes::Mono8, "Mono8"},           {PvPixelTypes::Mono10, "Mono10"},
    {PvPixelTypes::Mono12, "Mono12"},         {PvPixelTypes::Mono16, "Mono16"},
    {PvPixelTypes::BayerGR8, "BayerGR8"},     {PvPixelTypes::BayerRG8, "BayerRG8"},
    {PvPixelTypes::BayerGB8, "BayerGB8"},     {PvPixelTypes::BayerBG8, "BayerBG8"},
    {PvPixelTypes::BayerGR10, "BayerGR10"},   {PvPixelTypes::BayerRG10, "BayerRG10"},
    {PvPixelTypes::BayerGB10, "BayerGB10"},   {PvPixelTypes::BayerBG10, "BayerBG10"},
    {PvPixelTypes::BayerGR12, "BayerGR12"},   {PvPixelTypes::BayerRG12, "BayerRG12"},
    {PvPixelTypes::BayerGB12, "BayerGB12"},   {PvPixelTypes::BayerBG12, "BayerBG12"},
    {PvPixelTypes::RGB8Packed, "RGB8Packed"}, {PvPixelTypes::BGR8Packed, "BGR8Packed"},
};

}  // namespace

// A result that nobody assigns reads as OK, so a function that fills one in must set it on
// failure.
PvResult::PvResult() : code_(OK) {}
PvResult::PvResult(uint32_t code) : code_(code) {}

// Searches the table row by row. A code without a row, such as an arbitrary number given to the
// constructor, yields "UNKNOWN" and not null.
const char* PvResult::GetCodeString() const {
    for (const CodeName& entry : kCodeNames) {
        if (entry.code == code_) return entry.name;
    }
    return "UNKNOWN";
}

// Each PvString owns one heap string from construction to destruction, so text_ is never null and
// the other methods use it unchecked.
PvString::PvString() : text_(new std::string()) {}
PvString::PvString(const char* text) : text_(new std::string(text != nullptr ? text : "")) {}
PvString::PvString(const std::string& text) : text_(new std::string(text)) {}
PvString::PvString(const PvString& other) : text_(new std::string(*other.text_)) {}
// The text is copied into the string already owned, so two objects never share one and each
// destructor deletes its own.
PvString& PvString::operator=(const PvString& other) {
    if (this != &other) *text_ = *other.text_;
    return *this;
}
PvString::~PvString() { delete text_; }
// The pointer belongs to this object: assigning to it or destroying it can leave the pointer
// dangling.
const char* PvString::GetAscii() const { return text_->c_str(); }
// Counts bytes, not characters, so UTF-8 text can give more than the number of visible letters.
uint32_t PvString::GetLength() const { return static_cast<uint32_t>(text_->size()); }
// Null compares equal to an empty string, in line with the constructor that turns null into one.
bool PvString::operator==(const char* text) const {
    return *text_ == (text != nullptr ? text : "");
}
bool PvString::operator==(const PvString& other) const { return *text_ == *other.text_; }
std::string PvString::str() const { return *text_; }

// A type without a row gives an empty string, so callers can print the result without a null
// check.
const char* PvPixelTypeName(PvPixelType type) {
    for (const PixelName& entry : kPixelNames) {
        if (entry.type == type) return entry.name;
    }
    return "";
}

// The match is exact and case-sensitive: "Mono8" is found, while "mono8" gives Undefined, as null
// does.
PvPixelType PvPixelTypeFromName(const char* name) {
    if (name == nullptr) return PvPixelTypes::Undefined;
    for (const PixelName& entry : kPixelNames) {
        if (std::strcmp(entry.name, name) == 0) return entry.type;
    }
    return PvPixelTypes::Undefined;
}
