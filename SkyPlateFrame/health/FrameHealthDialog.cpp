/*
 * Shows a modal dialog of one frame's health: a chooser of the service's frames, a painted drawing
 * of the frame's edges with a coloured mark per beam, the figure and finding lines beside it and a
 * verdict below. A FrameHealthMonitor polls on its own thread. A 250 ms timer on the toolkit
 * thread copies its latest report into shown_, rewrites the texts and repaints, so the drawing and
 * the texts show the same report. Choosing a frame passes it to the monitor, which drops the old
 * report until the new frame answers. Translated patterns are cached per catalogue set.
 */
#include "SkyPlateFrame/health/FrameHealthDialog.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include <wx/dcbuffer.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/translation.h>

#include "SkyPlateFrame/health/HealthRequests.h"

namespace skyplate::frame::health {

namespace {

// The initial client size of the drawing; the sizer lets it grow with the dialog.
constexpr int kEdgeAreaWidth = 620;
constexpr int kEdgeAreaHeight = 420;
constexpr int kFiguresWidth = 330;
constexpr int kMargin = 30;     // between the panel's border and the frame's edges
constexpr int kMarkDepth = 22;  // how far a mark reaches into the frame

// The toolkit's translation of a sentence pattern, kept so that several may be used in one expression. Keyed by
// the catalogue set too, so that a change of language (the tests switch) translates afresh. Toolkit thread.
const char* Translated(const char* pattern) {
    // Entries are never erased, and each string is assigned only while empty, so a returned
    // pointer stays usable across later calls. An empty translation is looked up again next time.
    // Keying by the wxTranslations object gives a new catalogue set entries of its own.
    static std::map<std::pair<const void*, std::string>, std::string> kept;
    std::string& text = kept[{wxTranslations::Get(), pattern}];
    if (text.empty()) text = wxGetTranslation(wxString::FromUTF8(pattern)).utf8_string();
    return text.c_str();
}

// Fixed colours per beam state; a value outside the five cases falls through to white.
wxColour ColourOf(BeamState state) {
    switch (state) {
        case BeamState::Lit:
            return {60, 200, 90};
        case BeamState::Intermittent:
            return {245, 175, 40};
        case BeamState::Blocked:
            return {225, 50, 50};
        case BeamState::LearnedBlocked:
            return {150, 80, 220};
        case BeamState::Dead:
            return {40, 40, 40};
    }
    return *wxWHITE;
}

// The rectangle of one mark of the frame drawn inside `area`.
wxRect MarkRect(const EdgeMark& mark, const wxRect& frame, int count) {
    const bool horizontal = mark.edge == Edge::Top || mark.edge == Edge::Bottom;
    const int length = horizontal ? frame.width : frame.height;
    const int width = std::max(1, length / std::max(count, 1) - 1);
    const int offset = int(mark.along * length) - width / 2;
    switch (mark.edge) {
        case Edge::Top:
            return {frame.x + offset, frame.y, width, kMarkDepth};
        case Edge::Bottom:
            // Bottom and right marks are placed inward from the far edge, so every mark reaches
            // kMarkDepth into the frame rectangle.
            return {frame.x + offset, frame.GetBottom() - kMarkDepth, width, kMarkDepth};
        case Edge::Left:
            return {frame.x, frame.y + offset, kMarkDepth, width};
        case Edge::Right:
            return {frame.GetRight() - kMarkDepth, frame.y + offset, kMarkDepth, width};
    }
    return {};
}

}  // namespace

FrameHealthDialog::FrameHealthDialog(wxWindow* parent, std::vector<std::string> frames,
                                     FrameHealthMonitor::Source source)
    : wxDialog(parent, wxID_ANY, _("Frame Health"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      frames_(std::move(frames)),
      monitor_(std::move(source)),
      refreshTimer_(this) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* chooserRow = new wxBoxSizer(wxHORIZONTAL);
    chooserRow->Add(new wxStaticText(this, wxID_ANY, _("Frame:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    chooser_ = new wxChoice(this, wxID_ANY);
    for (const std::string& frame : frames_) chooser_->Append(wxString::FromUTF8(frame));
    chooserRow->Add(chooser_, 0);
    top->Add(chooserRow, 0, wxALL, 10);

    auto* middle = new wxBoxSizer(wxHORIZONTAL);
    edges_ = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxSize(kEdgeAreaWidth, kEdgeAreaHeight));
    edges_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    middle->Add(edges_, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    figures_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(kFiguresWidth, -1));
    middle->Add(figures_, 0, wxRIGHT, 10);
    top->Add(middle, 1, wxEXPAND);

    verdict_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    wxFont bigger = verdict_->GetFont();
    bigger.SetPointSize(bigger.GetPointSize() + 3);
    bigger.MakeBold();
    verdict_->SetFont(bigger);
    top->Add(verdict_, 0, wxALL | wxEXPAND, 10);
    top->Add(CreateButtonSizer(wxCLOSE), 0, wxALL | wxALIGN_RIGHT, 10);
    SetSizerAndFit(top);
    // Escape and the Close button both end the modal loop with wxID_CLOSE.
    SetEscapeId(wxID_CLOSE);

    edges_->Bind(wxEVT_PAINT, &FrameHealthDialog::OnPaintEdges, this);
    Bind(wxEVT_TIMER, &FrameHealthDialog::OnRefresh, this);
    chooser_->Bind(wxEVT_CHOICE, &FrameHealthDialog::OnChoose, this);
    Bind(wxEVT_CHAR_HOOK, &FrameHealthDialog::OnKey, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CLOSE); }, wxID_CLOSE);

    // When there are frames, the first is chosen before the monitor starts, so its first poll
    // already asks for it. With none, the monitor has no frame and never asks.
    if (!frames_.empty()) {
        chooser_->SetSelection(0);
        monitor_.ChooseFrame(frames_.front());
    }
    // Sets the waiting text before any report has arrived.
    ShowFigures(std::nullopt);
    monitor_.Start();
    refreshTimer_.Start(kRefreshMs);
}

FrameHealthDialog::~FrameHealthDialog() {
    // The timer is stopped before the monitor's thread is joined. The monitor's own destructor
    // calls Stop again and finds no thread to join.
    refreshTimer_.Stop();
    monitor_.Stop();
}

std::string FrameHealthDialog::VerdictText() const { return verdictText_; }
std::string FrameHealthDialog::FiguresText() const { return figures_->GetLabel().utf8_string(); }

void FrameHealthDialog::OnChoose(wxCommandEvent&) {
    const int chosen = chooser_->GetSelection();
    // GetSelection returns a negative value when nothing is chosen; that value, and any index past
    // the list, is ignored.
    if (chosen >= 0 && size_t(chosen) < frames_.size()) monitor_.ChooseFrame(frames_[size_t(chosen)]);
}

void FrameHealthDialog::OnKey(wxKeyEvent& event) {
    // A char hook sees the key before the focused control, so Escape closes the dialog from any
    // control. Other keys are passed on with Skip().
    if (event.GetKeyCode() == WXK_ESCAPE) {
        EndModal(wxID_CLOSE);
        return;
    }
    event.Skip();
}

void FrameHealthDialog::OnRefresh(wxTimerEvent&) {
    // The report is copied out of the monitor under its lock and kept in shown_ for OnPaintEdges.
    shown_ = monitor_.Latest();
    ShowFigures(shown_);
    // false means no background erase, since the paint handler clears and fills the whole area
    // itself.
    edges_->Refresh(false);
}

void FrameHealthDialog::ShowFigures(const std::optional<protocol::FrameHealthReport>& report) {
    if (!report) {
        figures_->SetLabel(wxEmptyString);
        // There are two texts for a missing report: the service listed no frames, or the chosen
        // frame has not answered yet. The second also appears after a new choice, which clears the
        // monitor's report.
        const wxString waiting = frames_.empty() ? _("The service lists no frame.") : _("Waiting for the frame's figures...");
        verdictText_ = waiting.utf8_string();
        verdict_->SetLabel(waiting);
        return;
    }
    wxString text;
    for (const std::string& line : FigureLines(*report, Translated)) text += wxString::FromUTF8(line) + "\n";
    text += "\n";
    for (const std::string& line : FindingLines(*report, Translated)) text += wxString::FromUTF8(line) + "\n";
    figures_->SetLabel(text);
    verdictText_ = Verdict(*report, Translated);
    verdict_->SetLabel(wxString::FromUTF8(verdictText_));
    // The label is wrapped to the client width less the two 10-pixel borders, at least 300;
    // verdictText_ keeps the unwrapped line.
    verdict_->Wrap(std::max(GetClientSize().x - 20, 300));
}

void FrameHealthDialog::OnPaintEdges(wxPaintEvent&) {
    // Buffered drawing with the paint background style set in the constructor; the whole area is
    // cleared on each paint.
    wxAutoBufferedPaintDC dc(edges_);
    dc.SetBackground(wxBrush(wxColour(250, 250, 250)));
    dc.Clear();
    const wxSize size = edges_->GetClientSize();
    const int legendHeight = 24;
    // For example, at the initial 620 × 420 this gives a frame of (30, 30, 560, 336), leaving 24
    // pixels for the legend under the bottom margin.
    const wxRect frame(kMargin, kMargin, size.x - 2 * kMargin, size.y - 2 * kMargin - legendHeight);
    dc.SetPen(wxPen(wxColour(120, 120, 120), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(frame);
    dc.SetTextForeground(wxColour(90, 90, 90));
    dc.DrawText(_("receivers"), frame.x, frame.y - 20);
    dc.DrawText(_("LEDs"), frame.x, frame.GetBottom() + 4);
    if (shown_) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        const std::vector<EdgeMark> marks = MarksOf(*shown_);
        for (const EdgeMark& mark : marks) {
            const bool horizontal = mark.edge == Edge::Top || mark.edge == Edge::Bottom;
            // Marks on the top and bottom come from ledsX, those on the left and right from ledsY,
            // so each edge divides its length by its own row's count.
            const int count = int(horizontal ? shown_->ledsX.size() : shown_->ledsY.size());
            dc.SetBrush(wxBrush(ColourOf(mark.state)));
            dc.DrawRectangle(MarkRect(mark, frame, count));
        }
    }
    // The legend under the frame.
    int x = kMargin;
    const int y = size.y - legendHeight + 4;
    // Draws the five states by their enum values 0 to 4, each as a 14-pixel swatch with its
    // translated word, laid out left to right.
    for (int state = 0; state < 5; ++state) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(ColourOf(BeamState(state))));
        dc.DrawRectangle(x, y + 2, 14, 14);
        const wxString word = wxString::FromUTF8(Translated(StateWord(BeamState(state))));
        dc.DrawText(word, x + 18, y);
        // The next swatch starts after this word plus a 22-pixel gap.
        x += 18 + dc.GetTextExtent(word).x + 22;
    }
}

void ShowFrameHealth(wxWindow* parent) {
    // ServiceFrames is asked once here; an empty list shows a message instead of the dialog.
    const std::vector<std::string> frames = ServiceFrames();
    if (frames.empty()) {
        wxMessageBox(_("The service lists no frame."), _("Frame Health"), wxOK | wxCENTRE, parent);
        return;
    }
    FrameHealthDialog dialog(parent, frames, FrameHealthAnswer);
    dialog.ShowModal();
}

}  // namespace skyplate::frame::health
