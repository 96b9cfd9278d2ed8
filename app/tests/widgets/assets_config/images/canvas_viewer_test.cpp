// The image canvas: the drag-resize handles as a table, the clip and picture rectangles the
// canvas accepts, the output size from the toolbar, wheel scaling, snapped rotation, the hollow
// mask and pan mode.
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "support/sim_device.h"
#include "widgets/assets_config/images/canvas_viewer.h"
#include "widgets/assets_config/images/drag_resize.h"
#include "widgets/keyboard/held_keys.h"

using namespace quvo::app;

namespace {

using D = ResizeDirection;

void expectRect(const QRectF& got, const QRectF& want, const std::string& what) {
  EXPECT_NEAR(got.left(), want.left(), 1e-9) << what;
  EXPECT_NEAR(got.top(), want.top(), 1e-9) << what;
  EXPECT_NEAR(got.width(), want.width(), 1e-9) << what;
  EXPECT_NEAR(got.height(), want.height(), 1e-9) << what;
}

TEST(DragResizeTable, HandleMovementsGiveTheseCandidates) {
  struct Case {
    const char* what;
    QRectF rect;
    D handle;
    QPointF movement;
    bool shift;
    QRectF candidate;
  };
  const std::vector<Case> cases{
      {"right edge keeps the ratio", {0, 0, 100, 50}, D::right, {10, 0}, false, {0, -2.5, 110, 55}},
      {"right edge with Shift", {0, 0, 100, 50}, D::right, {10, 0}, true, {0, 0, 110, 50}},
      {"bottom edge keeps the ratio", {0, 0, 100, 50}, D::bottom, {0, 5}, false, {-5, 0, 110, 55}},
      {"bottom-right outward along the diagonal", {0, 0, 80, 60}, D::bottomRight, {8, 6}, false, {0, 0, 88, 66}},
      {"top-right up and right", {0, 0, 80, 60}, D::topRight, {8, -6}, false, {0, -6, 88, 66}},
      {"bottom-left down and left", {0, 0, 80, 60}, D::bottomLeft, {-8, 6}, false, {-8, 0, 88, 66}},
  };
  for (const Case& c : cases) {
    shiftKeyHeld = c.shift;
    const QPointF d = DragResizeMath::ratioScaleDelta(DragResizeMath::input(c.handle, c.movement), c.handle,
                                                      c.rect.size(), c.shift);
    expectRect(DragResizeMath::candidate(c.rect, c.handle, d), c.candidate, c.what);
  }
  shiftKeyHeld = false;
}

TEST(DragResizeTable, AnOwnerAnsweringNoneKeepsTheRectangle) {
  std::vector<QRectF> offered;
  bool accept = false;
  DragResize box(QRectF(0, 0, 100, 50), 1, Qt::red, Qt::white, true, true, [&](const QRectF& r) -> std::optional<QRectF> {
    offered.push_back(r);
    if (!accept) return std::nullopt;
    return r;
  }, {});
  box.moveHandle(D::right, {10, 0});
  expectRect(box.rect(), {0, 0, 100, 50}, "refused");
  accept = true;
  box.moveHandle(D::right, {10, 0});
  expectRect(offered.back(), {0, -2.5, 110, 55}, "the next movement starts from the kept rectangle");
  expectRect(box.rect(), {0, -2.5, 110, 55}, "accepted");
  for (double scale : {0.1, 10.0}) {
    box.setScale(scale);
    EXPECT_NEAR(box.handleRect(D::top).height() * scale, 2, 1e-9);
    EXPECT_NEAR(box.handleRect(D::bottomRight).width() * scale, 2, 1e-9);
  }
}

class Canvas : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureApplication(); }
  // A 100 x 100 green picture on a 160 x 80 screen, in `window` of `size`, at `geometry`, shown.
  CanvasViewer* showViewer(QWidget& window, QSize size, QRect geometry) {
    QImage preview(100, 100, QImage::Format_RGBA8888);
    preview.fill(Qt::green);
    output.set(QSize(160, 80));
    window.resize(size);
    auto* view = new CanvasViewer(preview, QSizeF(100, 100), QSizeF(160, 80), output, result, Qt::black, false, false,
                                  &window);
    view->setGeometry(geometry);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return view;
  }
  StateData<QSize> output{QSize(0, 0)};
  ImageEditResault result;
};

