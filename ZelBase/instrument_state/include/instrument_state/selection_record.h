#pragma once
// The node and channel that a controller has selected, as whichever client
// selected last left them. The controller holds one selection for all its
// clients, so a client that trusted a selection of its own would send its
// set-point to the channel another client selected meanwhile. One record per
// line (SelectionKey) lives in named shared memory, so every control and IVI
// driver of that controller, in any process of the user, reads and writes the
// same one, however each of them spells the resource.
//
// Read and write it only while holding the instrument mutex, together with the
// exchange that relies on it (selection, command and reply). Each read and
// write is atomic on its own, so a client that does not hold the mutex never
// sees half of an update, but only the mutex keeps the record true.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace os {
class SharedMemory;
}

namespace instrument {

// 0 means unknown: the client must select before relying on it.
struct Selection {
  int16_t node = 0;
  int16_t channel = 0;
  bool operator==(const Selection&) const = default;
};

// The key of a resource's record: surrounding blanks removed and letters
// upper-cased, except a device path (ASRL/dev/ttyUSB0), whose case names
// another file. Pass the session's own spelling of the name (VI_ATTR_RSRC_NAME),
// so that "GPIB::1" and "GPIB0::1::INSTR" meet in one record.
std::string NormalisedResourceName(std::string_view resourceName);

// The name of the record a client of `resourceName` uses (then given to
// ForResource): the line the resource reaches, not its spelling, so that
// clients naming one serial device by a link and by its own path, or one
// socket by two spellings of its address, meet in one record (see
// visa::LineIdentity). A socket is keyed by the address its connection
// reached (`reachedAddress`, the session's VI_ATTR_TCPIP_ADDR). The in-process
// simulated controller is another controller in each process, so its clients
// share a record within their process only.
std::string SelectionKey(std::string_view resourceName, std::string_view reachedAddress = {});

// True when a command text (any case) may move the controller's node/channel
// selection: a client that passes such a text through forgets the record.
bool MayMoveSelection(std::string_view command);

class SelectionRecord {
 public:
  // A record of this object alone, all unknown: for a client that has no
  // resource yet.
  SelectionRecord();
  ~SelectionRecord();
  SelectionRecord(SelectionRecord&&) noexcept;
  SelectionRecord& operator=(SelectionRecord&&) noexcept;

  // The shared record of a resource, created all unknown by its first client.
  // When shared memory cannot be had, says so on stderr and gives a record of
  // this object alone (selections then stay correct within this client only).
  static SelectionRecord ForResource(std::string_view resourceName);

  Selection Get() const;
  void Set(Selection selection);
  // A command may have moved the selection, or its sending failed midway.
  void Forget() { Set({}); }
  void ForgetChannel();
  // Records a node selected alone; the channel is kept.
  void SetNode(int16_t node);

  // False for a record of this object alone.
  bool Shared() const { return block_ != nullptr; }

 private:
  std::shared_ptr<os::SharedMemory> block_;
  std::unique_ptr<uint32_t> own_;
  uint32_t* word_ = nullptr;  // node in the low half, channel in the high half; used through atomic_ref
};

}  // namespace instrument
