/*
 * Adds to a dialog a borderless canvas that takes keys and fills the dialog. A show handler queues
 * a raise and focus each time the dialog appears.
 */
#include "SkyPlateFrame/window/KeyCanvas.h"

#include <wx/dialog.h>
#include <wx/sizer.h>

namespace skyplate::frame {

wxWindow* AddKeyCanvas(wxDialog* dialog) {
    auto* canvas = new wxWindow(dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_NONE);
    canvas->SetBackgroundStyle(wxBG_STYLE_PAINT);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(canvas, 1, wxEXPAND);
    dialog->SetSizer(sizer);
    dialog->Bind(wxEVT_SHOW, [dialog, canvas](wxShowEvent& event) {
        if (event.IsShown())
            dialog->CallAfter([dialog, canvas] {
                dialog->Raise();
                canvas->SetFocus();
            });
        event.Skip();
    });
    return canvas;
}

}  // namespace skyplate::frame
