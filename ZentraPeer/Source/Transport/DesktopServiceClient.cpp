/*
 * Asks a local desktop service for a refresh token and an environment type. GetAuthInfo first has
 * the service controller make sure the service is running. It then sends one request of
 * kDesktopServiceSort and kAuthInfoRequestType through a self-managing connection whose peer check
 * accepts only 127.0.0.1. GetRefreshTokenListener checks the reply step by step: code, sort, type,
 * content and environment. It reports either success or one failure reason through a
 * ListenerCaller built from the registry and the caller's listener.
 */
#include "ZentraPeer/Source/Transport/DesktopServiceClient.h"

#include <boost/bind/bind.hpp>
#include <google/protobuf/unknown_field_set.h>

#include "ZentraPeer/Source/Transport/SelfManagingVyxPbConnection.h"
#include "ZentraProtocols/Source/zentra_desktop_service.pb.h"

namespace zentra::peer {

namespace {

namespace ds = protocols::desktop_service;

const char* const kLoopbackAddress = "127.0.0.1";

bool IsLoopbackPeer(const boost::asio::ip::tcp::endpoint& peer) {
    return peer.address() == boost::asio::ip::make_address_v4(kLoopbackAddress);
}

}  // namespace

class DesktopServiceClient::GetRefreshTokenListener : public vyx::IVyxPbResponseListener {
public:
    GetRefreshTokenListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                            const std::shared_ptr<common::InternalListenerRegistry>& registry,
                            const std::shared_ptr<IDesktopServiceGetAuthInfoListener>& listener)
        : logger_("DesktopServiceClient::GetRefreshTokenListener", root),
          caller_(registry, listener) {}

    void OnResponse(const std::shared_ptr<vyx::VyxPbRequest>&,
                    const std::shared_ptr<vyx::VyxPbResponse>& response) override {
        using Listener = IDesktopServiceGetAuthInfoListener;
        // 404 is tested before IsSuccess, so it maps to the not-authenticated reason instead of
        // the undefined one.
        if (response->GetCode() == 404) {
            logger_.Warning("Failed to get refresh token: client not authenticated");
            Fail(Listener::FAILURE_REASON_CLIENT_NOT_AUTHENTICATED);
            return;
        }
        // A code the schema does not list is a failure whatever its number.
        if (!response->IsSuccess()) {
            logger_.Warning("Failed to get refresh token: code=%u", response->GetCode());
            Fail(Listener::FAILURE_REASON_UNDEFINED);
            return;
        }
        // Sort and type are both checked before parsing, so a reply to a different message is
        // never read as auth info.
        if (response->GetSort() != kDesktopServiceSort) {
            logger_.Warning("Failed to get refresh token: got message sort of %u instead of %u",
                            response->GetSort(), kDesktopServiceSort);
            Fail(Listener::FAILURE_REASON_UNDEFINED);
            return;
        }
        if (response->GetType() != kAuthInfoResponseType) {
            logger_.Warning("Failed to get refresh token: got message type of %u instead of %u",
                            response->GetType(), kAuthInfoResponseType);
            Fail(Listener::FAILURE_REASON_UNDEFINED);
            return;
        }
        ds::AuthInfoResponse content;
        // A parse failure means malformed bytes; empty content parses as a message with every
        // field at its default.
        if (!content.ParseFromString(response->GetContent())) {
            logger_.Warning("Failed to get refresh token: invalid content");
            Fail(Listener::FAILURE_REASON_UNDEFINED);
            return;
        }
        // A value the schema does not list is kept aside as an unknown field
        // while the field reads as its default (production): refuse it.
        const int wireEnvironment = content.environment_type();
        const google::protobuf::UnknownFieldSet& unknown =
            content.GetReflection()->GetUnknownFields(content);
        // Only a varint entry that carries the environment field's number counts. For example, a
        // value of 7 sent in that field sits here while environment_type() reads its default, so
        // without this loop it would pass as production.
        for (int i = 0; i < unknown.field_count(); ++i) {
            if (unknown.field(i).number() == ds::AuthInfoResponse::kEnvironmentTypeFieldNumber &&
                unknown.field(i).type() == google::protobuf::UnknownField::TYPE_VARINT) {
                logger_.Warning("Failed to get refresh token: invalid environment type of %llu",
                                static_cast<unsigned long long>(unknown.field(i).varint()));
                Fail(Listener::FAILURE_REASON_UNDEFINED);
                return;
            }
        }
        // Any value that did reach the field but is neither production nor test is refused here
        // too.
        if (wireEnvironment != ds::ENVIRONMENT_PRODUCTION &&
            wireEnvironment != ds::ENVIRONMENT_TEST) {
            logger_.Warning("Failed to get refresh token: invalid environment type of %u",
                            static_cast<unsigned>(wireEnvironment));
            Fail(Listener::FAILURE_REASON_UNDEFINED);
            return;
        }
        // Wire test maps to ENVIRONMENT_TYPE_TEST, and wire production maps to
        // ENVIRONMENT_TYPE_PRODUCTION.
        const EnvironmentType environment = wireEnvironment == ds::ENVIRONMENT_TEST
                                                ? ENVIRONMENT_TYPE_TEST
                                                : ENVIRONMENT_TYPE_PRODUCTION;
        logger_.Info("Succeeded to get refresh token: refreshTokenLength=%u, environmentType=%u",
                     static_cast<unsigned>(content.refresh_token().size()),
                     static_cast<unsigned>(environment));
        // The token is a secret: it never reaches a log line.
        logger_.Debug("Succeeded to get refresh token: refreshToken=<redacted>");
        logger_.Info("Desktop service chose the %s environment",
                     environment == ENVIRONMENT_TYPE_TEST ? "test" : "production");
        // boost::bind stores a copy of the token, so the call still has it after content goes out
        // of scope.
        caller_.Call(boost::bind(&Listener::OnGetAuthInfoSuccess, boost::placeholders::_1,
                                 content.refresh_token(), environment));
    }

