/*
 * Reads the version strings of an ELF file from the section named CModuleVersion::kSectionName.
 * The file must be ELF in this machine's byte order, and every read goes through a bounds-checked
 * reader. The section header table and its name table are read first, then the matching section,
 * whose NUL-separated key/value pairs are parsed into the map that QueryString searches. Any
 * failure gives an empty map, so a missing or foreign file yields empty strings.
 */
#include "module_version.h"

#include <elf.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace wrmccommon {
namespace {

// A version resource is a few hundred bytes; anything far larger is not ours.
constexpr std::uint64_t kMaxSectionSize = 64 * 1024;
// This caps the name table's size taken from the file's header, so a damaged header cannot make
// ReadBlock allocate an unbounded string.
constexpr std::uint64_t kMaxNameTableSize = 1024 * 1024;

class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<std::uint64_t>(in_.tellg());
    }
  }
  bool Ok() const { return static_cast<bool>(in_); }

  // Reads exactly `count` bytes at `offset`; false when they are not all in the file.
  bool Read(std::uint64_t offset, void* out, std::uint64_t count) {
    // The end is checked as count > size_ - offset, not offset + count > size_, so the sum cannot
    // overflow. For example, with size 100, offset 90 and count 20, the test is 20 > 10 and the
    // read is refused.
    if (offset > size_ || count > size_ - offset) return false;
    // A previous short read leaves eof or fail set, and the seek would not work until those flags
    // are cleared.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<std::uint64_t>(in_.gcount()) == count;
  }

  std::optional<std::string> ReadBlock(std::uint64_t offset, std::uint64_t count) {
    std::string block(count, '\0');
    if (!Read(offset, block.data(), count)) return std::nullopt;
    return block;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

template <typename Ehdr, typename Shdr>
std::optional<std::string> FindSection(FileReader& file, std::string_view wanted) {
  Ehdr header{};
  if (!file.Read(0, &header, sizeof header)) return std::nullopt;
  // The section table is read straight into an array of Shdr, so its entry size must match that
  // struct. The name table's index must also fall inside the table.
  if (header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum) {
    return std::nullopt;
  }
  std::vector<Shdr> sections(header.e_shnum);
  if (!file.Read(header.e_shoff, sections.data(), sizeof(Shdr) * sections.size())) return std::nullopt;

  const Shdr& names = sections[header.e_shstrndx];
  if (names.sh_size > kMaxNameTableSize) return std::nullopt;
  auto nameTable = file.ReadBlock(names.sh_offset, names.sh_size);
  if (!nameTable) return std::nullopt;

  for (const Shdr& section : sections) {
    if (section.sh_name >= nameTable->size()) continue;
    const char* name = nameTable->c_str() + section.sh_name;  // the table ends in NUL
    if (wanted != name) continue;
    // SHT_NOBITS sections hold no bytes in the file. A matching section that has no bytes or is
    // too large ends the search with nothing, rather than moving on to a later section with the
    // same name.
    if (section.sh_type == SHT_NOBITS || section.sh_size > kMaxSectionSize) return std::nullopt;
    return file.ReadBlock(section.sh_offset, section.sh_size);
  }
  return std::nullopt;
}

std::optional<std::string> ReadVersionSection(const std::filesystem::path& path) {
  FileReader file(path);
  if (!file.Ok()) return std::nullopt;
  unsigned char ident[EI_NIDENT] = {};
  if (!file.Read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
  // Only files of this machine's byte order: the headers are read as they lie.
  const unsigned char nativeOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  if (ident[EI_DATA] != nativeOrder) return std::nullopt;
  // The 32- and 64-bit layouts differ only in header types, so one template serves both.
  switch (ident[EI_CLASS]) {
    case ELFCLASS64: return FindSection<Elf64_Ehdr, Elf64_Shdr>(file, CModuleVersion::kSectionName);
    case ELFCLASS32: return FindSection<Elf32_Ehdr, Elf32_Shdr>(file, CModuleVersion::kSectionName);
    default: return std::nullopt;
  }
}

}  // namespace

std::map<std::string, std::string, std::less<>> ParseVersionStrings(std::string_view section) {
  std::map<std::string, std::string, std::less<>> strings;
  // Each call returns the text up to the next NUL and drops it from the section. Trailing bytes
  // without a NUL are never returned.
  auto next = [&section]() -> std::optional<std::string_view> {
    const auto end = section.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view text = section.substr(0, end);
    section.remove_prefix(end + 1);
    return text;
  };
  while (true) {
    auto key = next();
    // Parsing stops at an empty key or at a key whose value has no closing NUL. For example,
    // "ProductName\0X\0FileVersion\0" yields only ProductName. emplace keeps the first value when
    // a key repeats.
    if (!key || key->empty()) break;
    auto value = next();
    if (!value) break;
    strings.emplace(std::string(*key), std::string(*value));
  }
  return strings;
}

bool CModuleVersion::Load(const std::filesystem::path& path) {
  // The map is cleared first, so a failed Load leaves no strings from an earlier file.
  strings_.clear();
  auto section = ReadVersionSection(path);
  if (!section) return false;
  strings_ = ParseVersionStrings(*section);
  // The result is false also when the section exists but holds no pairs.
  return !strings_.empty();
}

std::string CModuleVersion::QueryString(std::string_view key) const {
  auto it = strings_.find(key);
  // A missing key gives an empty string, which the About box text shows as "-".
  return it == strings_.end() ? std::string() : it->second;
}

}  // namespace wrmccommon
