/*
 * Keeps a line's node/channel selection as one 32-bit word inside the per-line record in named
 * shared memory, so every client that opens the same resource reads and writes the same word.
 * Resource names are normalised before they name the block, and the record's creator stamps it
 * with the mutex's current owner-death count. When the block cannot be had, a record falls back to
 * a private heap word, and the selection is then this client's alone.
 */
#include "instrument_state/selection_record.h"

#include <atomic>
#include <cstdio>
#include <system_error>

#include "instrument_mutex/gpib_mutex.h"
#include "line_record.h"
#include "os/ascii_case.h"
#include "os/shared_memory.h"
#include "visa/line_identity.h"

namespace instrument {
namespace {

// The name carries the layout's version: a block of another layout is never mapped.
constexpr std::string_view kBlockPrefix = "VandrelLine.2::";

// Atomics on a lock may lock only within one process, so the shared word must be lock-free.
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free, "the record is shared between processes");

// Going through uint16_t keeps a negative half from sign-extending into the other: node 3, channel
// 2 packs to 0x00020003, and node -1 fills only the low 16 bits.
uint32_t Pack(Selection s) {
  return static_cast<uint32_t>(static_cast<uint16_t>(s.node)) | static_cast<uint32_t>(static_cast<uint16_t>(s.channel)) << 16;
}

Selection Unpack(uint32_t word) {
  return {static_cast<int16_t>(static_cast<uint16_t>(word & 0xFFFF)), static_cast<int16_t>(static_cast<uint16_t>(word >> 16))};
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Blanks are trimmed and the rest upper-cased, so spellings differing only in case or spacing name
// one block: "asrl/dev/ttyS0::instr" becomes "ASRL/dev/ttyS0::INSTR".
std::string NormalisedResourceName(std::string_view name) {
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  std::string out(name);
  // A serial device given by path keeps the path's case: ASRL<path>::INSTR.
  size_t pathBegin = std::string::npos, pathEnd = std::string::npos;
  if (out.size() > 4 && (out[0] == 'A' || out[0] == 'a') && out[4] == '/') {
    pathBegin = 4;
    pathEnd = out.find("::", pathBegin);
    if (pathEnd == std::string::npos) pathEnd = out.size();
  }
  for (size_t i = 0; i < out.size(); ++i)
    if (i < pathBegin || i >= pathEnd) out[i] = os::AsciiUpper(out[i]);
  return out;
}

// A plain substring match on the upper-cased text, so any command containing these letters
// anywhere counts as possibly moving the selection.
bool MayMoveSelection(std::string_view command) {
  const std::string upper = os::AsciiUpper(command);
  for (std::string_view word : {"CH", "NODE", "*RST", "CLS"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

namespace detail {

static_assert(sizeof(LineRecord) == 256, "the record's layout is shared between processes; a change needs a new prefix");
static_assert(std::atomic_ref<int32_t>::is_always_lock_free, "the record is shared between processes");

// The block is named by the layout prefix plus the normalised key, and is sized to exactly one
// LineRecord.
std::shared_ptr<os::SharedMemory> OpenLineRecord(std::string_view key, std::error_code& error) {
  std::shared_ptr<os::SharedMemory> block =
      os::SharedMemory::CreateOrOpen(std::string(kBlockPrefix) + NormalisedResourceName(key), sizeof(LineRecord), error);
  // A new record is in step as of now: owners that died before it existed
  // had no exchange on it that anybody could still read.
  if (block && block->Created()) RecordIn(*block).sync.ownerDeaths = GpibMutex().OwnerDeaths();
  return block;
}

LineRecord& RecordIn(const os::SharedMemory& block) { return *static_cast<LineRecord*>(block.Data()); }

}  // namespace detail

// The private word starts at zero, node and channel unknown, as a new shared record does.
SelectionRecord::SelectionRecord() : own_(std::make_unique<uint32_t>(0)), word_(own_.get()) {}
SelectionRecord::~SelectionRecord() = default;
SelectionRecord::SelectionRecord(SelectionRecord&&) noexcept = default;
SelectionRecord& SelectionRecord::operator=(SelectionRecord&&) noexcept = default;

std::string SelectionKey(std::string_view resourceName, std::string_view reachedAddress) {
  return visa::LineIdentity(resourceName, reachedAddress);
}

SelectionRecord SelectionRecord::ForResource(std::string_view resourceName) {
  SelectionRecord record;
  std::error_code error;
  std::shared_ptr<os::SharedMemory> block = detail::OpenLineRecord(resourceName, error);
  if (!block) {
    std::fprintf(stderr, "Cannot share the selection record of \"%s\": %s. Each client keeps its own.\n",
                 NormalisedResourceName(resourceName).c_str(), error.message().c_str());
    return record;
  }
  // A new record is all zeros: node and channel unknown.
  record.word_ = &detail::RecordIn(*block).selection;
  // The block is held here because word_ points into its mapping, which must outlive every Get and
  // Set.
  record.block_ = std::move(block);
  record.own_.reset();
  return record;
}

// This acquire load pairs with Set's release store.
Selection SelectionRecord::Get() const { return Unpack(std::atomic_ref<uint32_t>(*word_).load(std::memory_order_acquire)); }

void SelectionRecord::Set(Selection selection) {
  std::atomic_ref<uint32_t>(*word_).store(Pack(selection), std::memory_order_release);
}

// Channel 0 is the unknown value, as in a fresh record; the node is kept as Get returned it.
void SelectionRecord::ForgetChannel() {
  Selection s = Get();
  s.channel = 0;
  Set(s);
}

void SelectionRecord::SetNode(int16_t node) {
  Selection s = Get();
  s.node = node;
  Set(s);
}

}  // namespace instrument
