#pragma once
// The controller object: owns the one VISA session to the controller,
// connects and identifies it, offers the controller-wide commands and hands
// the session to its 36 modules and their supplies.
#include <cstdint>
#include <memory>
#include <string>

#include "com/connection_points.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "com/persist.h"
#include "control_state.h"
#include "gpib_session.h"
#include "module.h"
#include "rmc7300/rmc7300_host.h"
#include "rmc7300/rmc7300_tlb.h"

namespace rmc7300 {

class CRmc7300 : public com::Object<CRmc7300, com::DualImpl<IRmc7300>, com::SupportErrorInfo<IRmc7300>,
                                    com::ConnectionPointContainerImpl<IPropertyNotifySink, _IRmc7300Events>,
                                    IPersistPropertyBag, com::ControlViewImpl<CRmc7300, IRmc7300View>,
                                    ISpecifyPropertyPages> {
 public:
  static constexpr const char* kVender = "VANDREL";
  // The control shell: 32 x 32 pixels, invisible at run time.
  static constexpr int32_t kExtentPixels = kControlPixels;
  static constexpr uint32_t kMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME |
                                          OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                                          OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;

  CRmc7300();
  ~CRmc7300() override;
  // Creates the Modules collection with its modules and supplies.
  HRESULT FinalConstruct();

  // For the modules' and supplies' tests and for the polling: the master
  // session and the shared state.
  const CGpibSession& Session() const { return session_; }
  ControlState& State() { return *state_; }
  CModules* ModulesCollection() const { return modules_.Get(); }

  // IRmc7300
  HRESULT get_Vender(std::string* result) override;
  HRESULT get_LegalModelName(std::string* result) override;
  HRESULT get_Version(int16_t* result) override;
  HRESULT get_hGpib(int32_t* result) override;
  HRESULT get_Err(int16_t* result) override;
  HRESULT get_Stb(int16_t* result) override;
  HRESULT get_SRQUnmask(int16_t* result) override;
  HRESULT put_SRQUnmask(int16_t value) override;
  HRESULT get_SRQInterval(int16_t* result) override;
  HRESULT put_SRQInterval(int16_t value) override;
  HRESULT get_SRQEnabled(VARIANT_BOOL* result) override;
  HRESULT put_SRQEnabled(VARIANT_BOOL value) override;
  HRESULT get_Modules(const com::Variant& index, IDispatch** result) override;
  HRESULT Connect(const std::string& devName) override;
  HRESULT Disconnect() override;
  HRESULT Initialize() override;
  HRESULT SetString(const std::string& strWrt) override;
  HRESULT GetString(std::string* pstrRd) override;
  HRESULT ClearRegs() override;
  HRESULT put_Special(int16_t value) override;
  HRESULT AboutBox() override;
  HRESULT put_AllOutput(int16_t index, VARIANT_BOOL value) override;
  HRESULT put_AllVoltage(int16_t index, double value) override;
  HRESULT put_AllCurrent(int16_t index, double value) override;
  HRESULT Shutdown() override;
  HRESULT get_hVisa(int32_t* result) override;
  HRESULT get_hVisaRM(int32_t* result) override;
  HRESULT get_ErrVisa(int32_t* result) override;

  // Control shell (shell/control_shell.cpp): persistence of _cx, _cy,
  // SRQInterval and SRQEnabled, the view a host draws from (extent, ambient
  // properties and dirty flag in com::ControlViewImpl), property pages.
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* bag) override;
  HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAll) override;
  HRESULT Draw(ControlCanvas* canvas, const RECTL& bounds) override;
  HRESULT ShowPropertyPages() override;
  HRESULT GetPages(std::vector<CLSID>* pages) override;

  // One tick of the service-request polling (srq/srq_polling.cpp): reads the
  // status byte and fires SRQ when it requests service. After a failed poll
  // the next ones only probe the line, with a short time-out, until one succeeds.
  void PollSrq();

 private:
  // Serial line settings, in the order the controller's line needs them.
  void ConfigureSerialLine();
  // Replies end at the line feed (serial lines and sockets).
  void ConfigureLineEnd();
  // Identification: "HEAD 0", "*IDN?" and the check of its reply.
  void Identify();
  // Gives the modules and supplies the session and this control.
  void HandOutSession();
  // Starts a polling timer with the SRQInterval period; polling stays off
  // when no timer can be had.
  void StartPolling();
  // Stops the service-request polling when it runs.
  void StopPolling();
  // Invokes SRQ(status) on every connected event sink.
  void Fire_SRQ(int16_t status);
  // AllVoltage and AllCurrent: checks, then "CH n" and the count command.
  HRESULT Broadcast(int16_t index, double value, double maximum, int16_t formatCode, std::string_view word);

  com::ComPtr<CModules> modules_;
  std::shared_ptr<ControlState> state_ = std::make_shared<ControlState>();
  CGpibSession session_;
  std::string legalModelName_;
  int16_t srqInterval_ = 1000;
  int16_t special_ = 0;
  int16_t version_ = 0;
  uint32_t srqTimer_ = 0;  // 0: not polling
  bool lastPollFailed_ = false;  // the line is taken for dead: the next poll only probes it
};

}  // namespace rmc7300
