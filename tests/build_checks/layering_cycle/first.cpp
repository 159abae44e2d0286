// Half of a cycle made on purpose, which the layering check must find.
int second(int n);
int first(int n) {
    return n > 0 ? second(n - 1) : 0;
}
