#include "cocos2dx/TarvekDoravev/OnlineClient.h"

#include <memory>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/OnlineServices.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "cocos2dx/common/shell/GameLog.h"
#include "online/netplay/NetplayHost.h"
#include "online/zentra/ZentraManager.h"

namespace app {

namespace {

// The library's shutdown, run by the emulator thread.
class ShutDownPeerLibraryCmd final : public emu::EmuCommand {
public:
    void execute(emu::EmulatorHost& host) override {
        if (emu::ZentraManager* manager = host.online().zentra) manager->shutdown();
    }
};

}  // namespace

bool installPeerLibraryClient(const menus::ClientCredentials& credentials) {
    if (!credentials.present()) {
        shell::logNotice(std::string("Online features are off: ") + menus::kNoClientCredentials);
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
    // Online matches send and receive through the library's networking once
    // the client has initialised it; before that the link has nothing to use.
    online::installNetplay([&manager]() -> zentra::api::INetworking* {
        zentra::api::IZentra* library = manager.libraryIfInitialised();
        if (library == nullptr) return nullptr;
        try {
            return library->GetNetworking();
        } catch (...) {
            return nullptr;
        }
    });
    return true;
}

void shutDownPeerLibraryClient() {
    emu::postEmulatorCommandAndWait(std::make_unique<ShutDownPeerLibraryCmd>());
    // The wait returns once the command is taken; the next is taken only
    // once it has run.
    emu::postEmulatorCommandAndWait(std::make_unique<emu::NoopCmd>());
}

}  // namespace app
