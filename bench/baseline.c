/* The least an X program can do to look and act like the carpet program, in C with no C++
   runtime: one 601 x 483 window that closes on WM_DELETE_WINDOW, a button face with its caption
   in a core font drawn straight onto the window once it is shown, and on a click over it the
   same 586 rectangles with two requests each. carpet-e2e measures the program against this. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

#include "carpet_press.h"

enum { kWidth = 601, kHeight = 483 };
enum { kButtonX = 520, kButtonY = 8, kButtonWidth = 75, kButtonHeight = 25 };
enum { kPaintX = 9, kPaintY = 9 };
static const char kCaption[] = "Button1";

static unsigned long Pixel(Display* display, int screen, unsigned short r, unsigned short g,
                           unsigned short b) {
  XColor color;
  memset(&color, 0, sizeof color);
  color.red = (unsigned short)(r * 257);
  color.green = (unsigned short)(g * 257);
  color.blue = (unsigned short)(b * 257);
  XAllocColor(display, DefaultColormap(display, screen), &color);
  return color.pixel;
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "carpet-baseline: cannot open display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const unsigned long background = Pixel(display, screen, 240, 240, 240);
  const unsigned long face = Pixel(display, screen, 225, 225, 225);
  const unsigned long border = Pixel(display, screen, 173, 173, 173);
  const unsigned long black = BlackPixel(display, screen);
  const unsigned long white = WhitePixel(display, screen);

  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.background_pixel = background;
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask;
  const Window window =
      XCreateWindow(display, RootWindow(display, screen), 309, 186, kWidth, kHeight, 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                    &attributes);
  XStoreName(display, window, "carpet-baseline");
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &delete_window, 1);
  XMapWindow(display, window);

  GC gc = XCreateGC(display, window, 0, NULL);
  XFontStruct* font = XLoadQueryFont(display, "fixed");
  if (font) XSetFont(display, gc, font->fid);

  /* One GC per colour, so each rectangle costs exactly its two drawing requests. */
  XGCValues values;
  values.foreground = white;
  GC fill_gc = XCreateGC(display, window, GCForeground, &values);
  values.foreground = black;
  GC ring_gc = XCreateGC(display, window, GCForeground, &values);

  int pressed_on_button = 0;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case Expose:
        if (event.xexpose.count != 0) break;
        XSetForeground(display, gc, face);
        XFillRectangle(display, window, gc, kButtonX, kButtonY, kButtonWidth, kButtonHeight);
        XSetForeground(display, gc, border);
        XDrawRectangle(display, window, gc, kButtonX, kButtonY, kButtonWidth - 1,
                       kButtonHeight - 1);
        if (font) {
          const int text_width = XTextWidth(font, kCaption, sizeof kCaption - 1);
          const int x = kButtonX + (kButtonWidth - text_width) / 2;
          const int y = kButtonY + (kButtonHeight + font->ascent - font->descent) / 2;
          XSetForeground(display, gc, black);
          XDrawString(display, window, gc, x, y, kCaption, sizeof kCaption - 1);
        }
        break;
      case ButtonPress:
      case ButtonRelease: {
        const XButtonEvent* b = &event.xbutton;
        const int over = b->button == Button1 && b->x >= kButtonX &&
                         b->x < kButtonX + kButtonWidth && b->y >= kButtonY &&
                         b->y < kButtonY + kButtonHeight;
        if (event.type == ButtonPress) {
          pressed_on_button = over;
          break;
        }
        if (!over || !pressed_on_button) break;
        pressed_on_button = 0;
        /* The inside with the brush, then the one-pixel ring with the pen; a zero-width outline
           covers [x, x + width], so the ring is drawn one pixel smaller than the figure. */
        for (size_t i = 0; i < sizeof kPress / sizeof kPress[0]; ++i) {
          const struct press_rect* r = &kPress[i];
          const int x = kPaintX + r->left, y = kPaintY + r->top;
          const int w = r->right - r->left, h = r->bottom - r->top;
          if (w <= 0 || h <= 0) continue;
          if (w > 2 && h > 2) {
            XFillRectangle(display, window, fill_gc, x + 1, y + 1, (unsigned)(w - 2),
                           (unsigned)(h - 2));
          }
          XDrawRectangle(display, window, ring_gc, x, y, (unsigned)(w - 1), (unsigned)(h - 1));
        }
        XFlush(display);
        break;
      }
      case ClientMessage:
        if ((Atom)event.xclient.data.l[0] == delete_window) {
          if (font) XFreeFont(display, font);
          XFreeGC(display, ring_gc);
          XFreeGC(display, fill_gc);
          XFreeGC(display, gc);
          XDestroyWindow(display, window);
          XCloseDisplay(display);
          return 0;
        }
        break;
      default:
        break;
    }
  }
}
