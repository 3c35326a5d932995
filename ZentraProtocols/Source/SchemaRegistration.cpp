#include "ZentraProtocols/Source/SchemaRegistration.h"

#include <google/protobuf/generated_message_reflection.h>
#include <google/protobuf/stubs/common.h>

#include "ZentraProtocols/Source/vyx_pb.pb.h"
#include "ZentraProtocols/Source/zentra_connection.pb.h"
#include "ZentraProtocols/Source/zentra_desktop_service.pb.h"
#include "ZentraProtocols/Source/zentra_peer_to_peer.pb.h"
#include "ZentraProtocols/Source/zentra_peer_to_server.pb.h"

namespace {

// Adds one file's descriptor to the generated pool. The runtime keeps an
// initialised flag in the table, so this is a no-op when the file's static
// initialiser has already run; the function-local static makes every later
// call return at once without touching the runtime.
void AddDescriptorsOnce(const google::protobuf::internal::DescriptorTable& table) {
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    google::protobuf::internal::AddDescriptorsRunner runner(&table);
    (void)runner;
}

}  // namespace

namespace zentra::protocols::desktop_service {
void protobuf_AddDesc_zentra_5fdesktop_5fservice_2eproto() {
    static const bool done =
        (AddDescriptorsOnce(descriptor_table_zentra_5fdesktop_5fservice_2eproto), true);
    (void)done;
}
}  // namespace zentra::protocols::desktop_service

namespace zentra::common::protocols::peer_to_peer {
void protobuf_AddDesc_zentra_5fpeer_5fto_5fpeer_2eproto() {
    static const bool done =
        (AddDescriptorsOnce(descriptor_table_zentra_5fpeer_5fto_5fpeer_2eproto), true);
    (void)done;
}
}  // namespace zentra::common::protocols::peer_to_peer

namespace zentra::common::protocols::peer_to_server {
void protobuf_AddDesc_zentra_5fpeer_5fto_5fserver_2eproto() {
    static const bool done =
        (AddDescriptorsOnce(descriptor_table_zentra_5fpeer_5fto_5fserver_2eproto), true);
    (void)done;
}
}  // namespace zentra::common::protocols::peer_to_server

namespace vyx::protocols::pb {
void protobuf_AddDesc_vyx_5fpb_2eproto() {
    // The extension identifiers of Response register themselves with the
    // runtime from static initialisers of the same object file as the
    // descriptor table referenced here, so keeping the table keeps them.
    static const bool done = (AddDescriptorsOnce(descriptor_table_vyx_5fpb_2eproto), true);
    (void)done;
}
}  // namespace vyx::protocols::pb

namespace zentra::common::protocols::connection {
void protobuf_AddDesc_zentra_5fconnection_2eproto() {
    static const bool done =
        (AddDescriptorsOnce(descriptor_table_zentra_5fconnection_2eproto), true);
    (void)done;
}
}  // namespace zentra::common::protocols::connection

namespace zentra::common::protocols {
void RegisterWireSchemas() {
    ::zentra::protocols::desktop_service::protobuf_AddDesc_zentra_5fdesktop_5fservice_2eproto();
    peer_to_peer::protobuf_AddDesc_zentra_5fpeer_5fto_5fpeer_2eproto();
    peer_to_server::protobuf_AddDesc_zentra_5fpeer_5fto_5fserver_2eproto();
    ::vyx::protocols::pb::protobuf_AddDesc_vyx_5fpb_2eproto();
    connection::protobuf_AddDesc_zentra_5fconnection_2eproto();
}
}  // namespace zentra::common::protocols
