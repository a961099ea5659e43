// The control's dialogs inside a Qt program: the control loads its UI module
// when AboutBox or the properties verb is called, and a host paints the
// control from its view.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "os/testing/qt/modal_dialog.h"
#include "os/ui_hooks.h"

namespace rmc7300::testing {
namespace {

using com::ComPtr;
using os::testing::qt::WhenModalShows;

// Registered before main runs, so gtest sets the state root up before any test and owns the
// environment object.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StateRootEnvironment(StateRootWith::Registry));

class UiTest : public HostTest {
 protected:
  // Started once for the suite, because a Qt program can have only one QApplication and widgets
  // cannot be created without it.
  static void SetUpTestSuite() { os::testing::qt::StartApplication("rmc7300_ui_test"); }

  // A click on the check mark (the box's middle may lie beyond its text).
  static void ClickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

  // Records what the shell was asked to open.
  struct ShellOpens {
    ShellOpens() {
      os::ui::Hooks hooks;
      // Each URL is recorded and reported as opened, so clicking a link opens nothing outside the
      // test.
      hooks.shellOpen = [this](const std::string& url) {
        urls.push_back(url);
        return true;
      };
      // The hooks that were installed before are kept so the destructor can put them back.
      previous = os::ui::InstallHooks(hooks);
    }
    // Later tests get the earlier hooks again when this object goes out of scope.
    ~ShellOpens() { os::ui::InstallHooks(previous); }
    std::vector<std::string> urls;
    os::ui::Hooks previous;
  };
};

TEST_F(UiTest, AboutBoxShowsTheVisaLibraryAndOpensItsLinks) {
  ComPtr<IRmc7300> control = NewControl();
  ShellOpens shell;
  QString caption, title, library, mail, web;
  bool boldLines = false, handOverLinks = false;
  QColor linkColour;
  // AboutBox does not return until the box closes, so each branch closes it. If a widget is
  // missing, the box is closed and the expectations fail instead of the test hanging.
  WhenModalShows([&](QWidget* box) {
    caption = box->windowTitle();
    auto* titleLabel = box->findChild<QLabel*>("title");
    auto* libraryLabel = box->findChild<QLabel*>("libraryLine");
    auto* mailLink = box->findChild<QLabel*>("mailLink");
    auto* webLink = box->findChild<QLabel*>("webLink");
    auto* ok = box->findChild<QPushButton*>("ok");
    if (titleLabel && libraryLabel && mailLink && webLink && ok) {
      title = titleLabel->text();
      library = libraryLabel->text();
      mail = mailLink->text();
      web = webLink->text();
      boldLines = titleLabel->font().bold() && libraryLabel->font().bold();
      handOverLinks = mailLink->cursor().shape() == Qt::PointingHandCursor &&
                      webLink->cursor().shape() == Qt::PointingHandCursor;
      linkColour = mailLink->palette().color(QPalette::WindowText);
      QTest::mouseClick(mailLink, Qt::LeftButton);
      QTest::mouseClick(webLink, Qt::LeftButton);
      // OK closes the modal box, after which AboutBox returns S_OK.
      QTest::mouseClick(ok, Qt::LeftButton);
    } else {
      box->close();
    }
  });
  EXPECT_EQ(control->AboutBox(), S_OK);

  EXPECT_EQ(caption, "RMC7300 Driver Objects");
  EXPECT_EQ(title, "RMC7300 Driver Objects, V1.54");
  EXPECT_EQ(library, "VISA library V5.8 found");
  EXPECT_TRUE(boldLines);
  EXPECT_TRUE(handOverLinks);
  EXPECT_EQ(linkColour, QColor(0, 0, 128));
  // The mail link opens as "mailto:" plus its text, and the web link opens as its text unchanged,
  // in the order they were clicked.
  EXPECT_EQ(shell.urls, (std::vector<std::string>{"mailto:" + mail.toStdString(), web.toStdString()}));
}

TEST_F(UiTest, AboutBoxClosesWithEscape) {
  ComPtr<IRmc7300> control = NewControl();
  WhenModalShows([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
  EXPECT_EQ(control->AboutBox(), S_OK);
}

// The properties verb: the page shows the control's state; clearing the box
// enables Apply, and Apply stops the polling.
TEST_F(UiTest, PropertyFrameAppliesTheCheckBox) {
  ComPtr<IRmc7300> control = NewControl();
  // Polling is on when the frame opens, so the box starts checked and clicking it is a change.
  ASSERT_EQ(control->put_SRQEnabled(VARIANT_TRUE), S_OK);
  ComPtr<IRmc7300View> view = control.As<IRmc7300View>();
  ASSERT_TRUE(view);

  QString caption, tab, boxText;
  bool checkedAtOpen = false, applyAtOpen = true, applyAfterClick = false, pollingAfterApply = true,
       applyAfterApply = true;
  WhenModalShows([&](QWidget* frame) {
    caption = frame->windowTitle();
    auto* tabs = frame->findChild<QTabWidget*>();
    auto* box = frame->findChild<QCheckBox*>("srqEnabled");
    auto* buttons = frame->findChild<QDialogButtonBox*>();
    if (tabs && box && buttons) {
      QPushButton* apply = buttons->button(QDialogButtonBox::Apply);
      tab = tabs->tabText(0);
      boxText = box->text();
      checkedAtOpen = box->isChecked();
      applyAtOpen = apply->isEnabled();
      ClickBox(box);
      applyAfterClick = apply->isEnabled();
      QTest::mouseClick(apply, Qt::LeftButton);
      // This is read inside the callback while the frame is still open, which shows that Apply
      // changes the control at once.
      pollingAfterApply = Enabled(control.Get());
      applyAfterApply = apply->isEnabled();
      // Cancel after Apply keeps the change that was applied, as the last expectation confirms.
      QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    } else {
      frame->close();
    }
  });
  EXPECT_EQ(view->ShowPropertyPages(), S_OK);

  EXPECT_EQ(caption, "Rmc7300 Properties");
  EXPECT_EQ(tab, "Service Request");
  EXPECT_EQ(boxText, "SRQ &Enabled");
  EXPECT_TRUE(checkedAtOpen);
  EXPECT_FALSE(applyAtOpen);
  EXPECT_TRUE(applyAfterClick);
  EXPECT_FALSE(pollingAfterApply);
  EXPECT_FALSE(applyAfterApply);
  EXPECT_FALSE(Enabled(control.Get()));
}

// OK applies a change that was not applied yet; Cancel drops it.
TEST_F(UiTest, PropertyFrameOkAppliesAndCancelDoesNot) {
  const struct {
    QDialogButtonBox::StandardButton button;
    bool pollingAfter;
  } cases[] = {{QDialogButtonBox::Ok, true}, {QDialogButtonBox::Cancel, false}};
  for (const auto& c : cases) {
    ComPtr<IRmc7300> control = NewControl();
    WhenModalShows([&](QWidget* frame) {
      auto* box = frame->findChild<QCheckBox*>("srqEnabled");
      auto* buttons = frame->findChild<QDialogButtonBox*>();
      if (box && buttons) {
        // On a fresh control the box starts clear, so the click turns polling on; Ok keeps that
        // change and Cancel leaves polling off.
        ClickBox(box);
        QTest::mouseClick(buttons->button(c.button), Qt::LeftButton);
      } else {
        frame->close();
      }
    });
    EXPECT_EQ(control.As<IRmc7300View>()->ShowPropertyPages(), S_OK);
    EXPECT_EQ(Enabled(control.Get()), c.pollingAfter) << c.button;
  }
}

// A host paints the control with its own painter from what the view draws.
class PainterCanvas : public ControlCanvas {
 public:
  explicit PainterCanvas(QPainter& painter) : painter_(painter) {}
  void FillRect(const RECTL& r, OLE_COLOR color) override {
    // RECTL's right and bottom edges are exclusive while a QRect built from two points includes
    // both, hence the 1 subtracted. OLE_COLOR holds red in the low byte, then green, then blue, so
    // 0x00204080 becomes QColor(0x80, 0x40, 0x20).
    painter_.fillRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)),
                      QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
  }
  void DrawIcon(int32_t x, int32_t y, const char* const* xpm) override { painter_.drawPixmap(x, y, QPixmap(xpm)); }

 private:
  QPainter& painter_;
};

TEST_F(UiTest, AHostPaintsTheControlFromItsView) {
  ComPtr<IRmc7300> control = NewControl();
  ComPtr<IRmc7300View> view = control.As<IRmc7300View>();
  const RECTL bounds{0, 0, kControlPixels, kControlPixels};
  auto paint = [&] {
    QImage image(kControlPixels, kControlPixels, QImage::Format_ARGB32);
    // Starting transparent leaves any pixel the view does not paint at alpha 0.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PainterCanvas canvas(painter);
    EXPECT_EQ(view->Draw(&canvas, bounds), S_OK);
    // Ending the painter finishes all drawing before the image is returned.
    painter.end();
    return image;
  };

  // In run mode the view fills the bounds with the ambient colour, checked at two pixels.
  view->SetAmbient(VARIANT_TRUE, 0x00204080);
  const QImage runTime = paint();
  EXPECT_EQ(runTime.pixelColor(0, 0), QColor(0x80, 0x40, 0x20));
  EXPECT_EQ(runTime.pixelColor(31, 31), QColor(0x80, 0x40, 0x20));

  // In design mode the view draws its icon instead, so the transparency of the icon shows through.
  view->SetAmbient(VARIANT_FALSE, 0x00204080);
  const QImage design = paint();
  EXPECT_EQ(design.pixelColor(0, 0).alpha(), 0);   // the icon's transparent corner
  EXPECT_EQ(design.pixelColor(15, 15).alpha(), 255);  // its body
}

}  // namespace
}  // namespace rmc7300::testing