TEST_F(Canvas, StartsWithTheScreenAreaAndRefusesTheseClipRectangles) {
  CanvasModel model(QSizeF(100, 100), QSizeF(160, 80), output, result);
  const QRectF screen(32768 - 80, 32768 - 40, 160, 80);
  expectRect(model.screenRect(), screen, "screen");
  expectRect(model.clipRect(), screen, "clip at start");
  expectRect(*result.imageRect, QRectF(screen.left(), screen.top() - 40, 160, 160), "default picture");
  struct Case {
    const char* what;
    QRectF r;
  };
  for (const Case& c : std::vector<Case>{{"1 unit wide", {screen.left(), screen.top(), 1, 40}},
                                         {"wider than the LCD", {screen.left(), screen.top(), 161, 40}},
                                         {"higher than the LCD", {screen.left(), screen.top(), 40, 81}},
                                         {"off the picture", {screen.left() + 170, screen.top(), 40, 40}},
                                         {"off the canvas", {-1, 0, 40, 40}}}) {
    EXPECT_FALSE(model.acceptClip(c.r).has_value()) << c.what;
  }
  expectRect(model.clipRect(), screen, "nothing changed");
  // Past the left edge: pushed back right.
  const auto pushed = model.acceptClip(QRectF(screen.left() - 10, screen.top(), 50, 40));
  ASSERT_TRUE(pushed.has_value());
  expectRect(*pushed, QRectF(screen.left(), screen.top(), 50, 40), "pushed right");
  EXPECT_EQ(output.value(), QSize(50, 40));
  expectRect(*result.clipRect, *pushed, "edit result");
}

TEST_F(Canvas, WideningAtTheRightEdgeMovesTheClipLeft) {
  CanvasModel model(QSizeF(100, 100), QSizeF(160, 80), output, result);
  const QRectF screen = model.screenRect();
  ASSERT_TRUE(model.acceptClip(QRectF(screen.right() - 60, screen.top(), 60, 40)));
  model.onCanvasSizeChanged(QSize(100, 40));
  expectRect(model.clipRect(), QRectF(screen.right() - 100, screen.top(), 100, 40), "moved left");
  expectRect(*result.clipRect, model.clipRect(), "edit result");
}

TEST_F(Canvas, WheelScalesAndAltCtrlSnapsTheRotation) {
  CanvasModel model(QSizeF(100, 100), QSizeF(160, 80), output, result);
  const QRectF before = model.imageRect();
  model.wheel(100);
  EXPECT_NEAR(model.imageRect().width(), before.width() * 0.9, 1e-9);
  EXPECT_NEAR(model.imageRect().center().x(), before.center().x(), 1e-9);
  model.wheel(-100);
  EXPECT_NEAR(model.imageRect().width(), before.width() * 0.9 * 1.1, 1e-9);

  model.beginRotation();
  model.rotate(QPointF(100, 0), QPointF(0, 30), QPointF(0, 0), true);  // about 16.7 degrees
  EXPECT_NEAR(model.rotation(), M_PI / 8, 1e-9);
  model.beginRotation();
  model.rotate(QPointF(100, 0), QPointF(0, 5), QPointF(0, 0), true);  // a little more: back to pi/8
  EXPECT_NEAR(model.rotation(), M_PI / 8, 1e-9);
  EXPECT_NEAR(result.rotation, M_PI / 8, 1e-9);

  // Moving the picture so far that even its turned extent misses the clip is refused.
  EXPECT_FALSE(model.moveImage(QPointF(1000, 0)));
  EXPECT_TRUE(model.moveImage(QPointF(10, 0)));
}

TEST_F(Canvas, TheMaskIsThePictureMinusTheTurnedHole) {
  HollowShapeClipper clipper{QRectF(10, 10, 20, 20), 0, QPointF(50, 50)};
  const QPainterPath clip = clipper.getClip(QSizeF(100, 100));
  EXPECT_TRUE(clip.contains(QPointF(5, 5)));
  EXPECT_FALSE(clip.contains(QPointF(20, 20)));
  HollowShapeClipper turned{QRectF(40, 10, 20, 20), M_PI / 2, QPointF(50, 50)};
  // Turned back by a quarter turn about the centre, the hole at the top middle lies at the left.
  EXPECT_FALSE(turned.getClip(QSizeF(100, 100)).contains(QPointF(20, 50)));
  EXPECT_TRUE(turned.getClip(QSizeF(100, 100)).contains(QPointF(50, 20)));
}

TEST_F(Canvas, ThePicturesTopHandleFollowsThePointer) {
  // The picture's handles move with the picture on every accepted step, so each step must be
  // measured in the item's present frame, not from a position kept in the last one.
  QImage preview(100, 100, QImage::Format_RGBA8888);
  preview.fill(Qt::green);
  output.set(QSize(160, 80));
  CanvasViewer view(preview, QSizeF(100, 100), QSizeF(160, 80), output, result, Qt::black, false, false);
  view.resize(800, 600);
  view.show();
  const QRectF start = view.model().imageRect();  // its top lies 40 units above the clip
  const QPoint press = view.mapFromScene(QPointF(start.center().x(), start.top()));
  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, press);
  for (int step = 1; step <= 3; ++step) {
    const QPoint at = press - QPoint(0, 10 * step);
    QTest::mouseMove(view.viewport(), at);
    const double pointerMoved = view.mapToScene(at).y() - view.mapToScene(press).y();
    EXPECT_NEAR(view.model().imageRect().top(), start.top() + pointerMoved, 1e-6) << "step " << step;
  }
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, press - QPoint(0, 30));
  EXPECT_NEAR(view.model().imageRect().top(), start.top() - 30, 1e-6);
  EXPECT_NEAR(view.model().imageRect().bottom(), start.bottom(), 1e-6) << "the opposite edge stays";
}

