// The precompiled header of the test programs is compiled with this program; it runs nothing.
int main() { return 0; }
