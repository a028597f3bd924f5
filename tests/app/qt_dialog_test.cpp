// The Qt dialog, offscreen: its start state, its layout and its arrows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QScreen>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cport/fw/qt_application.h"
#include "form4_view.h"
#include "support/idle_platform.h"
#include "updater/form4_layout.h"

namespace dov {
namespace {

class QtDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // argc and argv are static because QApplication keeps referring to them for as long as it
    // lives, which is the whole suite.
    static int argc = 1;
    static char name[] = "qt_dialog_test";
    static char* argv[] = {name, nullptr};
    // One QApplication serves every test in the suite; it must exist before any test constructs
    // its view.
    qt = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete qt;
    qt = nullptr;
  }

  // Showing the view and then processing pending messages lets the layout and the first paint
  // finish before a test reads geometry or pixels.
  QtDialogTest() {
    view.show();
    application.ProcessMessages();
  }

  // form4::TRect carries a width and height rather than a right and bottom, so it maps straight
  // onto QRect's (x, y, width, height) form.
  static QRect Rect(const form4::TRect& r) {
    return {r.Left, r.Top, r.Width, r.Height};
  }
  // The bar as an update shows it before its first byte.
  TQtProgressBar& ShowEmptyBar() {
    TQtProgressBar& bar = *view.ProgressBar1();
    // The range matches the 20480 steps StepThroughImage makes, so with a step of 1 the last step
    // brings the bar exactly to its maximum.
    bar.SetRange(0, 20480);
    bar.SetPosition(0);
    bar.SetStep(1);
    bar.SetVisible(true);
    application.ProcessMessages();
    return bar;
  }
  // A step and an immediate paint per byte of the image, as an update makes
  // them; `afterStep` sees each step's number.
  static void StepThroughImage(TQtProgressBar& bar,
                               const std::function<void(int)>& afterStep) {
    for (int step = 1; step <= 20480; ++step) {
      bar.StepIt();
      bar.Repaint();
      afterStep(step);
    }
  }
  void PressKey(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent delivers the key synchronously to the up-down control, so the checks that follow
    // already see its effect.
    QCoreApplication::sendEvent(view.UpDown1(), &press);
  }

  static QApplication* qt;
  cport::fw::TQtApplication application;
  TIdlePlatform none;
  TForm4View view{{none, none, none}};
};

QApplication* QtDialogTest::qt = nullptr;

TEST_F(QtDialogTest, StartsOnCom3WithTheBarHidden) {
  EXPECT_EQ(view.windowTitle(), "Orvik Ruz ZID OROVIV V1.0.1");
  EXPECT_EQ(view.Label1()->text(), "COM 3\n ");
  EXPECT_FALSE(view.ProgressBar1()->isVisible());
  EXPECT_EQ(view.UpDown1()->Position(), 3);
  EXPECT_EQ(view.Logic().PortNumber(), 3);
  EXPECT_EQ(view.Button8()->text(), "Update");
  EXPECT_EQ(view.DeviceName()->text(), "Orvik Dora VIV Ver.A");
}

TEST_F(QtDialogTest, ControlsSitWhereTheLayoutPutsThem) {
  // A minimum size equal to the maximum means the dialog cannot be resized away from 268 x 111.
  EXPECT_EQ(view.size(), QSize(268, 111));
  EXPECT_EQ(view.minimumSize(), view.maximumSize());
  const std::map<std::string, QWidget*> widgets = {
      {"ProgressBar1", view.ProgressBar1()},
      {"DeviceName", view.DeviceName()},
      {"Button8", view.Button8()},
      {"Label1", view.Label1()},
      {"UpDown1", view.UpDown1()}};
  // Controls sized to their text are checked only at their top-left corner, because their size
  // follows the text; every other control must match its whole rectangle.
  for (const form4::TChildLayout& child : form4::kChildren) {
    const QWidget* widget = widgets.at(child.Name);
    if (child.SizedToText) {
      EXPECT_EQ(widget->pos(), Rect(child.Rect).topLeft()) << child.Name;
    } else {
      EXPECT_EQ(widget->geometry(), Rect(child.Rect)) << child.Name;
    }
  }
  // The label is sized to its text: two lines at start.
  EXPECT_GE(view.Label1()->height(), 2 * view.Label1()->fontMetrics().height());
}

