#pragma once
// Places a window in the middle of its screen, as the programs' forms do when
// they are loaded.
class QWidget;

namespace apps {

void CentreOnScreen(QWidget& window);

}  // namespace apps
