// An aligned move of a 64-byte register from the stack, made on purpose,
// which the check of aligned spills must find. Never called.
void aligned_spill() {
    asm volatile("vmovdqa64 64(%%rsp), %%zmm0" ::: "xmm0");
}