// The canvas centre starts at half the window's size less the LCD size, in the viewer's own
// coordinates, and a smaller window brings it back within the window less 390 x 110.
TEST_F(Canvas, TheCanvasCentreStartsFromTheWindowAndStaysInBoundsWhenItShrinks) {
  QWidget window;
  CanvasViewer* view = showViewer(window, QSize(1200, 800), QRect(200, 60, 900, 700));
  auto near = [&](QPointF want, const char* what) {
    const QPointF got = view->canvasCentre();
    EXPECT_NEAR(got.x(), want.x(), 0.5) << what;
    EXPECT_NEAR(got.y(), want.y(), 0.5) << what;
  };
  near({440, 320}, "at start");
  window.resize(600, 400);
  ASSERT_TRUE(process_events_until([&] { return window.size() == QSize(600, 400); }, std::chrono::seconds(5)));
  view->setGeometry(100, 30, 480, 360);  // the layout follows the window
  near({210, 290}, "after the window shrank");
}

// A handle drag that another window cuts short (here a popup opened over the canvas, as a menu or
// a message would) ends like a released one: the screen outline is hidden again and the picture
// can be dragged, not left to the handle that no longer has the pointer.
TEST_F(Canvas, ADragCutShortByAPopupEndsTheHandlesDrag) {
  QWidget window;
  CanvasViewer* view = showViewer(window, QSize(900, 700), QRect(0, 0, 900, 700));
  QWidget* viewport = view->viewport();
  const QRectF clip = view->model().clipRect();
  const QPoint edge = view->mapFromScene(QPointF(clip.right(), clip.center().y()));
  QTest::mouseMove(viewport, edge);
  QTest::mousePress(viewport, Qt::LeftButton, {}, edge);
  QTest::mouseMove(viewport, edge - QPoint(10, 0));
  ASSERT_LT(view->model().clipRect().width(), clip.width()) << "the handle is being dragged";
  ASSERT_EQ(view->scene()->mouseGrabberItem(), view->clipItem());

  QWidget popup(nullptr, Qt::Popup);
  popup.resize(100, 100);
  popup.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  QEvent leave(QEvent::Leave);  // the pointer went to the popup
  QCoreApplication::sendEvent(viewport, &leave);
  EXPECT_EQ(view->scene()->mouseGrabberItem(), nullptr) << "the view gave up the drag";
  popup.close();
  QCoreApplication::processEvents();

  // The picture, dragged by its middle, follows the pointer again.
  const QRectF before = view->model().imageRect();
  const QPoint body = view->mapFromScene(before.center());
  QTest::mouseMove(viewport, body);
  QTest::mousePress(viewport, Qt::LeftButton, {}, body);
  QTest::mouseMove(viewport, body + QPoint(0, 7));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, body + QPoint(0, 7));
  EXPECT_NEAR(view->model().imageRect().top(), before.top() + 7, 1e-6);
  const QImage shown = viewport->grab().toImage();
  // The clip's right edge moved in; the screen's right edge is drawn only while a handle is active.
  const QPoint screenRight = view->mapFromScene(QPointF(view->model().screenRect().right() - 0.5, clip.center().y()));
  EXPECT_NE(shown.pixelColor(screenRight), QColor(Qt::gray)) << "the screen outline is hidden again";
}

TEST_F(Canvas, TheRightButtonAloneDoesNotPanTheMiddleButtonDoes) {
  QImage preview(100, 100, QImage::Format_RGBA8888);
  preview.fill(Qt::green);
  output.set(QSize(160, 80));  // the editor starts with the LCD size
  CanvasViewer view(preview, QSizeF(100, 100), QSizeF(160, 80), output, result, Qt::black, false, false);
  view.resize(800, 600);
  view.show();
  EXPECT_EQ(view.model().clipRect(), view.model().screenRect());
  output.set(QSize(0, 0));
  EXPECT_EQ(view.model().clipRect(), view.model().screenRect()) << "an empty size is not taken";
  QTest::mousePress(view.viewport(), Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_FALSE(view.panMode());
  QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, QPoint(10, 10));
  QTest::mousePress(view.viewport(), Qt::MiddleButton, {}, QPoint(10, 10));
  EXPECT_TRUE(view.panMode());
  QTest::mouseRelease(view.viewport(), Qt::MiddleButton, {}, QPoint(10, 10));
  EXPECT_FALSE(view.panMode());
}

}  // namespace
