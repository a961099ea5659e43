#pragma once
// A scripted VISA COM session and resource manager: every call is logged in
// order, replies come from a responder, a read with nothing pending times
// out, and chosen settings fail. Each reply is one transfer: a read ends at a
// line feed, at the count or at the end of the transfer (END).
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "com/object.h"
#include "visa/visacom.h"

namespace ivicom::testing {

class FakeInstrument final
    : public com::Object<FakeInstrument, visacom::IMessage, visacom::IGpib, visacom::ISerial> {
 public:
  // Reply to a written message (terminator included), nothing for a command.
  std::function<std::optional<std::string>(const std::string& message)> responder;
  // Runs when a read times out (a late reply can land on the line here).
  std::function<void()> onTimeout;
  int16_t interfaceType = visacom::INTF_ASRL;
  std::set<std::string> failing;  // names of calls that fail with E_VISA_NSUP_ATTR
  std::vector<std::string> calls;
  std::deque<std::string> pending;  // transfers waiting to be read

  void Deliver(std::string reply) { pending.push_back(std::move(reply)); }

  HRESULT get_ResourceName(std::string* name) override {
    *name = "FAKE0::INSTR";
    return S_OK;
  }
  HRESULT get_HardwareInterfaceType(int16_t* type) override {
    *type = interfaceType;
    return S_OK;
  }
  HRESULT get_Timeout(int32_t* ms) override {
    *ms = timeout_;
    return S_OK;
  }
  HRESULT put_Timeout(int32_t ms) override { return Put("Timeout", ms, [&] { timeout_ = ms; }); }
  HRESULT Close() override { return Put("Close", 0, [] {}); }

  HRESULT WriteString(const std::string& data, int32_t* written) override {
    calls.push_back("Write " + data);
    if (failing.count("Write")) return visacom::E_VISA_IO;
    *written = static_cast<int32_t>(data.size());
    if (responder) {
      if (auto reply = responder(data)) Deliver(*reply);
    }
    return S_OK;
  }
  HRESULT ReadString(int32_t count, std::string* data) override {
    calls.push_back("Read " + std::to_string(count));
    data->clear();
    if (pending.empty()) {
      if (onTimeout) onTimeout();
      return visacom::E_VISA_TMO;
    }
    std::string& transfer = pending.front();
    size_t n = transfer.find('\n');
    n = n == std::string::npos ? transfer.size() : n + 1;
    if (n > static_cast<size_t>(count)) n = static_cast<size_t>(count);
    *data = transfer.substr(0, n);
    transfer.erase(0, n);
    if (transfer.empty()) pending.pop_front();
    return S_OK;
  }
  HRESULT Clear() override {
    return Put("Clear", 0, [&] { pending.clear(); });
  }
  HRESULT DiscardInput() override {
    calls.push_back("DiscardInput");
    pending.clear();
    return S_OK;
  }
  HRESULT get_TerminationCharacter(uint8_t* c) override {
    *c = '\n';
    return S_OK;
  }
  HRESULT put_TerminationCharacter(uint8_t c) override { return Put("TermChar", c, [] {}); }
  HRESULT get_TerminationCharacterEnabled(VARIANT_BOOL* on) override {
    *on = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_TerminationCharacterEnabled(VARIANT_BOOL on) override { return Put("TermCharEnabled", on, [] {}); }

  HRESULT get_ReaddressingEnabled(VARIANT_BOOL* on) override {
    *on = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_ReaddressingEnabled(VARIANT_BOOL on) override { return Put("Readdressing", on, [] {}); }

  HRESULT get_BaudRate(int32_t*) override { return E_NOTIMPL; }
  HRESULT put_BaudRate(int32_t v) override { return Put("BaudRate", v, [] {}); }
  HRESULT get_DataBits(int16_t*) override { return E_NOTIMPL; }
  HRESULT put_DataBits(int16_t v) override { return Put("DataBits", v, [] {}); }
  HRESULT get_StopBits(int16_t*) override { return E_NOTIMPL; }
  HRESULT put_StopBits(int16_t v) override { return Put("StopBits", v, [] {}); }
  HRESULT get_Parity(int16_t*) override { return E_NOTIMPL; }
  HRESULT put_Parity(int16_t v) override { return Put("Parity", v, [] {}); }
  HRESULT get_FlowControl(int16_t*) override { return E_NOTIMPL; }
  HRESULT put_FlowControl(int16_t v) override { return Put("FlowControl", v, [] {}); }

 private:
  template <class Apply>
  HRESULT Put(const std::string& name, int32_t value, Apply apply) {
    calls.push_back(name == "Close" || name == "Clear" ? name : name + "=" + std::to_string(value));
    if (failing.count(name)) return static_cast<HRESULT>(0x8004001D);  // E_VISA_NSUP_ATTR
    apply();
    return S_OK;
  }
  int32_t timeout_ = 2000;
};

class FakeResourceManager final : public com::Object<FakeResourceManager, visacom::IResourceManager> {
 public:
  explicit FakeResourceManager(com::ComPtr<FakeInstrument> instrument) : instrument_(std::move(instrument)) {}
  HRESULT openResult = S_OK;
  std::vector<std::string> opens;

  HRESULT Open(const std::string& name, int32_t access, int32_t timeout, const std::string& options,
               visacom::IVisaSession** session) override {
    opens.push_back(name + "|" + std::to_string(access) + "|" + std::to_string(timeout) + "|" + options);
    *session = nullptr;
    if (FAILED(openResult)) return openResult;
    return instrument_->QueryInterface(visacom::IVisaSession::kIid, reinterpret_cast<void**>(session));
  }

 private:
  com::ComPtr<FakeInstrument> instrument_;
};

}  // namespace ivicom::testing
