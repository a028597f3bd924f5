/*
 * Builds the update dialog as a native Win32 window. The constructor registers a window class,
 * creates a framed top-level window centred on the work area, puts the child controls at the
 * layout's rectangles and wraps the bar, label and up-down in adapters handed to TForm4.
 * WindowProc finds the object through the pointer given at creation and stored in GWLP_USERDATA,
 * and passes messages to Handle only once logic_ exists. Handle turns showing, clicks, arrow
 * changes and closing into calls on the dialog logic, colours static text, and posts quit when the
 * window goes.
 */
#include "form4_window.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "updater/form4_layout.h"
#include "updater/text_fit.h"

namespace dov {
namespace {

// Registered by the constructor, and unregistered by the destructor or when the window cannot be
// made.
constexpr wchar_t kWindowClass[] = L"TForm4";
// The button's control id; WM_COMMAND carries it in the low word of wParam.
constexpr int kButton8Id = 8;

// Copies each UTF-16 unit into a wchar_t, which is 16 bits on Windows.
std::wstring Wide(const char16_t* text) {
  return std::wstring(text, text + std::char_traits<char16_t>::length(text));
}

// Sets the bool behind `found` and returns 0, which stops the enumeration at the first match.
int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD,
                      LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceInstalled(const std::wstring& face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  // copy adds no terminator, but `wanted` is zeroed and at most LF_FACESIZE - 1 characters go in,
  // so the name stays terminated; a longer name is cut short.
  face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &wanted, NoteFace, reinterpret_cast<LPARAM>(&found),
                      0);
  ReleaseDC(nullptr, dc);
  return found;
}

// The face asked for where it is installed, else the first fallback that is.
std::wstring Face(const char16_t* wanted) {
  if (FaceInstalled(Wide(wanted))) return Wide(wanted);
  for (const char16_t* fallback : form4::kFallbackFaces) {
    if (FaceInstalled(Wide(fallback))) return Wide(fallback);
  }
  // When nothing in the list is installed, the wanted name still goes to CreateFontW, and GDI's
  // font mapper picks a substitute.
  return Wide(wanted);
}

TFont MakeFont(const std::wstring& face, const form4::TFontSpec& spec,
               int height) {
  // A negative height asks GDI for that character height in pixels, without internal leading,
  // rather than the cell height.
  return TFont(CreateFontW(
      -height, 0, 0, 0, spec.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
      DEFAULT_PITCH | FF_SWISS, face.c_str()));
}

TFont MakeFont(const form4::TFontSpec& spec) {
  return MakeFont(Face(spec.Face), spec, spec.Height);
}

// The face of `spec` at the largest height, up to its own, at which `text`
// fits `width` pixels.
TFont MakeFittedFont(const form4::TFontSpec& spec, const char16_t* text,
                     int width) {
  // Converted once, so each trial height in the callback reuses them.
  const std::wstring face = Face(spec.Face);
  const std::wstring line = Wide(text);
  HDC dc = GetDC(nullptr);
  const int height = FitTextHeight(spec.Height, width, [&](int h) {
    const TFont font = MakeFont(face, spec, h);
    // The previous object is put back before the trial font is released, so the DC is not left
    // holding it.
    const HGDIOBJ previous = SelectObject(dc, font.get());
    SIZE extent{};
    GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()),
                          &extent);
    SelectObject(dc, previous);
    return static_cast<int>(extent.cx);
  });
  ReleaseDC(nullptr, dc);
  return MakeFont(face, spec, height);
}

// Everything CreateChild needs for one control; `id` becomes its control identifier.
struct TChild {
  const wchar_t* windowClass;
  const char16_t* text;
  DWORD style;
  form4::TRect rect;
  int id;
};

HWND CreateChild(HWND parent, const TChild& child, HFONT font) {
  const form4::TRect& r = child.rect;
  // For a child window the HMENU argument carries the control id.
  HWND window = CreateWindowExW(
      0, child.windowClass, Wide(child.text).c_str(), WS_CHILD | child.style,
      r.Left, r.Top, r.Width, r.Height, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(child.id)),
      GetModuleHandleW(nullptr), nullptr);
  // FALSE: no redraw now, as the dialog is not shown yet.
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // A control may size itself when made (some up-down controls narrow to a
  // width of their own); it keeps the layout's rectangle.
  SetWindowPos(window, nullptr, r.Left, r.Top, r.Width, r.Height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return window;
}

}  // namespace