    void OnFailure(const std::shared_ptr<vyx::VyxPbRequest>&) override {
        logger_.Error("Got an error on get refresh token request");
        Fail(IDesktopServiceGetAuthInfoListener::FAILURE_REASON_UNDEFINED);
    }

    // Also the outcome when no service could be reached.
    void Fail(IDesktopServiceGetAuthInfoListener::FailureReason reason) {
        // OnGetAuthInfoFailure is bound with the reason and handed to the same ListenerCaller that
        // delivers success, so every outcome takes one path.
        caller_.Call(boost::bind(&IDesktopServiceGetAuthInfoListener::OnGetAuthInfoFailure,
                                 boost::placeholders::_1, reason));
    }

private:
    vyx::ContextLogger logger_;
    common::ListenerCaller<IDesktopServiceGetAuthInfoListener> caller_;
};

DesktopServiceClient::DesktopServiceClient(
    const std::shared_ptr<vyx::ILoggerRoot>& root, vyx::IDataProcessorManager* processors,
    vyx::Scheduler* scheduler, const vyx::SocketAddress& serviceAddress,
    const std::shared_ptr<common::InternalListenerRegistry>& registry,
    std::chrono::milliseconds serviceStartWait)
    : logger_("DesktopServiceClient", root),
      connection_(vyx::SelfManagingVyxPbConnection::Create(root, processors, scheduler,
                                                           serviceAddress, &IsLoopbackPeer)),
      registry_(registry),
      controller_(root, serviceAddress, scheduler, serviceStartWait),
      loopbackAddress_(serviceAddress.GetHost() == kLoopbackAddress) {
    if (!loopbackAddress_) {
        logger_.Error("The desktop service address %s is not %s; requests are refused",
                      serviceAddress.ToString().c_str(), kLoopbackAddress);
    }
}

bool DesktopServiceClient::GetAuthInfo(
    const std::shared_ptr<IDesktopServiceGetAuthInfoListener>& listener) {
    logger_.Info("Performing a get refresh token request");
    // A refused address returns before any response listener exists, so no outcome is ever
    // delivered for this call.
    if (!loopbackAddress_) {
        logger_.Warning("Unable to start Zentra Service");
        return false;
    }
    // The response listener is shared by the start callback and, later, by the connection, so it
    // outlives this call.
    auto responseListener =
        std::make_shared<GetRefreshTokenListener>(logger_.GetLoggerRoot(), registry_, listener);
    // The controller lives and dies with this client and never calls back
    // after its destruction.
    controller_.Start([this, responseListener](bool started) {
        if (!started) {
            logger_.Warning("Unable to start Zentra Service");
            responseListener->Fail(
                IDesktopServiceGetAuthInfoListener::FAILURE_REASON_SERVICE_UNAVAILABLE);
            return;
        }
        auto request = std::make_shared<vyx::VyxPbRequest>();
        request->SetSort(kDesktopServiceSort);
        request->SetType(kAuthInfoRequestType);
        connection_->SendRequest(request, responseListener);
    });
    // True only means the attempt began; the result comes later through the listener.
    return true;
}

}  // namespace zentra::peer
