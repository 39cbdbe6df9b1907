// Stands in for the settings' reader of [AutoFarm] AutoShowBoard until the
// settings unit provides it; the board then does not open by itself.
#pragma once

bool IsAutoShowBoard();
