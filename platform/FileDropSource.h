// Files dragged out of a window to the shell or any drop target: a data
// object offering them as a file drop (CF_HDROP) and a drop source that
// follows the left button and Escape. Win32 only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Runs the drag until the user drops or cancels (OLE must be set up on the
// thread); paths are in the system code page. Returns the effect the target
// chose: DROPEFFECT_NONE when cancelled or refused.
DWORD DragFilesOut(const std::vector<std::string>& paths);

// The files of a CF_HDROP block, wide or not, in the system code page.
std::vector<std::string> FilesOfDrop(HDROP drop);
