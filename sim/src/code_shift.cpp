// Unused code ahead of the simulator's own, RMC_SIM_CODE_SHIFT bytes of it:
// moving the simulator's code shows how much a benchmark row depends on where
// that code lands (bench/placement.sh). Nothing in a normal build.
#if defined(RMC_SIM_CODE_SHIFT) && RMC_SIM_CODE_SHIFT > 0
#define RMC_SIM_TEXT(x) #x
#define RMC_SIM_SKIP(x) ".skip " RMC_SIM_TEXT(x) ", 0x90"
extern "C" __attribute__((used, noinline, visibility("hidden"))) void rmcsim_code_shift() {
  asm volatile(RMC_SIM_SKIP(RMC_SIM_CODE_SHIFT));
}
#endif
