// What the internal side needs of the NAT-type detection client: starting
// one detection. The outcome reaches the internal listeners of type 28 later,
// on the internal thread; the caller of DetectNatType waits for nothing.
#pragma once

#include <functional>
#include <memory>

#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/Backend/Http/HttpMessages.h"

namespace zentra::peer {

class INatDetectionClient {
public:
    virtual ~INatDetectionClient() = default;
    virtual void DetectNatType() = 0;
};

// Builds the NAT-detection client of one environment from the logger root,
// the data-processor manager, the scheduler, the internal listener registry
// and the environment's NAT-detection endpoint.
using NatDetectionClientFactory = std::function<std::shared_ptr<INatDetectionClient>(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, vyx::IDataProcessorManager* manager,
    vyx::Scheduler* scheduler, const std::shared_ptr<common::InternalListenerRegistry>& registry,
    const vyx::ServiceEndpoint& endpoint)>;

}  // namespace zentra::peer
