/*
 * Provides the shared scaffolding of the sign-in tests: one CA shared by the loopback servers, a
 * facade event factory whose events write their text into a journal when they run, a helper that
 * finds a loopback port nothing listens on, and the PeerFixture lifecycle. SetUp wires a peer
 * context to a manual clock, a capturing log, two fake backends and a recording NAT-detection
 * factory, pointing the production overrides at one backend and the test overrides at the other.
 * Tests then drive the work with Pass, PumpUntil, RunToEnd and AdvanceSeconds, each processing the
 * internal side before the caller's side. TearDown unregisters the recorder and destroys the
 * backends before the peer context.
 */
#include "tests/ZentraPeer/signin/SignInTestSupport.h"

#include <cstdlib>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VyxUtils/Source/Logging/LogEntry.h"
#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"

namespace signintest {

const tdtest::TestCertificates& SharedCertificates() {
    // Function-local statics build the certificates and write the CA file once per process; the
    // file outlives every test, so the path stays valid.
    static const tdtest::TestCertificates certificates = tdtest::TestCertificates::Create();
    static const tdtest::TemporaryFile caFile("td_signin_ca_", certificates.caCertificatePem);
    // The lambda runs once and sets ZENTRA_EXTRA_CA_FILE with overwrite on, before any fixture
    // creates an HTTP client or server.
    static const bool installed = [] {
        setenv("ZENTRA_EXTRA_CA_FILE", caFile.GetPath().c_str(), 1);
        return true;
    }();
    (void)installed;
    return certificates;
}

// ---- facade events ----

namespace {

// A facade event that, when dispatched on the caller's side, appends its text and an optional copy
// of the user data to the journal of the factory that made it.
class RecordedEvent : public zentra::peer::FacadeEvent {
public:
    RecordedEvent(RecordingEventFactory* factory, const std::string& name, std::string text,
                  const vyx::Properties* data)
        : FacadeEvent(name, true), factory_(factory), text_(std::move(text)) {
        // A null pointer means no user data; hasData_ keeps that case apart from an empty
        // Properties.
        if (data != nullptr) {
            data_ = *data;
            hasData_ = true;
        }
    }
    void Dispatch(vyx::ContextLogger&, zentra::peer::FacadeContext*) override {
        factory_->Add(text_, hasData_ ? &data_ : nullptr);
    }
    // Only the kind: the user name never reaches a log line.
    std::string ToString() const override { return GetName(); }

private:
    // Not owned: the factory must outlive each event it created.
    RecordingEventFactory* factory_;
    std::string text_;
    vyx::Properties data_;
    bool hasData_ = false;
};

}  // namespace

std::shared_ptr<zentra::peer::FacadeEvent> RecordingEventFactory::CreateAuthSuccessEvent(
    const vyx::UserID& userId, const std::string& userName) {
    // The text joins the kind, the user ID's string and the user name with colons, and tests
    // compare it whole.
    return std::make_shared<RecordedEvent>(this, "AuthSuccessFacadeEvent",
                                           "auth_success:" + userId.ToString() + ":" + userName,
                                           nullptr);
}

std::shared_ptr<zentra::peer::FacadeEvent> RecordingEventFactory::CreateAuthFailureEvent(
    zentra::peer::AuthFailureReason reason) {
    return std::make_shared<RecordedEvent>(this, "AuthFailureFacadeEvent",
                                           "auth_failure:" + std::to_string(reason), nullptr);
}

std::shared_ptr<zentra::peer::FacadeEvent> RecordingEventFactory::CreateAuthLostEvent() {
    return std::make_shared<RecordedEvent>(this, "AuthLostFacadeEvent", "auth_lost", nullptr);
}

std::shared_ptr<zentra::peer::FacadeEvent> RecordingEventFactory::CreateUpdateUserDataEvent(
    const vyx::Properties& userData) {
    // Only this kind carries data, so only user-data updates land in userData_.
    return std::make_shared<RecordedEvent>(this, "UpdateUserDataFacadeEvent", "user_data",
                                           &userData);
}

std::vector<std::string> RecordingEventFactory::Dispatched() const {
    // Returns a copy taken under the lock, so callers never see the vector while Add changes it.
    std::lock_guard<std::mutex> lock(mutex_);
    return dispatched_;
}

std::vector<vyx::Properties> RecordingEventFactory::UserDataUpdates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return userData_;
}

void RecordingEventFactory::Add(const std::string& text, const vyx::Properties* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    dispatched_.push_back(text);
    if (data != nullptr) userData_.push_back(*data);
}

uint16_t ClosedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        // sin_port is in network byte order, so ntohs converts it.
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// ---- peer fixture ----

