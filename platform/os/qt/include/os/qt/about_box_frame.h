#pragma once
// The frame that every control's About box shares: the control's picture at
// the top left, a column of texts that the box fills, and OK (Enter) at the
// top right; Esc closes it too. A control's Qt module derives its box from
// this one, adds its texts to Texts() and then calls Finish.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include "os/qt/dialog_units.h"

namespace os::qt {

class AboutBoxFrame : public QDialog {
 protected:
  // `picture`: XPM text (nullptr: none); the box's font is the dialog font of
  // `fontPoints`.
  AboutBoxFrame(const char* objectName, const QString& caption, int fontPoints, const char* const* picture,
                QWidget* parent)
      : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(caption);
    setFont(DialogFont(fontPoints));
    setModal(true);
    picture_ = new QLabel(this);
    picture_->setObjectName("picture");
    if (picture != nullptr) picture_->setPixmap(QPixmap(picture));
    texts_ = new QVBoxLayout;
  }

  // The column of texts, top down.
  QVBoxLayout* Texts() const { return texts_; }

  // Adds OK after the texts (so it follows them in the focus chain) and lays
  // the box out: at least `width` x `height` dialog units and never smaller
  // than its texts need; 0 x 0 leaves the box at the size its layout gives.
  void Finish(int width, int height) {
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture_, 0, Qt::AlignTop);
    layout->addLayout(texts_, 1);
    layout->addLayout(buttons);
    if (width > 0 || height > 0) resize(DialogUnits(font()).Size(width, height).expandedTo(sizeHint()));
  }

 private:
  QLabel* picture_ = nullptr;
  QVBoxLayout* texts_ = nullptr;
};

}  // namespace os::qt
