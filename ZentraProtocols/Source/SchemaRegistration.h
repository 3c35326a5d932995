#pragma once

// Registration of the five wire schemas with the protobuf runtime.
//
// The generated code registers each schema file from its own static
// initialiser while the library is loaded. Those initialisers only run when
// the linker keeps the object file that holds them; the functions below
// reference every schema file, so a load step that calls them keeps all five
// and can force the registration at a point of its choosing. Each function
// checks the runtime version, then adds the file's descriptor to the
// generated pool exactly once; later calls return at once.

namespace zentra::protocols::desktop_service {
void protobuf_AddDesc_zentra_5fdesktop_5fservice_2eproto();
}

namespace zentra::common::protocols::peer_to_peer {
void protobuf_AddDesc_zentra_5fpeer_5fto_5fpeer_2eproto();
}

namespace zentra::common::protocols::peer_to_server {
void protobuf_AddDesc_zentra_5fpeer_5fto_5fserver_2eproto();
}

namespace vyx::protocols::pb {
// Also registers the four extensions of Header (rseq, code, description,
// retry_after).
void protobuf_AddDesc_vyx_5fpb_2eproto();
}  // namespace vyx::protocols::pb

namespace zentra::common::protocols::connection {
void protobuf_AddDesc_zentra_5fconnection_2eproto();
}

namespace zentra::common::protocols {
// Registers the five schema files in the library's load order: desktop
// service, peer-to-peer, peer-to-server, framed header, connection.
void RegisterWireSchemas();
}  // namespace zentra::common::protocols