void PeerFixture::SetUp() {
    // Called first, so the CA variable is set before the backends and the context's HTTP client
    // exist.
    SharedCertificates();
    // While clockScope_ lives, time reads go to clock_, which only AdvanceSeconds moves.
    clockScope_ = std::make_unique<vyx::ScopedTimeProvider>(&clock_);
    output_ = std::make_shared<CapturingOutput>();
    auto core = std::make_shared<vyx::LoggingCore>();
    core->SetOutputs({output_});
    root_ = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.test");

    production_ = std::make_unique<FakeBackend>("PROD");
    test_ = std::make_unique<FakeBackend>("TEST");

    facade_ = std::make_shared<zentra::peer::FacadeContext>(root_);
    peer_ = std::make_shared<zentra::peer::PeerContext>(kClientId, kClientSecret);
    peer_->Initialize(root_, true, 1);
    peer_->SetFacadeScheduler(facade_->GetFacadeScheduler());
    events_ = std::make_shared<RecordingEventFactory>();
    peer_->SetFacadeEventFactory(events_);
    // Each NAT client the context asks for is a fake that records the endpoint it was given;
    // natClients_ keeps each one alive, in creation order.
    peer_->SetNatDetectionClientFactory(
        [this](const std::shared_ptr<vyx::ILoggerRoot>&, vyx::IDataProcessorManager*,
               vyx::Scheduler*, const std::shared_ptr<zentra::common::InternalListenerRegistry>&,
               const vyx::ServiceEndpoint& endpoint) {
            auto client = std::make_shared<FakeNatDetectionClient>(endpoint);
            natClients_.push_back(client);
            return client;
        });

    zentra::common::EndpointOverrides production;
    // Production sends auth, multiplayer, users and gameplay to one backend and NAT detection to
    // port 16001, while test uses the other backend and port 26001, so tests can tell the
    // environments apart by request counts and NAT port.
    production.auth = production.multiplayer = production.users = production.gameplay =
        production_->Address();
    production.natDetection = "127.0.0.1:16001";
    zentra::common::EndpointOverrides test;
    test.auth = test.multiplayer = test.users = test.gameplay = test_->Address();
    test.natDetection = "127.0.0.1:26001";
    peer_->SetEndpointOverrides(production, test);
    // By default the desktop service is unreachable, with a zero start wait; StartDesktop repoints
    // it.
    UseDesktopServicePort(ClosedLoopbackPort());
    peer_->GetListenerRegistry()->Register(zentra::peer::ISignInOperationListener::GetTypeId(),
                                           &results_);
}

void PeerFixture::TearDown() {
    peer_->GetListenerRegistry()->Unregister(zentra::peer::ISignInOperationListener::GetTypeId(),
                                             &results_);
    // The servers go first: a transfer still in flight then ends at once
    // instead of at its time-out when the HTTP client is joined.
    production_.reset();
    test_.reset();
    // The peer context goes before the facade context whose scheduler it was given, and the clock
    // scope goes last.
    peer_.reset();
    facade_.reset();
    clockScope_.reset();
}

void PeerFixture::Pass() {
    // The internal side runs first, so facade events it scheduled run in the same pass.
    peer_->GetDataProcessorManager()->ProcessData();
    facade_->GetDataProcessorManager()->ProcessData();
}

bool PeerFixture::PumpUntil(const std::function<bool()>& done) {
    // Uses wall time, not the manual clock, because loopback traffic runs in real time; the 1 ms
    // sleep between passes lets transfers progress.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        Pass();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool PeerFixture::RunToEnd(const std::shared_ptr<zentra::peer::InternalOperation>& operation) {
    peer_->GetOperationRunner()->AddOperation(operation);
    // Needs both conditions: the operation has reached kFinished or a later state, and the runner
    // has dropped it from its queue.
    return PumpUntil([&] {
        return operation->GetState() >= zentra::peer::InternalOperation::kFinished &&
               peer_->GetOperationRunner()->GetQueuedCount() == 0;
    });
}

void PeerFixture::AdvanceSeconds(uint32_t seconds) {
    // The pass that follows processes whatever became due at the new time.
    clock_.Advance(vyx::TimeInterval::FromSeconds(seconds));
    Pass();
}

void PeerFixture::UseDesktopServicePort(uint16_t port) {
    zentra::peer::DesktopServiceSettings settings;
    settings.address = vyx::SocketAddress("127.0.0.1", port);
    // A zero start wait makes a missing service fail at once instead of after a wait.
    settings.startWait = std::chrono::milliseconds(0);
    peer_->SetDesktopServiceSettings(settings);
}

}  // namespace signintest
