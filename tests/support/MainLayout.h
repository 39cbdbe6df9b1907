// The main window's places as the real layout resource gives them, read from
// the source tree.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "FormLayout.h"
#include "UnitClientMain.h"

inline std::string MainLayoutText() {
    const std::string path = KEL_TEST_RESOURCES_DIR "/agent/main.layout";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline MainPlaces RealMainPlaces() { return MainPlacesFrom(FormLayout::Parse(MainLayoutText(), MainLayoutNames())); }
