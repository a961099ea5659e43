#pragma once
// The line's rules (LineSync) over a VISA COM message session: a message
// ends with a line feed, a reply is one ReadString up to the line feed, and a
// failing call or rule becomes whatever the client throws for it.
#include <cstdint>
#include <string>
#include <string_view>

#include "com/types.h"
#include "instrument_state/line_sync.h"
#include "visa/visacom.h"

namespace instrument {

class VisaComPort : public LinePort {
 public:
  // `replyLimit`: the longest reply a member reads; a longer one is read to
  // its end, dropped and fails (LineFailure::ReplyTooLong).
  VisaComPort(visacom::IMessage& message, int32_t replyLimit) : message_(message), replyLimit_(replyLimit) {}

  void Send(std::string_view message) override;
  std::string_view ReadReply() override;
  std::string ReadPiece(size_t count, bool& whole) override;
  void DiscardInput() override;
  void DeviceClear() override;
  uint32_t TimeoutMs() override;
  void SetTimeoutMs(uint32_t ms) override;

 protected:
  ~VisaComPort() = default;
  // A VISA COM call failed with `hr` (the thread's error object describes it).
  [[noreturn]] virtual void Failed(HRESULT hr) = 0;
  void Check(HRESULT hr) {
    if (FAILED(hr)) Failed(hr);
  }

 private:
  void DropRestOfReply();

  visacom::IMessage& message_;
  int32_t replyLimit_;
  std::string reply_;
};

// The line a VISA COM session reaches (SelectionKey; a socket by the address
// its connection reached), and how its replies reach the client.
std::string LineKeyOf(visacom::IMessage& message, std::string_view resourceName);
LineKind LineKindOf(int16_t interfaceType);

}  // namespace instrument
