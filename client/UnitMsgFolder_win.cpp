#include "UnitMsgFolder.h"

namespace {

TBridgeSlot gFolderSlot;

// The library's texts go out as it made them.
void WINAPI FolderSendProc(BSTR channel, BSTR text) { ForwardToBridge(gFolderSlot, channel, BstrBytes(text)); }

}  // namespace

TMsgFolder::TMsgFolder(TMsgBase::Host& host, HWND application)
    : TMsgBridge(host, std::string(kChannelCsmt), std::string(kTagFolder),
                 {kFolderLibraryFile, "TMsgFolder", &gFolderSlot, &FolderSendProc}) {
    Bind(application);
}
