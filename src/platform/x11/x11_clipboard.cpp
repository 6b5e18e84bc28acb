// The CLIPBOARD selection: the error box offers its text there, and we answer who asks for it.
#include <X11/Xatom.h>

#include "x11_connection.h"

namespace platform::x11 {

void Connection::SetClipboard(std::string text, Time time) {
  clipboard_ = std::move(text);
  XSetSelectionOwner(display_, atoms_.clipboard, leader_, time);
}

void Connection::AnswerSelectionRequest(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display_;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  // Clients from before ICCCM 2 ask with no property: the target names it then.
  const Atom property = request.property != None ? request.property : request.target;
  // The requestor may be gone by now; that is its business, not an error of ours.
  ErrorTrap trap(display_);
  if (request.selection == atoms_.clipboard && request.owner == leader_ && !clipboard_.empty()) {
    if (request.target == atoms_.targets) {
      const Atom targets[] = {atoms_.targets, atoms_.utf8_string, atoms_.clipboard_text, XA_STRING};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets), 4);
      reply.property = property;
    } else if (request.target == atoms_.utf8_string || request.target == XA_STRING ||
               request.target == atoms_.clipboard_text) {
      const Atom type =
          request.target == atoms_.clipboard_text ? atoms_.utf8_string : request.target;
      XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(clipboard_.data()),
                      static_cast<int>(clipboard_.size()));
      reply.property = property;
    }
  }
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

}  // namespace platform::x11