TEST_F(QtDialogTest, TextsFitTheirControlsInTheFacesAskedFor) {
  // Any of the three faces is accepted, since which one the font lookup settles on depends on what
  // the machine has.
  const QStringList faces{"Tahoma", "DejaVu Sans", "Liberation Sans"};
  const struct {
    QWidget* widget;
    int pixels;
    bool bold;
  } fonts[] = {{view.Button8(), 11, false},
               {view.DeviceName(), 19, false},
               {view.Label1(), 13, true}};
  for (const auto& f : fonts) {
    const QFontInfo info(f.widget->font());
    // Only a text too wide for its box is drawn smaller.
    EXPECT_LE(info.pixelSize(), f.pixels);
    EXPECT_EQ(info.bold(), f.bold);
    EXPECT_TRUE(faces.contains(info.family())) << info.family().toStdString();
  }
  const QLabel& name = *view.DeviceName();
  // The device name must fit the label's content width at whatever pixel size it ended up with.
  EXPECT_LE(name.fontMetrics().horizontalAdvance(name.text()),
            name.contentsRect().width())
      << "\"" << name.text().toStdString() << "\" is cut at "
      << QFontInfo(name.font()).pixelSize() << " px";
  QFont larger = name.font();
  larger.setPixelSize(QFontInfo(name.font()).pixelSize() + 1);
  // Below the asked 19 px, one pixel more must overflow the box, which proves the shrink went no
  // further than needed; at 19 px nothing was shrunk, so there is nothing to check.
  if (QFontInfo(name.font()).pixelSize() < 19) {
    EXPECT_GT(QFontMetrics(larger).horizontalAdvance(name.text()),
              name.contentsRect().width())
        << "shrunk further than it had to";
  }
}

TEST_F(QtDialogTest, ArrowsMoveThePortAndStopAtTheEnds) {
  view.UpDown1()->UpArrow()->click();
  EXPECT_EQ(view.Label1()->text(), "COM 4");
  EXPECT_EQ(view.Logic().PortNumber(), 4);
  view.UpDown1()->DownArrow()->click();
  EXPECT_EQ(view.Label1()->text(), "COM 3");
  EXPECT_EQ(view.Logic().PortNumber(), 3);

  // From 29, the key press takes the port to 30 and the click after it must leave it there, at the
  // top of the range.
  view.UpDown1()->SetPosition(29);
  PressKey(Qt::Key_Up);
  view.UpDown1()->UpArrow()->click();
  EXPECT_EQ(view.Label1()->text(), "COM 30");
  EXPECT_EQ(view.Logic().PortNumber(), 30);

  // From 2, the key press takes the port to 1 and the click after it must not go below 1.
  view.UpDown1()->SetPosition(2);
  PressKey(Qt::Key_Down);
  view.UpDown1()->DownArrow()->click();
  EXPECT_EQ(view.UpDown1()->Position(), 1);
  EXPECT_EQ(view.Label1()->text(), "COM 1");
  EXPECT_EQ(view.Logic().PortNumber(), 1);
}

// Counts the paints a widget receives.
struct PaintCounter : QObject {
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false lets every paint go on; the filter only counts.
    return false;
  }
  int paints = 0;
};

TEST_F(QtDialogTest, BarIsPaintedAtOnceWheneverItsPictureChanges) {
  TQtProgressBar& bar = ShowEmptyBar();
  PaintCounter counter;
  bar.installEventFilter(&counter);
  int paintsAtHalf = 0;
  StepThroughImage(bar, [&](int step) {
    // The count is sampled halfway so the test can tell that paints came throughout the run, not
    // in one burst at the end.
    if (step == 10240) paintsAtHalf = counter.paints;
  });
  // Painted without the event queue, about once per pixel of the bar, not
  // once per step.
  EXPECT_GT(paintsAtHalf, bar.width() / 4);
  // Half the bar's width is the least, and twice its width the most, number of paints expected
  // over the whole run.
  EXPECT_GT(counter.paints, bar.width() / 2);
  EXPECT_LE(counter.paints, 2 * bar.width());
  EXPECT_EQ(bar.value(), 20480);
}

// What the window shows of the bar, from its backing store.
QImage Shown(QWidget& window, QWidget& widget) {
  const QPoint at = widget.mapTo(&window, QPoint(0, 0));
  return window.screen()
      ->grabWindow(window.winId(), at.x(), at.y(), widget.width(),
                   widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

TEST_F(QtDialogTest, BarShowsWhatAWholePaintWouldAsItSteps) {
  TQtProgressBar& bar = ShowEmptyBar();
  const QImage empty = Shown(view, bar);
  StepThroughImage(bar, [&](int step) {
    // Only every 61st step and the last are grabbed, which keeps the number of screen grabs small
    // across 20480 steps.
    if (step % 61 != 0 && step != 20480) return;
    const QImage stepped = Shown(view, bar);
    // repaint() forces a complete paint of the bar; if the per-step paint left anything different,
    // the grabs before and after it would differ.
    bar.repaint();
    EXPECT_EQ(stepped, Shown(view, bar)) << "after step " << step;
  });
  // The bar must have visibly changed from its empty picture by the end.
  EXPECT_NE(Shown(view, bar), empty);
}

}  // namespace
}  // namespace dov
