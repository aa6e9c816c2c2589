#include <cstdio>

int main() {
    std::puts("orvi");
    return 0;
}
