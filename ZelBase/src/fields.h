#pragma once
// Reading the comma-separated values of the catalogue and configuration files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelbase {

// The fields of one value; no record has more than 15, further ones are ignored.
class FieldList {
 public:
  static constexpr size_t kMaxFields = 16;

  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  // Field `index` (0-based), or "" when the value has fewer fields.
  std::string_view operator[](size_t index) const { return index < count_ ? fields_[index] : std::string_view{}; }
  void push_back(std::string_view field) {
    if (count_ < kMaxFields) fields_[count_++] = field;
  }

 private:
  std::array<std::string_view, kMaxFields> fields_{};
  size_t count_ = 0;
};

// Splits a value at commas the way the files have always been read: a run of
// commas is one separator and leading commas are skipped, so there are no
// empty fields (the fields after an empty one move forward).
FieldList SplitFields(std::string_view value);

// Decimal integer as the files store it: leading blanks skipped, an optional
// sign, digits up to the first other character; no digits gives 0. Values
// beyond the 32-bit range saturate.
int32_t ToInt32(std::string_view text);

// The same number kept in 16 bits (the low half, read as signed).
int16_t ToInt16(std::string_view text);

// Decimal floating-point text with a full stop as decimal point, independent
// of the process locale; no number, and a number that is not finite, give 0.
double ToDouble(std::string_view text);

}  // namespace zelbase
