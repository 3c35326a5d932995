#include "VyxUtils/Source/processing/DataProcessor.h"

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

void DataProcessorManager::Register(IDataProcessor* processor) {
    processors_.insert(processor);
}

void DataProcessorManager::Unregister(IDataProcessor* processor) {
    processors_.erase(processor);
}

}  // namespace vyx
