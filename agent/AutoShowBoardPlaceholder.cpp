/*
 * IsAutoShowBoard always answers false, so the board never opens by itself.
 */
#include "AutoShowBoardPlaceholder.h"

bool IsAutoShowBoard() { return false; }
