/*
 * Holds the Instrument Options dialog's state over three injected ports: a resource finder, a
 * session opener and a DevName store. Load fills the resource list and the device text from the
 * store. CheckInstrumentId opens a session on that text, sends the identity query, and keeps
 * either the reply or the failure's description. Ok writes the text back unless the calibration
 * variant, set by UseCalibrationOk, sees the manual-mode suffix. Tag records which button ended
 * the dialog.
 */
#include "instrument_options/options_model.h"

namespace options {

OptionsModel::OptionsModel(ResourceFinder& finder, SessionOpener& opener, DevNameStore& devName)
    : finder_(finder), opener_(opener), devName_(devName) {}

void OptionsModel::UseCalibrationOk(bool& autoMode, std::function<std::string()> manualModeSuffix) {
  calibrationOk_ = CalibrationOk{&autoMode, std::move(manualModeSuffix)};
}

void OptionsModel::Load() {
  resources_ = finder_.FindInstruments();
  deviceText_ = devName_.DevName();
}

std::string OptionsModel::QueryIdentity() {
  std::unique_ptr<MessageSession> session = opener_.Open(deviceText_);
  if (session->HardwareInterfaceType() == kInterfaceSerial) session->ApplySerialSettings(SerialSettings{});
  session->EnableTerminationCharacter();
  std::string reply = session->QueryIdentity(kIdentityQuery, kMaxIdentityReplyChars);
  // The reply is cut to kMaxIdentityReplyChars even when the session returns more.
  if (reply.size() > static_cast<std::size_t>(kMaxIdentityReplyChars)) reply.resize(kMaxIdentityReplyChars);
  session->Close();
  return reply;
}

void OptionsModel::CheckInstrumentId() {
  try {
    idnResponse_ = QueryIdentity();
  } catch (const SessionError& error) {
    // The session, if any, is released without Close; the dialog stays open.
    idnResponse_ = error.what();
  }
}

void OptionsModel::Ok() {
  if (calibrationOk_) {
    // The suffix is fetched anew at every OK, so a changed setting takes effect at once.
    const bool manual = EndsInManualModeSuffix(deviceText_, calibrationOk_->manualModeSuffix());
    *calibrationOk_->autoMode = !manual;
    if (!manual) devName_.SetDevName(deviceText_);
  } else {
    devName_.SetDevName(deviceText_);
  }
  tag_ = kTagOk;
}

void OptionsModel::Cancel() { tag_ = kTagCancel; }

bool EndsInManualModeSuffix(const std::string& text, const std::string& suffix) {
  return !suffix.empty() && text.ends_with(suffix);
}

}  // namespace options