void TWin32ProgressBar::SetRange(int min, int max) {
  min_ = min;
  max_ = max;
  SendMessageW(window_, PBM_SETRANGE32, min, max);
  // The old position is clamped into the new range and sent again, so the control and shown_ agree
  // with it.
  Show(std::clamp(position_, min_, max_));
}
void TWin32ProgressBar::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  Show(position_);
}
void TWin32ProgressBar::SetStep(int step) { step_ = step; }
// Past the end the control starts again from its start, as PBM_STEPIT does.
void TWin32ProgressBar::StepIt() {
  position_ += step_;
  // With min 0, max 100, step 10 and position 95, the step gives 105, which wraps to 0 + 5 = 5.
  if (position_ > max_) position_ = min_ + (position_ - max_);
  // Most steps send no message; only a change in filled pixels, or reaching max_, reaches the
  // control, so the full bar is always shown.
  if (position_ == max_ || Filled(position_) != Filled(shown_)) {
    Show(position_);
  }
}
int TWin32ProgressBar::Filled(int position) const {
  RECT client{};
  // Measured at the current client width each time.
  GetClientRect(window_, &client);
  return BarFill(position, min_, max_, client.right);
}
void TWin32ProgressBar::Show(int position) {
  SendMessageW(window_, PBM_SETPOS, position, 0);
  shown_ = position;
  // Tells Repaint there is something to paint.
  changed_ = true;
}
// Paints at once what the last change altered; the control invalidates only
// the part of the bar that a new position alters.
void TWin32ProgressBar::Repaint() {
  // With no position sent since the last repaint, even UpdateWindow is skipped.
  if (!changed_) return;
  changed_ = false;
  UpdateWindow(window_);
}
void TWin32ProgressBar::SetVisible(bool visible) {
  ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
}

void TWin32Label::SetText(const std::u16string& text) {
  const std::wstring wide(text.begin(), text.end());
  SetWindowTextW(window_, wide.c_str());
  // Sized to the text in the label's own font.
  HDC dc = GetDC(window_);
  const HGDIOBJ previous = SelectObject(
      dc, reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0)));
  RECT extent{0, 0, 0, 0};
  // DT_CALCRECT measures without drawing: `extent` grows to the text's width and height, with
  // lines split only at line breaks.
  DrawTextW(dc, wide.c_str(), -1, &extent, DT_CALCRECT | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(window_, dc);
  // Only the size changes; the label keeps its place.
  SetWindowPos(window_, nullptr, 0, 0, extent.right, extent.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Erasing the parent clears what a longer earlier text left beside a shorter new one.
  InvalidateRect(GetParent(window_), nullptr, TRUE);
}

void TWin32UpDown::SetRange(int min, int max) {
  // The 32-bit messages allow ranges beyond 16 bits.
  SendMessageW(window_, UDM_SETRANGE32, min, max);
}
void TWin32UpDown::SetPosition(int position) {
  SendMessageW(window_, UDM_SETPOS32, 0, position);
}
int TWin32UpDown::Position() const {
  return static_cast<int>(SendMessageW(window_, UDM_GETPOS32, 0, 0));
}

TForm4Window::TForm4Window(TForm4::TPlatform platform)
    : font_(MakeFont(form4::kFont)),
      deviceNameFont_(MakeFittedFont(form4::kDeviceNameFont,
                                     form4::kDeviceNameText,
                                     form4::kDeviceName.Width)),
      labelFont_(MakeFont(form4::kLabel1Font)) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index plus one is how a class names a system colour as its background brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);

  // A fixed dialog frame with only a close button, centred on the desktop,
  // with a taskbar button of its own.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  // WS_EX_APPWINDOW gives the ownerless popup its taskbar button.
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW;
  RECT frame{0, 0, form4::kClientWidth, form4::kClientHeight};
  // Grows the rectangle from the client size, so the client area comes out exactly kClientWidth by
  // kClientHeight.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT desktop;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
  // Centred in the work area: a work area 1920 wide at left 0 and a window 400 wide give x = (1920
  // - 400) / 2 = 760. `this` goes in as creation data for WindowProc.
  window_ = CreateWindowExW(
      exStyle, kWindowClass, Wide(form4::kCaption).c_str(), style,
      desktop.left + (desktop.right - desktop.left - width) / 2,
      desktop.top + (desktop.bottom - desktop.top - height) / 2, width, height,
      nullptr, nullptr, windowClass.hInstance, this);
  // Without a window system to draw on (under Wine: no reachable X display)
  // no window can be made; a dialog that does not exist would leave the
  // program waiting for good on a window nobody sees.
  if (!window_) {
    // Read first, before UnregisterClassW can change the last error.
    const DWORD error = GetLastError();
    // Done here because the destructor does not run when the constructor throws.
    UnregisterClassW(kWindowClass, windowClass.hInstance);
    throw std::system_error(static_cast<int>(error), std::system_category(),
                            "cannot make the dialog window");
  }
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()),
               FALSE);

  // Creation order is tab order: the bar, the button, the arrows.
  HWND bar = CreateChild(
      window_, {PROGRESS_CLASSW, u"", 0, form4::kProgressBar1, 0}, font_.get());
  deviceName_ = CreateChild(
      window_,
      {WC_STATICW, form4::kDeviceNameText,
       WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, form4::kDeviceName, 0},
      deviceNameFont_.get());
  // The button is not kept; its clicks are known by kButton8Id.
  CreateChild(
      window_,
      {WC_BUTTONW, form4::kButton8Caption,
       WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, form4::kButton8, kButton8Id},
      font_.get());
  HWND label = CreateChild(
      window_,
      {WC_STATICW, u"", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, form4::kLabel1, 0},
      labelFont_.get());
  HWND upDown =
      CreateChild(window_,
                  {UPDOWN_CLASSW, u"", WS_VISIBLE | WS_TABSTOP | UDS_ARROWKEYS,
                   form4::kUpDown1, 0},
                  font_.get());

  // The bar was made without WS_VISIBLE, so it stays hidden until the logic calls SetVisible.
  progressBar1_ = std::make_unique<TWin32ProgressBar>(bar);
  label1_ = std::make_unique<TWin32Label>(label);
  upDown1_ = std::make_unique<TWin32UpDown>(upDown);
  // Made last: until logic_ is set, WindowProc gives every message default handling, including
  // those of the children's creation.
  logic_ = std::make_unique<TForm4>(
      TForm4::TControls{*progressBar1_, *label1_, *upDown1_, *this}, platform);
}

