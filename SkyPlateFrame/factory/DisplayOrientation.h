#pragma once
// The orientation of the primary display, in the quarter turns that the frame's orientation item
// stores: 0 normal, 1 = 90°, 2 = 180°, 3 = 270°.
//
// Read from the X server through XRandR: the rotation of the primary output, or of the first connected
// output when none is primary (many X servers name no primary). RandR turns counter-clockwise, and the
// service turns a touch at 1 quarter by (x, y) -> (1 - y, x), which is a picture whose top lies along
// the panel's left edge: RR_Rotate_90. So RandR's rotations map one to one.
//
// Where no X display can be opened (a Wayland-only session, no DISPLAY) the orientation is 0, and one
// line in the log says why.
#include <functional>

namespace skyplate::frame {

using OrientationSource = std::function<int()>;

// The XRandR reading above. Opens and closes its own connection, so any one thread may call it.
int ReadPrimaryDisplayOrientation();

// What the orientation sync uses: ReadPrimaryDisplayOrientation, unless a source was set. Xvfb cannot
// rotate its screen, so display tests turn "the display" through SetDisplayOrientationSource.
int CurrentDisplayOrientation();
// Replaces the source for the whole process; an empty function restores the X server. Set it before
// the monitor thread starts or while it is idle; calls are serialised with CurrentDisplayOrientation.
void SetDisplayOrientationSource(OrientationSource source);

}  // namespace skyplate::frame
