// The stand-in control's code speaks the testbed's COM server frame unqualified.
#pragma once

#include "ComServer.h"
#include "ConnectionPoint.h"

namespace rdpstandin {
using namespace comserver;
}  // namespace rdpstandin
