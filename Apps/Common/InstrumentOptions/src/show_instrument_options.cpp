/*
 * Builds the dialog's model over the VISA resource finder, the VISA COM session opener and the
 * program's DeviceOptions object. It runs the dialog modally and returns its tag once it closes.
 * The calibration entry point also hands in the caller's auto-mode flag, so OK can clear it for a
 * suffixed name. The plain entry point passes null, and OK then stores the name as typed.
 */
#include "instrument_options/show_instrument_options.h"

#include "instrument_options/device_options_dev_name.h"
#include "instrument_options/frm_options.h"
#include "instrument_options/manual_mode_setting.h"
#include "instrument_options/visa_com_session.h"
#include "instrument_options/visa_resource_finder.h"

namespace options {
namespace {

QString Show(QWidget* parent, com::ComPtr<wrmccommon::IDeviceOptions> deviceOptions, bool* calibrationAutoMode) {
  VisaResourceFinder finder;
  VisaComSessionOpener opener;
  DeviceOptionsDevName devName(std::move(deviceOptions));
  OptionsModel model(finder, opener, devName);
  if (calibrationAutoMode != nullptr) model.UseCalibrationOk(*calibrationAutoMode, ReadManualModeSuffix);
  FrmOptions dialog(model, parent);
  dialog.exec();
  return dialog.Tag();
}

}  // namespace

QString ShowInstrumentOptions(QWidget* parent, com::ComPtr<wrmccommon::IDeviceOptions> deviceOptions) {
  return Show(parent, std::move(deviceOptions), nullptr);
}

QString ShowInstrumentOptionsForCalibration(QWidget* parent, com::ComPtr<wrmccommon::IDeviceOptions> deviceOptions,
                                            bool& autoMode) {
  return Show(parent, std::move(deviceOptions), &autoMode);
}

}  // namespace options
