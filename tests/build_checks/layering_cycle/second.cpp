// The other half of the cycle made on purpose.
int first(int n);
int second(int n) {
    return n > 0 ? first(n - 1) : 1;
}
