// A UDP-proxy result handler for tests: records each outcome as a line such
// as "success 20 127.0.0.1" (kind, target GUID, forwarder host) and keeps the
// forwarder port of the last success or notification.
#pragma once

#include <string>
#include <vector>

#include "platform/raknet/UDPProxyClient.h"

namespace raknet_test {

// Keeps only each callback's kind, target GUID and, where one is given, the forwarder host; the
// three system addresses and the client pointer are ignored.
class RecordingProxyResults : public RakNet::UDPProxyClientResultHandler {
public:
    // One entry per callback in call order, matched by tests as exact strings.
    std::vector<std::string> lines;
    // Written by both success and notification, so it holds the port of whichever came last; it
    // stays 0 until either arrives.
    unsigned short lastPort = 0;

    void OnForwardingSuccess(const char* host, unsigned short port, RakNet::SystemAddress,
                             RakNet::SystemAddress, RakNet::SystemAddress, RakNet::RakNetGUID guid,
                             RakNet::UDPProxyClient*) override {
        lastPort = port;
        lines.push_back("success " + guid.ToString() + " " + host);
    }
    void OnForwardingNotification(const char* host, unsigned short port, RakNet::SystemAddress,
                                  RakNet::SystemAddress, RakNet::SystemAddress,
                                  RakNet::RakNetGUID guid, RakNet::UDPProxyClient*) override {
        lastPort = port;
        lines.push_back("notification " + guid.ToString() + " " + host);
    }
    // These failure callbacks carry no forwarder, so their lines hold only the kind and the GUID.
    void OnNoServersOnline(RakNet::SystemAddress, RakNet::SystemAddress, RakNet::SystemAddress,
                           RakNet::RakNetGUID guid, RakNet::UDPProxyClient*) override {
        lines.push_back("no-servers " + guid.ToString());
    }
    void OnRecipientNotConnected(RakNet::SystemAddress, RakNet::SystemAddress,
                                 RakNet::SystemAddress, RakNet::RakNetGUID guid,
                                 RakNet::UDPProxyClient*) override {
        lines.push_back("not-connected " + guid.ToString());
    }
    void OnAllServersBusy(RakNet::SystemAddress, RakNet::SystemAddress, RakNet::SystemAddress,
                          RakNet::RakNetGUID guid, RakNet::UDPProxyClient*) override {
        lines.push_back("busy " + guid.ToString());
    }
    // The port passed with in-progress is ignored, and lastPort is left as it was.
    void OnForwardingInProgress(const char* host, unsigned short, RakNet::SystemAddress,
                                RakNet::SystemAddress, RakNet::SystemAddress,
                                RakNet::RakNetGUID guid, RakNet::UDPProxyClient*) override {
        lines.push_back("in-progress " + guid.ToString() + " " + host);
    }
};

}  // namespace raknet_test
