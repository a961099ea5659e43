#pragma once
// The Instrument Options dialog as the utility programs open it: over the VISA
// library and the program's DeviceOptions object. Returns the dialog's Tag
// ("1" OK, "2" Cancel).
#include <QString>

#include "com/comptr.h"
#include "wrmccommon/wrmccommon_tlb.h"

class QWidget;

namespace options {

QString ShowInstrumentOptions(QWidget* parent, com::ComPtr<wrmccommon::IDeviceOptions> deviceOptions);

// The calibration program's dialog: its OK also sets the program's mode
// (`autoMode` false: manual mode, chosen by the hidden suffix).
QString ShowInstrumentOptionsForCalibration(QWidget* parent, com::ComPtr<wrmccommon::IDeviceOptions> deviceOptions,
                                            bool& autoMode);

}  // namespace options
