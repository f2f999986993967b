// Results, strings and pixel type names.
#include <gtest/gtest.h>
#include <zynsdk/PvBase.h>

#include <cstring>
#include <iterator>
#include <set>

namespace {

// Every code's name is the spelling of its constant: the list names the
// constants once and the check derives each name from it.
#define ZYN_CODE(name) \
    { PvResult::name, #name }

TEST(PvResultTest, EveryCodeIsNamedAsItsConstantAndOtherCodesSayUnknown) {
    // ZYN_CODE(TIMEOUT) becomes { PvResult::TIMEOUT, "TIMEOUT" }, so a constant and its expected
    // name can't drift apart. A newly named code needs a row here, or the count below no longer
    // matches.
    const struct {
        uint32_t code;
        const char* name;
    } kCodes[] = {
        ZYN_CODE(OK),
        ZYN_CODE(GENERIC_ERROR),
        ZYN_CODE(NOT_INITIALIZED),
        ZYN_CODE(NOT_CONNECTED),
        ZYN_CODE(TIMEOUT),
        ZYN_CODE(INVALID_PARAMETER),
        ZYN_CODE(NOT_FOUND),
        ZYN_CODE(NOT_SUPPORTED),
        ZYN_CODE(BUFFER_TOO_SMALL),
        ZYN_CODE(ABORTED),
        ZYN_CODE(STATE_ERROR),
        ZYN_CODE(OUT_OF_RANGE),
        ZYN_CODE(NOT_ENOUGH_MEMORY),
        ZYN_CODE(CANNOT_OPEN),
        ZYN_CODE(NETWORK_ERROR),
        ZYN_CODE(ACCESS_DENIED),
        ZYN_CODE(INVALID_DATA_FORMAT),
        ZYN_CODE(MISSING_PACKETS),
        ZYN_CODE(WRITE_PROTECTED),
    };
    for (const auto& row : kCodes) {
        PvResult result(row.code);
        EXPECT_STREQ(result.GetCodeString(), row.name);
        EXPECT_EQ(result.GetCode(), row.code);
        // Zero is the only success value, and IsOK and IsFailure must be exact opposites for each
        // row.
        EXPECT_EQ(result.IsOK(), row.code == 0) << row.name;
        EXPECT_EQ(result.IsFailure(), row.code != 0) << row.name;
    }
    // No other value has a name: a name filed under a code that no constant
    // has shows up here.
    size_t named = 0;
    // The scan covers the 65536 values that fit in 16 bits; a constant above 0xFFFF would not be
    // counted and would make the totals differ.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        if (std::strcmp(PvResult(code).GetCodeString(), "UNKNOWN") != 0) ++named;
    }
    EXPECT_EQ(named, std::size(kCodes));
    EXPECT_STREQ(PvResult(4).GetCodeString(), "UNKNOWN");
    EXPECT_STREQ(PvResult(16385).GetCodeString(), "UNKNOWN");
    // This value lies outside the scan above, so it is checked on its own.
    EXPECT_STREQ(PvResult(0xFFFFFFFF).GetCodeString(), "UNKNOWN");
    EXPECT_TRUE(PvResult().IsOK());
    EXPECT_TRUE(PvResult(PvResult::TIMEOUT) == PvResult::TIMEOUT);
}

#undef ZYN_CODE

TEST(PvResultTest, CodesStayClearOfTheDriversHostCodes) {
    // Giving a PvResult constant one of these values, such as 4, would make GetCodeString return
    // that constant's name and fail here.
    for (uint32_t hostCode : {4u, 12u, 18u, 23u, 26u, 30u, 102u, 200u, 16385u}) {
        EXPECT_STREQ(PvResult(hostCode).GetCodeString(), "UNKNOWN") << hostCode;
    }
}

TEST(PvStringTest, BuildsComparesAndCopies) {
    PvString empty;
    EXPECT_STREQ(empty.GetAscii(), "");
    EXPECT_EQ(empty.GetLength(), 0u);
    // The cast makes this a null text pointer, which must give an empty string just as the default
    // constructor does.
    PvString fromNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(fromNull == "");

    PvString name("Width");
    EXPECT_TRUE(name == "Width");
    EXPECT_TRUE(name != "Height");
    EXPECT_TRUE(name != nullptr);
    EXPECT_EQ(name.GetLength(), 5u);

    PvString copy(name);
    // If copy shared its text with name, this assignment would turn name into "Height" as well.
    copy = PvString(std::string("Height"));
    EXPECT_TRUE(name == "Width");  // the copy owns its own text
    EXPECT_EQ(copy.str(), "Height");
    copy = copy;  // NOLINT: self-assignment keeps the text
    EXPECT_TRUE(copy == PvString("Height"));
}

// The bit count is the storage of a pixel, not its significant bits: Mono10 and Mono12 samples
// each take a full 16 bits, so a row of 640 such pixels needs 640 * 16 / 8 = 1280 bytes.
TEST(PixelTypeNameTest, EveryNameRoundTripsAndCarriesItsBitCount) {
    const struct {
        PvPixelType type;
        const char* name;
        uint32_t bits;
    } kTypes[] = {
        {PvPixelTypes::Mono8, "Mono8", 8},
        {PvPixelTypes::Mono10, "Mono10", 16},
        {PvPixelTypes::Mono12, "Mono12", 16},
        {PvPixelTypes::Mono16, "Mono16", 16},
        {PvPixelTypes::BayerGR8, "BayerGR8", 8},
        {PvPixelTypes::BayerRG8, "BayerRG8", 8},
        {PvPixelTypes::BayerGB8, "BayerGB8", 8},
        {PvPixelTypes::BayerBG8, "BayerBG8", 8},
        {PvPixelTypes::BayerGR10, "BayerGR10", 16},
        {PvPixelTypes::BayerRG10, "BayerRG10", 16},
        {PvPixelTypes::BayerGB10, "BayerGB10", 16},
        {PvPixelTypes::BayerBG10, "BayerBG10", 16},
        {PvPixelTypes::BayerGR12, "BayerGR12", 16},
        {PvPixelTypes::BayerRG12, "BayerRG12", 16},
        {PvPixelTypes::BayerGB12, "BayerGB12", 16},
        {PvPixelTypes::BayerBG12, "BayerBG12", 16},
        {PvPixelTypes::RGB8Packed, "RGB8Packed", 24},
        {PvPixelTypes::BGR8Packed, "BGR8Packed", 24},
    };
    // Checking both directions also catches two types filed under one name, since the name can
    // lead back to only one of them.
    for (const auto& row : kTypes) {
        EXPECT_STREQ(PvPixelTypeName(row.type), row.name);
        EXPECT_EQ(PvPixelTypeFromName(row.name), row.type) << row.name;
        EXPECT_EQ(PvGetPixelBitCount(row.type), row.bits) << row.name;
    }
    // An unknown type gives an empty string rather than null, which EXPECT_STREQ tells apart.
    // Unknown, wrongly cased and null names all give Undefined.
    EXPECT_STREQ(PvPixelTypeName(0x12345678), "");
    EXPECT_EQ(PvPixelTypeFromName("Mono9"), PvPixelTypes::Undefined);
    EXPECT_EQ(PvPixelTypeFromName("mono8"), PvPixelTypes::Undefined);  // names are exact
    EXPECT_EQ(PvPixelTypeFromName(nullptr), PvPixelTypes::Undefined);
}

}  // namespace
