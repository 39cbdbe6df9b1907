// The server-side script that kelrdpsim plays to each connection (format in README.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class StepKind {
    Connected,    // connected
    Logon,        // logon
    WaitChannel,  // wait-channel CHANNEL TEXT
    WaitShell,    // wait-shell EVENT [TEXT]
    Send,         // send CHANNEL TEXT, send-hex CHANNEL HEX, send-record CHANNEL HEX and window ...
    Shell,        // shell EVENT [PARAM1 [PARAM2 [CONTENT]]]
    Sleep,        // sleep MS
    Timeout,      // timeout MS
    Disconnect,   // disconnect REASON [EXTENDED]
    Fatal,        // fatal CODE
    Close,        // close
    Drop,         // drop
    Pad,          // pad BYTES
    PadRequest,   // pad-request BYTES
    Traffic,      // traffic
};

struct ScriptStep {
    StepKind kind = StepKind::Close;
    int line = 0;
    std::string channel;
    // Send: the bytes; WaitChannel, WaitShell: the text looked for; Shell: the content.
    std::string text;
    std::int64_t number = 0;  // event id, milliseconds, reason or code
    std::int32_t param1 = 0;  // Shell: Param1; Disconnect: extended reason
    std::int32_t param2 = 0;
    std::string source;  // the line as written, for the record
    // for-app APP COMMAND: the step runs only when the client's last launch
    // request named this application; empty: always.
    std::string forApp;
};

// The seamless-window record that the server-side shell sends for a new,
// shown top-level window with that handle, rectangle and title (no icon, no
// region).
std::string SeamlessWindowRecord(std::int64_t handle, int left, int top, int right, int bottom,
                                 std::string_view title);

// Blank lines and lines starting with "#" are skipped. On an error returns
// false with "line N: ..." in error.
bool ParseScript(std::string_view text, std::vector<ScriptStep>& steps, std::string& error);
bool LoadScript(const std::string& path, std::vector<ScriptStep>& steps, std::string& error);
