// The comparison peer of the 68000 benchmark: the same workload on unicorn's
// 68000, its program and data in mapped RAM (the engine's fastest memory),
// run in slices of a fixed instruction count as a board runs its CPU in
// slices of a cycle budget.
#include "bench/m68000/UnicornPeer.h"

#include <unicorn/unicorn.h>

namespace benchm68k {

namespace {
constexpr uint64_t kRamSize = 0x100000;
constexpr uint64_t kNeverReached = 0xFFFFFE;  // above the RAM: the slices end by count
}  // namespace

struct UnicornPeer::Engine {
    uc_engine* uc = nullptr;
    uc_err error = UC_ERR_OK;
};

UnicornPeer::UnicornPeer(const uint8_t* image, std::size_t size, uint32_t pc, uint32_t stack)
    : engine_(std::make_unique<Engine>()) {
    Engine& e = *engine_;
    e.error = uc_open(UC_ARCH_M68K, UC_MODE_BIG_ENDIAN, &e.uc);
    if (e.error != UC_ERR_OK) return;
    // The supervisor bit first: setting it afterwards would swap the stack
    // pointer just written for the other one.
    uint32_t sr = 0x2700;
    for (uc_err step :
         {uc_ctl_set_cpu_model(e.uc, UC_CPU_M68K_M68000),
          uc_mem_map(e.uc, 0, kRamSize, UC_PROT_ALL),
          uc_mem_write(e.uc, 0, image, size < kRamSize ? size : kRamSize),
          uc_reg_write(e.uc, UC_M68K_REG_SR, &sr), uc_reg_write(e.uc, UC_M68K_REG_A7, &stack),
          uc_reg_write(e.uc, UC_M68K_REG_PC, &pc)}) {
        if (step != UC_ERR_OK) {
            e.error = step;
            return;
        }
    }
}

UnicornPeer::~UnicornPeer() {
    if (engine_->uc != nullptr) uc_close(engine_->uc);
}

bool UnicornPeer::ok(const char** error) const {
    if (engine_->error == UC_ERR_OK) return true;
    if (error != nullptr) *error = uc_strerror(engine_->error);
    return false;
}

void UnicornPeer::run(std::size_t instructions) {
    Engine& e = *engine_;
    if (e.error != UC_ERR_OK) return;
    uint32_t pc = 0;
    uc_reg_read(e.uc, UC_M68K_REG_PC, &pc);
    e.error = uc_emu_start(e.uc, pc, kNeverReached, 0, instructions);
}

}  // namespace benchm68k
