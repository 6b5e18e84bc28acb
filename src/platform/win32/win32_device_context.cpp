#include <functional>
#include <utility>

#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_window.h"

namespace platform::win32 {

namespace {

// A DC set up for a part of its surface: origin at the part's top-left corner, clipped to it. The
// DC's own state is saved first and restored at the end, which also puts the original pen and
// brush back before ours are deleted.
class Win32DeviceContext final : public TDeviceContext {
 public:
  Win32DeviceContext(HDC hdc, std::function<void(HDC)> release)
      : hdc_(hdc), release_(std::move(release)), saved_(SaveDC(hdc)) {}
  ~Win32DeviceContext() override {
    if (saved_) RestoreDC(hdc_, saved_);
    if (release_) release_(hdc_);
    if (pen_) DeleteObject(pen_);
    if (brush_) DeleteObject(brush_);
  }
  Win32DeviceContext(const Win32DeviceContext&) = delete;
  Win32DeviceContext& operator=(const Win32DeviceContext&) = delete;

  void SetUp(const TRect& area) {
    if (!saved_) ThrowLastError("Cannot save the drawing state", "SaveDC");
    if (!SetViewportOrgEx(hdc_, area.Left, area.Top, nullptr)) {
      ThrowLastError("Cannot move the drawing origin", "SetViewportOrgEx");
    }
    // The clip region is in device coordinates, the client area's, not moved by the origin.
    HRGN clip = CreateRectRgn(area.Left, area.Top, area.Right, area.Bottom);
    if (!clip) ThrowLastError("Cannot create the clip region", "CreateRectRgn");
    const int kind = SelectClipRgn(hdc_, clip);  // the DC keeps a copy
    DeleteObject(clip);
    if (kind == ERROR) ThrowLastError("Cannot set the clip region", "SelectClipRgn");
    SetROP2(hdc_, R2_COPYPEN);
  }

  void SelectPen(const TPen& pen) override {
    HPEN made = CreatePen(PS_SOLID, pen.Width, pen.Color);
    if (!made) ThrowLastError("Cannot create the pen", "CreatePen");
    Select(made, pen_);
  }

  void SelectBrush(const TBrush& brush) override {
    HBRUSH made = CreateSolidBrush(brush.Color);
    if (!made) ThrowLastError("Cannot create the brush", "CreateSolidBrush");
    Select(made, brush_);
  }

  void Rectangle(std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom) override {
    ::Rectangle(hdc_, left, top, right, bottom);
  }

 private:
  // Selects a pen or brush we made in place of the previous one we made, which is then deleted.
  template <class Object>
  void Select(Object made, Object& current) {
    SelectObject(hdc_, made);
    if (current) DeleteObject(current);
    current = made;
  }

  HDC hdc_;
  std::function<void(HDC)> release_;
  int saved_;
  HPEN pen_ = nullptr;
  HBRUSH brush_ = nullptr;
};

}  // namespace

std::unique_ptr<TDeviceContext> MakeDeviceContext(HDC hdc, const TRect& area,
                                                  std::function<void(HDC)> release) {
  auto context = std::make_unique<Win32DeviceContext>(hdc, std::move(release));
  context->SetUp(area);
  return context;
}

std::unique_ptr<TDeviceContext> Win32Window::CreateDeviceContext(const TRect& area) {
  HDC hdc = hwnd_ ? GetDC(hwnd_) : nullptr;
  if (!hdc) return nullptr;
  return MakeDeviceContext(hdc, area, [hwnd = hwnd_](HDC dc) { ReleaseDC(hwnd, dc); });
}

}  // namespace platform::win32
