#include "cocos2dx/TarvekDoravev/OnlineClient.h"

#include "Emulator/runtime/OnlineServices.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "online/zentra/ZentraManager.h"

namespace app {

bool installPeerLibraryClient(const menus::ClientCredentials& credentials) {
    if (!credentials.present()) {
        emu::runtimeLog("Online features are off: %s", menus::kNoClientCredentials);
        return false;
    }
    // The library's one instance is made here, on the main thread, before any
    // other thread asks for it.
    if (zentra::api::ZentraFactory::GetInstance() == nullptr) {
        emu::runtimeLog("Online features are off: the peer library could not be created");
        return false;
    }
    online::ZentraManager& manager = online::ZentraManager::instance();
    emu::OnlineServices services;
    services.zentra = &manager;
    services.zentraInstance = [&manager] { return manager.libraryIfInitialised(); };
    emu::installOnlineServices(services);
    return true;
}

}  // namespace app
