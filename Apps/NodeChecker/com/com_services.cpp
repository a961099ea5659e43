#include "com_services.h"

#include <cstdio>
#include <cstring>

#include "app_error.h"
#include "com/activation.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/variant.h"
#include "rmc7300/rmc7300_tlb.h"
#include "visa/visa.h"
#include "zelbase/zelbase_tlb.h"

namespace nodechecker {
namespace {

constexpr int32_t kCannotCreateObject = 429;

std::string HexCode(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
  return text;
}

// A failed call becomes AppError with the error object's description.
void Check(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  std::string description = com::TakeErrorDescription();
  if (description.empty()) description = "Automation error 0x" + HexCode(hr);
  throw AppError(ErrorNumberOf(hr), description);
}

template <com::Interface I>
com::ComPtr<I> Create(std::string_view progId) {
  com::ComPtr<I> object;
  const HRESULT hr = com::CreateInstance<I>(progId, object);
  if (FAILED(hr) || !object) {
    std::string detail = com::TakeErrorDescription();
    std::string description = "ActiveX component can't create object (" + std::string(progId) + ", 0x" +
                              HexCode(hr) + ")";
    if (!detail.empty()) description += ": " + detail;
    throw AppError(kCannotCreateObject, description);
  }
  return object;
}

template <com::Interface I>
com::ComPtr<I> Query(IDispatch* object) {
  com::ComPtr<I> result;
  if (object == nullptr) throw ObjectNotSet();
  Check(object->QueryInterface(com::IidOf<I>(), result.PutVoid()));
  return result;
}

class Rmc7300Control : public Control {
 public:
  explicit Rmc7300Control(com::ComPtr<rmc7300::IRmc7300> control) : control_(std::move(control)) {}

  void PutSpecial(int16_t value) override { Check(control_->put_Special(value)); }
  void Connect(const std::string& devName) override { Check(control_->Connect(devName)); }
  void Initialize() override { Check(control_->Initialize()); }
  void Disconnect() override { control_->Disconnect(); }
  int32_t HVisa() override {
    int32_t handle = -1;
    if (FAILED(control_->get_hVisa(&handle))) return -1;
    return handle;
  }
  void SetString(const std::string& text) override { Check(control_->SetString(text)); }
  std::string GetString() override {
    std::string reply;
    Check(control_->GetString(&reply));
    return reply;
  }
  int32_t EepData(int16_t node, int16_t index) override {
    com::ComPtr<IDispatch> module;
    Check(control_->get_Modules(com::Variant(node), module.Put()));
    if (!module) throw ObjectNotSet();
    com::Variant value;
    Check(com::GetProperty(module.Get(), "EepData", &value, {com::Variant(index)}));
    Check(value.ChangeType(VT_I4));
    return value.GetI4();
  }

 private:
  com::ComPtr<rmc7300::IRmc7300> control_;
};

class ZelBaseCatalogue : public Catalogue {
 public:
  explicit ZelBaseCatalogue(com::ComPtr<zelbase::IZelBase> zelBase) : zelBase_(std::move(zelBase)) {}

  std::optional<ModuleTypeRecord> ModuleTypeFromId(int16_t id) override {
    com::ComPtr<IDispatch> found;
    Check(zelBase_->GetModuleTypeFromId(id, found.Put()));
    if (!found) return std::nullopt;
    auto type = Query<zelbase::IModuleType>(found.Get());
    ModuleTypeRecord record;
    Check(type->get_Name(&record.name));
    Check(type->get_NumChannel(&record.numChannel));
    com::ComPtr<IDispatch> tracksDispatch;
    Check(type->get_Tracks(tracksDispatch.Put()));
    if (tracksDispatch) {
      auto tracks = Query<zelbase::ITracks>(tracksDispatch.Get());
      int32_t count = 0;
      Check(tracks->get_Count(&count));
      for (int32_t i = 1; i <= count; ++i) {
        com::ComPtr<IDispatch> item;
        Check(tracks->get_Item(i, item.Put()));
        std::string name;
        if (item) Check(Query<zelbase::ITrack>(item.Get())->get_Name(&name));
        record.trackNames.push_back(std::move(name));
      }
    }
    return record;
  }

  std::optional<std::string> TrackNameFromId(int16_t id) override {
    com::ComPtr<IDispatch> found;
    Check(zelBase_->GetTrackFromId(id, found.Put()));
    if (!found) return std::nullopt;
    std::string name;
    Check(Query<zelbase::ITrack>(found.Get())->get_Name(&name));
    return name;
  }

 private:
  com::ComPtr<zelbase::IZelBase> zelBase_;
};

}  // namespace

std::unique_ptr<Control> CreateRmc7300Control() {
  return std::make_unique<Rmc7300Control>(Create<rmc7300::IRmc7300>(rmc7300::kProgIdRmc7300));
}

std::unique_ptr<Catalogue> CreateZelBaseCatalogue() {
  auto zelBase = Create<zelbase::IZelBase>(zelbase::kProgIdZelBase);
  Check(zelBase->Initialize());
  return std::make_unique<ZelBaseCatalogue>(std::move(zelBase));
}

void VisaSessionTimeout::Set(int32_t session, uint32_t milliseconds) {
  viSetAttribute(static_cast<ViSession>(session), VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(milliseconds));
}

wrmccommon::ICommonMsgBox* CommonMsgBoxes::Box() {
  if (!tried_) {
    tried_ = true;
    com::CreateInstance<wrmccommon::ICommonMsgBox>(wrmccommon::kProgIdCommonMsgBox, box_);
  }
  return box_.Get();
}

void CommonMsgBoxes::ShowErrorBox(int32_t code, const std::string& message) {
  int32_t result = 0;
  if (auto* box = Box()) {
    box->ShowErrorBox(code, message, &result);
    return;
  }
  std::fprintf(stderr, "wRmcNode: error %d: %s\n", code, message.c_str());
}

void CommonMsgBoxes::ShowAboutBox(const std::string& programFolder) {
  int32_t result = 0;
  if (auto* box = Box()) box->ShowAboutBox(programFolder, &result);
}

com::ComPtr<wrmccommon::IDeviceOptions> DeviceOptionsSource::Object() {
  if (!tried_) {
    tried_ = true;
    com::CreateInstance<wrmccommon::IDeviceOptions>(wrmccommon::kProgIdDeviceOptions, options_);
  }
  return options_;
}

std::string DeviceOptionsSource::DevName() {
  std::string name;
  if (auto options = Object()) options->get_DevName(&name);
  return name;
}

}  // namespace nodechecker
