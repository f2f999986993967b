// The numbered parameters of SetParameter and GetParameter: one row per group
// of identifiers, saying what a set does, what a get does and which result
// each returns. Rows that need more than a feature or a register map name a
// small routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace zyn::parameters {

class ParameterDispatch;

struct IdRange {
    constexpr IdRange() : first(0), last(0) {}
    constexpr IdRange(uint32_t id) : first(id), last(id) {}  // NOLINT: a single identifier
    constexpr IdRange(uint32_t from, uint32_t to) : first(from), last(to) {}
    uint32_t first;
    uint32_t last;
};

// The identifiers of one row: single identifiers and inclusive ranges.
class IdSet {
  public:
    static constexpr size_t kMaxRanges = 24;
    constexpr IdSet(std::initializer_list<IdRange> ranges) {  // NOLINT: written as a list
        for (const IdRange& range : ranges) {
            if (count_ == kMaxRanges) throw "too many identifier ranges in one row";
            ranges_[count_++] = range;
        }
    }
    constexpr bool Contains(uint32_t id) const {
        for (size_t i = 0; i < count_; ++i)
            if (id >= ranges_[i].first && id <= ranges_[i].last) return true;
        return false;
    }
    constexpr std::span<const IdRange> Ranges() const { return {ranges_, count_}; }

  private:
    IdRange ranges_[kMaxRanges]{};
    size_t count_ = 0;
};

enum class SetAction : uint8_t {
    Ignore,   // nothing happens
    Refuse,   // 26
    FamilyA,  // register map of family A
    FamilyB,  // register map of family B
    Feature,  // SetFeatureValue(feature); values outside [minValue, maxValue] give 18
    Routine,  // setRoutine
};

enum class GetAction : uint8_t {
    Ignore,         // nothing is written
    WriteZero,      // 0 is written
    FamilyA,        // register map of family A
    FamilyB,        // register map of family B
    Feature,        // GetFeatureValue(feature)
    StreamFeature,  // GetStreamFeatureValue(feature)
    Routine,        // getRoutine
};

// What the slot returns: 0 whatever happened, or the action's own result.
enum class Outcome : uint8_t { Zero, Passed };

using SetRoutine = int (*)(ParameterDispatch& dispatch, uint32_t id, uint32_t value);
using GetRoutine = int (*)(ParameterDispatch& dispatch, uint32_t id, uint32_t* value);

struct ParameterRow {
    IdSet ids;
    SetAction set = SetAction::Ignore;
    SetRoutine setRoutine = nullptr;
    Outcome setResult = Outcome::Zero;
    GetAction get = GetAction::Ignore;
    GetRoutine getRoutine = nullptr;
    Outcome getResult = Outcome::Zero;
    const char* feature = nullptr;
    uint32_t minValue = 0;
    uint32_t maxValue = UINT32_MAX;
};

// The row that lists the identifier; null for an identifier no row lists
// (accepted and ignored). Identifier 700 is not listed: the callers handle
// it as 29.
const ParameterRow* FindParameterRow(uint32_t id);
std::span<const ParameterRow> ParameterRows();

// Model codes whose Bayer filter GetParameter(100) reports (colour heads).
bool IsColourModel(int cameraType);

}  // namespace zyn::parameters
