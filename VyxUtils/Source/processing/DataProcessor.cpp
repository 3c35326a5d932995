#include "VyxUtils/Source/processing/DataProcessor.h"

#include <algorithm>

namespace vyx {

void DataProcessorManager::ProcessData() {
    // Walk by key so that a processor may unregister itself (or another) while
    // being called: the next one is looked up after each call.
    auto it = processors_.begin();
    while (it != processors_.end()) {
        IDataProcessor* current = *it;
        current->ProcessData();
        it = processors_.upper_bound(current);
    }
}

TimeInterval DataProcessorManager::GetQuietTime(TimePoint now) const {
    TimeInterval quiet = NothingPending();
    for (const IDataProcessor* processor : processors_) {
        quiet = std::min(quiet, processor->GetQuietTime(now));
        if (quiet == TimeInterval()) break;
    }
    return quiet;
}

void DataProcessorManager::Register(IDataProcessor* processor) {
    processors_.insert(processor);
}

void DataProcessorManager::Unregister(IDataProcessor* processor) {
    processors_.erase(processor);
}

}  // namespace vyx
