// Starts the detection of this peer's NAT type on the peer context's
// NAT-detection client and ends at once; the result reaches the internal
// listeners of type 28 later, independently of the operation. Reports
// nothing to anyone.
#pragma once

#include <memory>

#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Operations/TypedInternalOperation.h"

namespace zentra::peer {

struct NatDetectionDataContext {};
struct NatDetectionControlContext {
    bool detectionStarted = false;
};

class NatDetectionOperation
    : public TypedInternalOperation<NatDetectionDataContext, NatDetectionControlContext> {
public:
    NatDetectionOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          PeerContext* peerContext);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    void NotifyFinished() override {}
    void NotifyError() override {}
};

class NatDetection : public TypedInternalSubOperation<NatDetectionOperation> {
public:
    NatDetection(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                 NatDetectionOperation* operation);
};

}  // namespace zentra::peer
