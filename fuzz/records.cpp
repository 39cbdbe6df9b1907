// The fixed records that other processes hand over by WM_COPYDATA: a
// session's traffic record for the traffic bar and the launch requests.
#include "FuzzInput.h"
#include "IPC.h"
#include "SessionTraffic.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TSessionTraffic traffic{};
    if (DecodeSessionTraffic(data, size, traffic)) {
        (void)SessionEndNoticeParam(traffic.SessionID.view());
        // A record read is a record that writes back to bytes it reads the same.
        TSessionTraffic again{};
        const SessionTrafficBytes bytes = EncodeSessionTraffic(traffic);
        if (!DecodeSessionTraffic(bytes.data(), bytes.size(), again) ||
            EncodeSessionTraffic(again) != bytes)
            std::abort();
    }
    TAgentLaunchRequest agentRequest;
    (void)ReadAgentLaunchRequest(data, size, agentRequest);
    TLaunchRequest request;
    (void)ReadLaunchRequest(data, size, request);
    (void)SessionEndNoticeParam(FuzzText(data, size));
    return 0;
}
