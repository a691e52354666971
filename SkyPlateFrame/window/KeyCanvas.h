#pragma once
// The drawing surface of a full-screen dialog that must take keys (Escape) from the X server.
//
// A dialog without a control that takes the focus gets no keys when no window manager gives it the
// focus (and GTK hands the keys of a focused dialog to a focused child only): the canvas is such a
// control. It fills the dialog, and each time the dialog is shown it raises the dialog and takes the
// focus. The dialog paints on the canvas and keeps its key hook (wxEVT_CHAR_HOOK) on itself.
class wxDialog;
class wxWindow;

namespace skyplate::frame {

wxWindow* AddKeyCanvas(wxDialog* dialog);

}  // namespace skyplate::frame
