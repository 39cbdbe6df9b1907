// The testbed's stand-in for the platform's web-browser control: the same
// class id, hosted in place like the real one. Navigate fetches the address
// over HTTP and paints the address and the page's text, so that a screenshot
// shows what the window got; each address is also appended, one line each,
// to the file that KEL_BROWSER_RECORD names, so that a test can compare it.
// Members: Navigate(URL, ...) and the read-only LocationURL and PageText.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "ComServer.h"

namespace browserstandin {

HRESULT CreateBrowser(const CLSID& clsid, REFIID riid, void** out);
void UnregisterWindowClass();

}  // namespace browserstandin
