/*
 * Parses a comma-separated option string into DriverOptions in two passes. First every token is
 * split into a name and a value, so a malformed token returns its error before any field changes.
 * Then the pairs are applied in order. Six names set boolean flags, DRIVERSETUP stores its text,
 * and any other name fails.
 */
#include "ivibase/driver_options.h"

#include <string>
#include <vector>

#include "ivibase/ivi_status.h"
#include "os/ascii_case.h"

namespace ivicom {
namespace {

constexpr std::string_view kDriverSetup = "DRIVERSETUP";

struct TokenPair {
  std::string_view name;
  std::string_view value;
};

// Strips every byte up to 32 (space and control characters) from both ends; a string made only of
// such bytes becomes empty.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

// Case is ignored, so "vi_true" gives true; anything else, an empty value included, gives nullopt.
std::optional<bool> FlagValue(std::string_view value) {
  for (std::string_view yes : {"TRUE", "VI_TRUE", "1"})
    if (os::EqualsIgnoringCase(value, yes)) return true;
  for (std::string_view no : {"FALSE", "VI_FALSE", "0"})
    if (os::EqualsIgnoringCase(value, no)) return false;
  return std::nullopt;
}

// Returns the address of the named field inside `options` so the caller writes the flag in place,
// or nullptr for a name that is no flag.
bool* FlagOf(DriverOptions& options, std::string_view name) {
  struct Flag {
    std::string_view name;
    bool DriverOptions::*field;
  };
  static constexpr Flag kFlags[] = {
      {"RANGECHECK", &DriverOptions::RangeCheck},
      {"QUERYINSTRSTATUS", &DriverOptions::QueryInstrStatus},
      {"CACHE", &DriverOptions::Cache},
      {"SIMULATE", &DriverOptions::Simulate},
      {"RECORDCOERCIONS", &DriverOptions::RecordCoercions},
      {"INTERCHANGECHECK", &DriverOptions::InterchangeCheck},
  };
  for (const Flag& flag : kFlags)
    if (os::EqualsIgnoringCase(name, flag.name)) return &(options.*flag.field);
  return nullptr;
}

// The option string upper-cased up to and including the keyword DRIVERSETUP;
// what follows the keyword keeps its case.
std::string WorkingCopy(std::string_view optionString) {
  std::string work(optionString);
  for (char& c : work)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Upper-casing ASCII letters keeps the length, so `rest` is the same offset in the original.
  // "Simulate=true, DriverSetup=Model:ab" becomes "SIMULATE=TRUE, DRIVERSETUP=Model:ab".
  const size_t keyword = work.find(kDriverSetup);
  if (keyword != std::string::npos) {
    const size_t rest = keyword + kDriverSetup.size();
    work.replace(rest, std::string::npos, optionString.substr(rest));
  }
  return work;
}

HRESULT Split(std::string_view token, TokenPair& pair) {
  // Leading '=' signs are skipped; a token of only '=' has no name.
  size_t i = token.find_first_not_of('=');
  if (i == std::string_view::npos) return E_IVI_MISSING_OPTION_NAME;
  const size_t equals = token.find('=', i);
  pair.name = Trim(token.substr(i, equals == std::string_view::npos ? std::string_view::npos : equals - i));
  if (pair.name.empty()) return E_IVI_MISSING_OPTION_NAME;
  if (equals == std::string_view::npos) return E_IVI_MISSING_OPTION_VALUE;
  const size_t valueStart = equals + 1;
  // The value stops at a second '=', so "A=B=C" gives name "A" and value "B".
  const size_t valueEnd = token.find('=', valueStart);
  pair.value = Trim(token.substr(valueStart, valueEnd == std::string_view::npos ? std::string_view::npos
                                                                                : valueEnd - valueStart));
  if (pair.value.empty()) return E_IVI_MISSING_OPTION_VALUE;
  return S_OK;
}

}  // namespace

HRESULT ParseOptionString(std::optional<std::string_view> optionString, DriverOptions& options) {
  if (!optionString) return S_OK;
  const std::string work = WorkingCopy(*optionString);

  std::vector<TokenPair> tokens;
  // The <= bound also visits the text after the last comma. An empty option string gives one empty
  // token, which is skipped, and the call returns S_OK.
  for (size_t start = 0; start <= work.size();) {
    size_t comma = work.find(',', start);
    if (comma == std::string::npos) comma = work.size();
    // A token of blanks only counts as empty, like ",,".
    if (!Trim(std::string_view(work).substr(start, comma - start)).empty()) {
      TokenPair pair;
      const HRESULT hr = Split(std::string_view(work).substr(start, comma - start), pair);
      if (FAILED(hr)) return hr;
      tokens.push_back(pair);
    }
    start = comma + 1;
  }

  // A repeated name keeps its last value; a failure in this loop leaves the earlier tokens already
  // applied.
  for (const TokenPair& token : tokens) {
    if (bool* flag = FlagOf(options, token.name)) {
      const auto value = FlagValue(token.value);
      if (!value) return E_IVI_BAD_OPTION_VALUE;
      *flag = *value;
    } else if (os::EqualsIgnoringCase(token.name, kDriverSetup)) {
      options.DriverSetup = std::string(token.value);
    } else {
      return E_IVI_BAD_OPTION_NAME;
    }
  }
  return S_OK;
}

}  // namespace ivicom
