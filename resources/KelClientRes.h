// Resource ids of KelClient.
#pragma once

// The badge on the taskbar buttons of seamless windows.
#define IDI_SEAMLESS_OVERLAY 101
