#pragma once
#include <QDialog>

#include "about_box.h"

class QTreeWidget;

namespace wrmccommon {

// The About box: title, notice, and the version list of the utility programs
// and shared libraries. Closes with 1 (OK, Enter) or 2 (Esc, close box).
class AboutBoxDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutBoxDialog(const AboutBoxContent& content, QWidget* parent = nullptr);
  QTreeWidget* VersionList() const { return versionList_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QTreeWidget* versionList_;
};

}  // namespace wrmccommon
