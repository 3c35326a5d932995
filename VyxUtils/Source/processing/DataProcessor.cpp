#include "VyxUtils/Source/processing/DataProcessor.h"

namespace vyx {

void DataProcessorManager::ProcessData() {
    // Walk by key so that a processor may unregister itself (or another) while
    // being called: the next one is looked up after each call.
    auto it = m_processors.begin();
    while (it != m_processors.end()) {
        IDataProcessor* current = *it;
        current->ProcessData();
        it = m_processors.upper_bound(current);
    }
}

void DataProcessorManager::Register(IDataProcessor* processor) {
    m_processors.insert(processor);
}

void DataProcessorManager::Unregister(IDataProcessor* processor) {
    m_processors.erase(processor);
}

}  // namespace vyx
