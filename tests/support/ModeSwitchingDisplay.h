// An X server of a test's own whose display switches modes, as a monitor
// does, and that runs no window manager: the standard X server (Xorg) with its
// dummy video driver and twelve modes from 800 x 600 to 1280 x 1024, desktop
// at 1280 x 1024. Xvfb has one mode only, so a full screen that leaves the
// window where the desktop had it cannot show there. Xorg and the driver are
// Debian packages (xserver-xorg-core, xserver-xorg-video-dummy); where they
// are missing, or the server does not start (an unprivileged user on a
// system that lets only the console's user start it), skipReason says why.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "tests/support/PrivateDisplay.h"

namespace testsupport {

class ModeSwitchingDisplay {
public:
    static constexpr const char* kServer = "/usr/lib/xorg/Xorg";
    static constexpr const char* kDriver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

    ModeSwitchingDisplay() {
        if (access(kServer, X_OK) != 0 || access(kDriver, R_OK) != 0) {
            skipReason_ = std::string("the X server with its dummy video driver (") + kServer +
                          ", " + kDriver +
                          ") is not installed: scripts/install-deps.sh installs them";
            return;
        }
        folder_ = std::filesystem::temp_directory_path() /
                  ("td_mode_display_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "conf.d");
        std::ofstream(folder_ / "xorg.conf") << configuration();
        server_ = std::make_unique<XServerProcess>(
            kServer, std::vector<std::string>{"-config", (folder_ / "xorg.conf").string(),
                                              "-configdir", (folder_ / "conf.d").string(),
                                              "-logfile", (folder_ / "Xorg.log").string(),
                                              "-nolisten", "tcp", "-noreset", "-novtswitch"});
        if (server_->name().empty())
            skipReason_ = "the X server with the dummy video driver did not start (its log: " +
                          (folder_ / "Xorg.log").string() + ")";
    }
    ~ModeSwitchingDisplay() {
        const bool started = server_ != nullptr && !server_->name().empty();
        server_.reset();
        // A log of a server that did not start is kept: the skip names it.
        if (started) std::filesystem::remove_all(folder_);
    }
    ModeSwitchingDisplay(const ModeSwitchingDisplay&) = delete;
    ModeSwitchingDisplay& operator=(const ModeSwitchingDisplay&) = delete;

    // ":N", or empty when the server did not start.
    std::string name() const { return server_ != nullptr ? server_->name() : std::string(); }
    // Why there is no display; empty when there is one.
    const std::string& skipReason() const { return skipReason_; }

    static constexpr int kDesktopWidth = 1280;
    static constexpr int kDesktopHeight = 1024;

private:
    static std::string configuration() {
        // Timings of the modes at 60 Hz (the standard's generalised timing
        // formula); the dummy driver takes any the monitor section allows.
        static const char* const kModes[] = {
            "\"1280x1024\" 108.88 1280 1360 1496 1712 1024 1025 1028 1060 -HSync +Vsync",
            "\"1280x960\" 102.10 1280 1360 1496 1712 960 961 964 994 -HSync +Vsync",
            "\"1280x800\" 83.46 1280 1344 1480 1680 800 801 804 828 -HSync +Vsync",
            "\"1280x768\" 80.14 1280 1344 1480 1680 768 769 772 795 -HSync +Vsync",
            "\"1280x720\" 74.48 1280 1336 1472 1664 720 721 724 746 -HSync +Vsync",
            "\"1152x864\" 81.62 1152 1216 1336 1520 864 865 868 895 -HSync +Vsync",
            "\"1152x768\" 71.74 1152 1208 1328 1504 768 769 772 795 -HSync +Vsync",
            "\"1152x720\" 67.32 1152 1208 1328 1504 720 721 724 746 -HSync +Vsync",
            "\"1024x768\" 64.11 1024 1080 1184 1344 768 769 772 795 -HSync +Vsync",
            "\"1024x640\" 52.83 1024 1072 1176 1328 640 641 644 663 -HSync +Vsync",
            "\"1024x600\" 48.96 1024 1064 1168 1312 600 601 604 622 -HSync +Vsync",
            "\"800x600\" 38.22 800 832 912 1024 600 601 604 622 -HSync +Vsync",
        };
        std::string text =
            "Section \"ServerFlags\"\n"
            "  Option \"AutoAddDevices\" \"false\"\n"
            "  Option \"AutoEnableDevices\" \"false\"\n"
            "  Option \"DontVTSwitch\" \"true\"\n"
            "EndSection\n"
            "Section \"Device\"\n"
            "  Identifier \"dummy\"\n"
            "  Driver \"dummy\"\n"
            "  VideoRam 65536\n"
            "EndSection\n"
            "Section \"Monitor\"\n"
            "  Identifier \"monitor\"\n"
            "  HorizSync 5.0-1000.0\n"
            "  VertRefresh 5.0-200.0\n";
        std::string names;
        for (const char* mode : kModes) {
            text += std::string("  Modeline ") + mode + "\n";
            const std::string line(mode);
            names += " " + line.substr(0, line.find(' '));
        }
        text +=
            "EndSection\n"
            "Section \"Screen\"\n"
            "  Identifier \"screen\"\n"
            "  Device \"dummy\"\n"
            "  Monitor \"monitor\"\n"
            "  DefaultDepth 24\n"
            "  SubSection \"Display\"\n"
            "    Depth 24\n"
            "    Modes" +
            names +
            "\n"
            "    Virtual 1280 1024\n"
            "  EndSubSection\n"
            "EndSection\n";
        return text;
    }

    std::filesystem::path folder_;
    std::unique_ptr<XServerProcess> server_;
    std::string skipReason_;
};

}  // namespace testsupport
