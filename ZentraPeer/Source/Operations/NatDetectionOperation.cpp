/*
 * The operation has a single step whose constructor starts the request and finishes at once, so
 * the operation ends without waiting for any detection result.
 */
#include "ZentraPeer/Source/Operations/NatDetectionOperation.h"

namespace zentra::peer {

NatDetectionOperation::NatDetectionOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                             PeerContext* peerContext)
    : TypedInternalOperation("NatDetectionOperation", loggerRoot, peerContext) {}

std::shared_ptr<InternalSubOperation> NatDetectionOperation::CreateNextSubOperation() {
    // The flag set by the step ends the chain after one step; without it, every call would hand
    // out a new NatDetection.
    if (GetControlContext().detectionStarted) return nullptr;
    return std::make_shared<NatDetection>(GetLogger().GetLoggerRoot(), this);
}

NatDetection::NatDetection(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                           NatDetectionOperation* operation)
    : TypedInternalSubOperation("NatDetection", loggerRoot, operation, StepTimeout()) {
    if (const auto client = GetPeerContext()->GetNatDetectionClient()) {
        client->DetectNatType();
    } else {
        GetLogger().Warning("No NAT-detection client; the NAT type stays unknown");
    }
    // Set even when there is no client, so that case also ends normally after one step.
    operation->GetControlContext().detectionStarted = true;
    Finish();
}

}  // namespace zentra::peer
