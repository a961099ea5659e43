// Raw text to and from the instrument through the driver's VISA COM session.
#include <cstring>
#include <string>

#include "call.h"
#include "vandrel7300/vandrel7300_tlb.h"
#include "visa/visacom.h"

using namespace vd7300;
using vandrel7300::IVandrel7300;
using visacom::IMessage;

namespace {

com::ComPtr<IMessage> MessageOf(IVandrel7300& root) {
  com::ComPtr<IUnknown> session;
  Check(root.get_VisaSession(session.Put()), &root);
  com::ComPtr<IMessage> message;
  if (!session || FAILED(session.As(message)) || !message) throw ComError{E_POINTER, nullptr};
  return message;
}

}  // namespace

extern "C" {

ViStatus vd7300_WriteInstrData(ViSession vi, ViConstString writeBuffer) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return WithDriver<IVandrel7300>(vi, [&](IVandrel7300& root) {
    com::ComPtr<IMessage> message = MessageOf(root);
    int32_t written = 0;
    Check(message->WriteString(Text(writeBuffer), &written), message.Get());
    return VI_SUCCESS;
  });
}

ViStatus vd7300_ReadInstrData(ViSession vi, ViInt32 number_ofBytesToRead, ViChar readBuffer[],
                              ViInt32* numBytesRead) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  if (readBuffer == nullptr || numBytesRead == nullptr) return VI_ERROR_USER_BUF;
  return WithDriver<IVandrel7300>(vi, [&](IVandrel7300& root) {
    if (number_ofBytesToRead < 1) {
      *numBytesRead = 0;
      return VI_SUCCESS;
    }
    com::ComPtr<IMessage> message = MessageOf(root);
    // The read ends at the termination character or at the count; the rest
    // of a longer reply stays for the next read.
    std::string reply;
    Check(message->ReadString(number_ofBytesToRead, &reply), message.Get());
    if (reply.size() > static_cast<size_t>(number_ofBytesToRead)) reply.resize(static_cast<size_t>(number_ofBytesToRead));
    std::memcpy(readBuffer, reply.data(), reply.size());
    readBuffer[reply.size()] = '\0';
    *numBytesRead = static_cast<ViInt32>(reply.size());
    return VI_SUCCESS;
  });
}

}  // extern "C"
