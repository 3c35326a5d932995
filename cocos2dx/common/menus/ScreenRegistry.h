// Registers every offline screen with the scene factory under its id.
#pragma once

namespace menus {

void registerOfflineScreens();

}  // namespace menus
