// A level's object that compiles inline code of a header, which the
// layering check must refuse: the helper below is emitted as a weak
// definition, which the linker may keep for every caller.
inline int tripled(int x) {
    return 3 * x;
}

// Taking its address makes the compiler emit the helper.
int (*use_tripled)(int) = tripled;