TForm4Window::~TForm4Window() {
  logic_.reset();  // closes the port while the window still exists
  if (window_) DestroyWindow(window_);
  // The class goes after its last window.
  UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
}

void TForm4Window::Show() {
  ShowWindow(window_, SW_SHOWNORMAL);
  // Paints the dialog at once rather than at the first WM_PAINT from the message loop.
  UpdateWindow(window_);
}

// Posted, not sent, so the close runs from the message loop after the caller returns, through
// WM_CLOSE and CloseQuery.
void TForm4Window::Close() { PostMessageW(window_, WM_CLOSE, 0, 0); }

LRESULT CALLBACK TForm4Window::WindowProc(HWND window, UINT message,
                                          WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE carries the pointer given to CreateWindowExW; storing it lets later messages find
  // the object, while messages before it get default handling.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self =
      reinterpret_cast<TForm4Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && self->logic_)
    return self->Handle(window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TForm4Window::Handle(HWND window, UINT message, WPARAM wParam,
                             LPARAM lParam) {
  TForm4& form = *logic_;
  switch (message) {
    case WM_SHOWWINDOW:
      // wParam is nonzero when the window is being shown, zero when hidden.
      if (wParam) form.Dispatch([&] { form.FormShow(&form); });
      break;
    case WM_COMMAND:
      // The high word is the notification code, the low word the control id.
      if (LOWORD(wParam) == kButton8Id && HIWORD(wParam) == BN_CLICKED) {
        form.Dispatch([&] { form.Button8Click(&form); });
        return 0;
      }
      break;
    case WM_VSCROLL:
      // The arrows have moved the position (within 1..30) already.
      if (LOWORD(wParam) == SB_THUMBPOSITION) {
        bool allow = true;
        form.Dispatch([&] { form.UpDown1Changing(&form, allow); });
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The device name is always black; other static text takes the system text colour.
      const bool deviceName = reinterpret_cast<HWND>(lParam) == deviceName_;
      SetTextColor(dc,
                   deviceName ? RGB(0, 0, 0) : GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      // The returned system brush paints the control's background in the dialog's colour; system
      // colour brushes are not deleted.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE:
      // Returning 0 without DefWindowProc keeps the window when the logic refuses to close.
      if (form.CloseQuery()) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // Cleared so the destructor does not destroy the window again.
      window_ = nullptr;
      // Posts WM_QUIT, which ends a GetMessage loop, so closing the dialog ends the program's
      // loop.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace dov
