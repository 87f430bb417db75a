// The model summary (showvc) and the map table (showmap).
#pragma once
#include "model/settings.h"

namespace kr {

void showvc(int stream, const model_settings& m);
void showmap(const model_settings& m);

}  // namespace kr
