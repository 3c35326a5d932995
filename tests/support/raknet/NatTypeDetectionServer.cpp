/*
 * Runs a loopback NAT-type detection server on a background thread that alone reads and writes the
 * job map and the nonce counter. The constructor binds three peers (the listener and two send-only
 * test peers) and then starts run(). run() polls the listener, empties the test peers and advances
 * jobs that have timed out. On a detection request, handle() opens one job per client GUID and
 * sends the first test. A matching report, or a time-out seen in run(), either sends the second
 * test or calls finish(), which counts the result, sends it reliably and erases the job. The
 * destructor stops and joins the thread before destroying the peers.
 */
#include "tests/support/raknet/NatTypeDetectionServer.h"

#include <stdexcept>
#include <string>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/NatTypeDetectionClient.h"

namespace raknet_test {

using namespace RakNet;

namespace {

// Starts a peer with a single socket bound to host:port, where port 0 lets the system choose. On
// failure the instance is destroyed here, so callers get either a started peer or null.
RakPeerInterface* startOn(const char* host, unsigned short port, unsigned maxConnections) {
    RakPeerInterface* peer = RakPeerInterface::GetInstance();
    SocketDescriptor descriptor(port, host);
    if (peer->Startup(maxConnections, &descriptor, 1) != RAKNET_STARTED) {
        RakPeerInterface::DestroyInstance(peer);
        return nullptr;
    }
    return peer;
}

}  // namespace

NatTypeDetectionServer::NatTypeDetectionServer(DetectionServerOptions options) : options_(options) {
    // The listener takes up to 32 connections. The two test peers only send out-of-band datagrams,
    // one from another loopback address and one from another port of 127.0.0.1.
    peer_ = startOn("127.0.0.1", options.port, 32);
    otherAddressPeer_ = startOn("127.0.0.2", 0, 1);
    otherPortPeer_ = startOn("127.0.0.1", 0, 1);
    // A failed bind tears down whichever peers did start, because the destructor does not run when
    // the constructor throws.
    if (peer_ == nullptr || otherAddressPeer_ == nullptr || otherPortPeer_ == nullptr) {
        for (RakPeerInterface* peer : {peer_, otherAddressPeer_, otherPortPeer_}) {
            if (peer != nullptr) RakPeerInterface::DestroyInstance(peer);
        }
        throw std::runtime_error("NatTypeDetectionServer: cannot bind its sockets");
    }
    peer_->SetMaximumIncomingConnections(32);
    // Takes the port actually bound, so a test that passed port 0 still learns where to connect.
    address_ = SystemAddress("127.0.0.1", peer_->GetMyBoundAddress().GetPort());
    // Started last, because run() uses all three peers and they must be set before the thread
    // exists.
    thread_ = std::thread([this] { run(); });
}

NatTypeDetectionServer::~NatTypeDetectionServer() {
    // The thread is stopped and joined before the peers go away, because run() uses all three
    // until its loop exits.
    stop_.store(true);
    thread_.join();
    RakPeerInterface::DestroyInstance(peer_);
    RakPeerInterface::DestroyInstance(otherAddressPeer_);
    RakPeerInterface::DestroyInstance(otherPortPeer_);
}

void NatTypeDetectionServer::run() {
    while (!stop_.load()) {
        while (Packet* packet = peer_->Receive()) {
            handle(packet);
            peer_->DeallocatePacket(packet);
        }
        // The test sockets only send; drop whatever reaches them.
        for (RakPeerInterface* peer : {otherAddressPeer_, otherPortPeer_}) {
            while (Packet* packet = peer->Receive()) peer->DeallocatePacket(packet);
        }
        // Time-outs use the real steady clock, so a manual layer clock neither stalls nor hurries
        // them.
        auto now = std::chrono::steady_clock::now();
        std::vector<std::uint64_t> timedOut;
        for (auto& [guid, job] : jobs_) {
            if (now - job.stageStarted >= options_.testWait) timedOut.push_back(guid);
        }
        // Timed-out GUIDs are gathered first and handled after the scan, because finish() erases
        // from jobs_.
        for (std::uint64_t guid : timedOut) {
            Job& job = jobs_[guid];
            // No report of the other-address test within testWait moves on to the other-port test,
            // and no report of that one decides port restricted. With the default 300 ms, a silent
            // client gets its result about 600 ms after asking.
            if (job.stage == 1) {
                sendTest(job, 2);
            } else {
                finish(guid, NAT_TYPE_PORT_RESTRICTED);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void NatTypeDetectionServer::handle(Packet* packet) {
    // Jobs are keyed by the GUID's 64-bit value, so a packet without a GUID cannot be matched to
    // one.
    if (packet->length < 1 || packet->guid == UNASSIGNED_RAKNET_GUID) return;
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBytes(1);
    if (packet->data[0] == ID_NAT_TYPE_DETECTION_REQUEST) {
        std::uint16_t reportedPort = 0;
        // A repeat request while a job is open is ignored, so each GUID runs at most one detection
        // at a time.
        if (!stream.Read(reportedPort) || jobs_.count(packet->guid.g) != 0) return;
        Job& job = jobs_[packet->guid.g];
        job.client = packet->systemAddress;
        job.reportedPort = reportedPort;
        // A scripted type answers at once and sends no test datagram.
        if (options_.scriptedType.has_value())
            return finish(packet->guid.g, *options_.scriptedType);
        sendTest(job, 1);
    } else if (packet->data[0] == ID_NAT_TYPE_DETECTION_TEST_RECEIVED) {
        unsigned char stage = 0;
        std::uint32_t nonce = 0;
        auto job = jobs_.find(packet->guid.g);
        // A report counts only when its stage and nonce match the test last sent, so a late
        // stage-1 report that arrives after stage 2 went out is ignored.
        if (!stream.Read(stage) || !stream.Read(nonce) || job == jobs_.end() ||
            nonce != job->second.nonce || stage != job->second.stage) {
            return;
        }
        if (stage == 1) {
            // For example, a client seen at port 50000 that reported 50000 gets NAT_TYPE_NONE,
            // while one seen at 61234 gets full cone.
            bool sameAddress = job->second.client.GetPort() == job->second.reportedPort;
            finish(packet->guid.g, sameAddress ? NAT_TYPE_NONE : NAT_TYPE_FULL_CONE);
        } else {
            finish(packet->guid.g, NAT_TYPE_ADDRESS_RESTRICTED);
        }
    }
}

void NatTypeDetectionServer::sendTest(Job& job, int stage) {
    job.stage = stage;
    // A fresh nonce ties reports to the latest datagram; the unsigned counter wraps round after
    // its maximum.
    job.nonce = nextNonce_++;
    // Restarts the wait that run() measures against testWait.
    job.stageStarted = std::chrono::steady_clock::now();
    BitStream test;
    test.Write(NAT_TYPE_TEST_DATAGRAM);
    test.Write(static_cast<unsigned char>(stage));
    test.Write(job.nonce);
    RakPeerInterface* from = stage == 1 ? otherAddressPeer_ : otherPortPeer_;
    std::string host = job.client.ToString(false);
    from->SendOutOfBand(host.c_str(), job.client.GetPort(),
                        reinterpret_cast<const char*>(test.GetData()), test.GetNumberOfBytesUsed());
}

void NatTypeDetectionServer::finish(std::uint64_t guid, NATTypeDetectionResult type) {
    unsigned char result[2] = {ID_NAT_TYPE_DETECTION_RESULT, static_cast<unsigned char>(type)};
    // Counted before it goes out: a client that has the result sees it counted.
    resultsSent_.fetch_add(1);
    peer_->Send(reinterpret_cast<const char*>(result), 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                RakNetGUID(guid), false);
    // Once the job is erased, the same GUID may ask for a new detection.
    jobs_.erase(guid);
    // The true argument has the client told of the disconnection; the result was queued before it.
    if (options_.closeAfterResult) peer_->CloseConnection(RakNetGUID(guid), true);
}

}  // namespace raknet_test
